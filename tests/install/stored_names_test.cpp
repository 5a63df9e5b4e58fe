#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "internal/install/StoredNames.h"
#include "tests/install/RawZip.h"

namespace {

// Reads from the archive's bytes, counting what it was asked for.
struct CountingReader {
    const std::vector<std::uint8_t>& archive;
    std::uint64_t bytesRead = 0;
    install::ReadAt reader()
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

// An end-of-directory record claiming `entries` entries in `size` bytes
// from `offset`.
std::string endRecord(std::uint16_t entries, std::uint32_t size, std::uint32_t offset)
{
    std::string r;
    auto put = [&](std::uint64_t v, int width) {
        for (int i = 0; i < width; ++i)
            r += static_cast<char>((v >> (8 * i)) & 0xff);
    };
    put(0x06054b50, 4);
    put(0, 2);
    put(0, 2);
    put(entries, 2);
    put(entries, 2);
    put(size, 4);
    put(offset, 4);
    put(0, 2);
    return r;
}

// Larger than the tail that is searched for the end record.
const std::vector<RawZipEntry> kEntries = { { "a.txt", std::string(40000, 'a') }, { "b.txt", std::string(40000, 'b') } };

std::vector<std::string> namesOf(const std::vector<install::StoredName>& names)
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
        comment += endRecord(2, 20000, 0) + "x";
    const auto archive = rawZip(kEntries, { .comment = comment });
    CountingReader counting { archive };
    auto names = install::readStoredNames(counting.reader(), archive.size(), 2, [](const auto&) { return true; });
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
        comment += endRecord(2, at, 0);
    }
    const auto archive = rawZip(kEntries, { .comment = comment });
    CountingReader counting { archive };
    auto names = install::readStoredNames(counting.reader(), archive.size(), 2, [](const auto&) { return true; });
    EXPECT_FALSE(names);
    EXPECT_LE(counting.bytesRead, 6 * archive.size()) << "read " << counting.bytesRead / archive.size()
                                                      << " times the archive's size";
}

} // namespace
