#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "internal/installation/StoredNames.h"
#include "tests/installation/RawZip.h"

namespace {

// Reads from the archive's bytes, counting what it was asked for.
struct CountingReader {
    const std::vector<std::uint8_t>& archive;
    std::uint64_t bytesRead = 0;
    installation::ReadAt reader()
    {
        return [this](std::uint64_t offset, std::size_t length) -> std::optional<std::string> {
            if (offset > archive.size() || length > archive.size() - offset)
                return std::nullopt;
            bytesRead += length;
            return std::string(archive.begin() + static_cast<std::ptrdiff_t>(offset),
                archive.begin() + static_cast<std::ptrdiff_t>(offset + length));
        };
    }
};

// Larger than the tail that is searched for the end record.
const std::vector<RawZipEntry> kEntries = { { "a.txt", std::string(40000, 'a') }, { "b.txt", std::string(40000, 'b') } };

std::vector<std::string> namesOf(const std::vector<installation::StoredName>& names)
{
    std::vector<std::string> out;
    for (const auto& n : names)
        out.push_back(n.bytes);
    return out;
}

// A comment that holds end records of the right count by chance: they
// describe no directory that ends where they stand, and the archive's own
// record is found.
TEST(StoredNames, EndRecordsInTheCommentThatDescribeNoDirectoryArePassedOver)
{
    const auto plain = rawZip(kEntries);
    std::string comment;
    for (int i = 0; i < 50; ++i)
        comment += rawEndRecord(2, 20000, 0) + "x";
    const auto archive = rawZip(kEntries, { .comment = comment });
    CountingReader counting { archive };
    auto names = installation::readStoredNames(counting.reader(), archive.size());
    ASSERT_TRUE(names);
    EXPECT_EQ(namesOf(*names), (std::vector<std::string> { "a.txt", "b.txt" }));
    EXPECT_LT(counting.bytesRead, plain.size()) << "the tail and the directory, nothing more";
}

// A comment packed with end records planted so that each one's directory
// ends where it stands and breaks only after it was read: reading each
// would read the archive over and over.
TEST(StoredNames, PlantedEndRecordsCostAFewReadsOfTheArchiveAtMost)
{
    const auto plain = rawZip(kEntries);
    const std::uint64_t commentStart = plain.size();
    std::string comment;
    constexpr int planted = 2000;
    for (int i = 0; i < planted; ++i) {
        // A directory from the archive's first byte (a file's header, not a
        // directory's) to this record.
        const auto at = static_cast<std::uint32_t>(commentStart + comment.size());
        comment += rawEndRecord(2, at, 0);
    }
    const auto archive = rawZip(kEntries, { .comment = comment });
    CountingReader counting { archive };
    auto names = installation::readStoredNames(counting.reader(), archive.size());
    EXPECT_FALSE(names);
    EXPECT_LE(counting.bytesRead, 6 * archive.size()) << "read " << counting.bytesRead / archive.size()
                                                      << " times the archive's size";
}

// A whole directory planted in the comment, ending where its own end
// record begins: searched for from the end, it is met first; read at the
// end record the zip reader took, the archive's own names come.
TEST(StoredNames, TheDirectoryOfAGivenEndRecordIsReadWhateverTheCommentHolds)
{
    const std::vector<RawZipEntry> entries = { { std::string("a\0b.txt", 7), "x" } };
    const auto plain = rawZip(entries);
    const std::string planted = rawCentralRecord({ "zzz.txt", "x" }, 0);
    const auto commentAt = static_cast<std::uint32_t>(plain.size());
    const auto archive = rawZip(entries,
        { .comment = planted + rawEndRecord(1, static_cast<std::uint32_t>(planted.size()), commentAt) });
    CountingReader counting { archive };
    auto searched = installation::readStoredNames(counting.reader(), archive.size());
    ASSERT_TRUE(searched);
    EXPECT_EQ(namesOf(*searched), std::vector<std::string> { "zzz.txt" });
    auto own = installation::readStoredNamesAt(counting.reader(), archive.size(), commentAt - installation::endRecordSize);
    ASSERT_TRUE(own);
    EXPECT_EQ(namesOf(*own), std::vector<std::string> { std::string("a\0b.txt", 7) });
    // Where no end record begins.
    EXPECT_FALSE(installation::readStoredNamesAt(counting.reader(), archive.size(), commentAt - 1));
    EXPECT_FALSE(installation::readStoredNamesAt(counting.reader(), archive.size(), archive.size()));
}

// How many entries an archive declares comes from its end records alone,
// the largest any of them declares (a record planted in the comment
// included: the zip reader tries each); the directory is never read.
TEST(StoredNames, TheDeclaredCountComesFromTheEndRecordsAlone)
{
    const auto plain = rawZip(kEntries);
    struct Case {
        const char* what;
        std::vector<std::uint8_t> archive;
        std::uint64_t declared;
    };
    const std::vector<Case> cases = {
        { "as the directory holds", plain, 2 },
        { "in the zip64 record", rawZip(kEntries, { .zip64 = true }), 2 },
        { "more than the directory holds", rawZip(kEntries, { .declared = 10'001 }), 10'001 },
        { "ten million in the zip64 record", rawZip(kEntries, { .zip64 = true, .declared = 10'000'000 }), 10'000'000 },
        { "the most a zip64 record can", rawZip(kEntries, { .zip64 = true, .declared = ~std::uint64_t { 0 } }),
            ~std::uint64_t { 0 } },
        { "a record planted in the comment", rawZip(kEntries, { .comment = rawEndRecord(0xffff, 0, 0) }), 0xffff },
        { "no end record", std::vector<std::uint8_t>(plain.begin(), plain.end() - 22), 0 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CountingReader counting { c.archive };
        EXPECT_EQ(installation::mostDeclaredEntries(counting.reader(), c.archive.size()), c.declared);
        // The tail and a zip64 record at most.
        EXPECT_LE(counting.bytesRead, 22u + 0xffff + 20 + 56);
    }
}

} // namespace
