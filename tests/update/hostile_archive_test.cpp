// Archives made to harm, through both ways an archive is unpacked: the
// update's release zip and the installer's own archive. They share one
// reading of the entries, so each refuses the same.
#include <algorithm>

#include <gtest/gtest.h>

#include "internal/installation/Payload.h"
#include "internal/platform/UninstallEntry.h"
#include "internal/update/Update.h"
#include "tests/installation/RawZip.h"
#include "tests/installation/ZipBuilder.h"
#include "tests/update/UpdateFixture.h"

namespace {

using namespace updatetest;

// The archive with the signature of its central directory's first record
// damaged: the entries can no longer be found.
std::vector<std::uint8_t> withBrokenDirectory(std::vector<std::uint8_t> zip)
{
    const std::uint8_t central[] = { 'P', 'K', 1, 2 };
    auto at = std::search(zip.begin(), zip.end(), std::begin(central), std::end(central));
    EXPECT_NE(at, zip.end());
    if (at != zip.end())
        at[3] = 9;
    return zip;
}

// An archive whose one entry is named "a\0b.txt", with a second directory
// planted in its comment: one record naming "zzz.txt" (with a Unicode path
// field) and an end record pointing at it, the first end record a search
// from the archive's end meets. The zip reader reads the archive's own.
std::vector<std::uint8_t> withPlantedDirectory()
{
    const std::vector<RawZipEntry> entries = { { std::string("a\0b.txt", 7), "x" } };
    const std::string planted
        = rawCentralRecord({ "zzz.txt", "x", 0, unicodePathField("zzz.txt", "zzz.txt") }, 0);
    // The comment begins right after the archive's own end record.
    const auto commentAt = static_cast<std::uint32_t>(rawZip(entries).size());
    return rawZip(entries,
        { .comment = planted + rawEndRecord(1, static_cast<std::uint32_t>(planted.size()), commentAt) });
}

struct HostileCase {
    const char* what;
    std::vector<std::uint8_t> zip;
    std::string update;  // a part of the update's error
    std::string install; // a part of the installer's error
};

// A path of `levels` folders, "a/a/.../a/x.txt".
std::string deepPath(int levels)
{
    std::string path;
    for (int i = 0; i < levels; ++i)
        path += "a/";
    return path + "x.txt";
}

std::vector<HostileCase> hostileArchives()
{
    // Past the cap for an archive this small: refused before a byte is
    // written, though every size it declares is true.
    const std::string bomb(installation::unpackFloorBytes + (1 << 20), '\0');
    return {
        { "an entry that gives more than it declares",
            withDeclaredSize(ZipBuilder().file("big.bin", std::string(8 << 20, '\0')).bytes(), 10),
            "big.bin 解压出的内容比记录的 10 字节多", "写入 big.bin 失败：big.bin 解压出的内容比记录的 10 字节多" },
        { "a bomb over the cap", ZipBuilder().file("bomb.bin", bomb).bytes(), "发布包里的文件太大：解压后超过",
            "安装包里的文件太大：解压后超过" },
        { "a link", ZipBuilder().withMode("link", 0120777, "/etc/passwd").bytes(), "发布包内包含不支持的文件类型：link",
            "安装包里有不支持的文件类型：link" },
        { "a character device", ZipBuilder().withMode("dev", 0020644).bytes(), "发布包内包含不支持的文件类型：dev",
            "安装包里有不支持的文件类型：dev" },
        { "a block device", ZipBuilder().withMode("disk", 0060644).bytes(), "发布包内包含不支持的文件类型：disk",
            "安装包里有不支持的文件类型：disk" },
        { "a FIFO", ZipBuilder().withMode("fifo", 0010644).bytes(), "发布包内包含不支持的文件类型：fifo",
            "安装包里有不支持的文件类型：fifo" },
        { "a socket", ZipBuilder().withMode("sock", 0140644).bytes(), "发布包内包含不支持的文件类型：sock",
            "安装包里有不支持的文件类型：sock" },
        // Names are shown quoted once they hold a byte that is not printable.
        { "a name with a line break", ZipBuilder().file("a\nb", "x").bytes(), "发布包内包含非法路径：\"a\\nb\"",
            "安装包里有非法路径：\"a\\nb\"" },
        { "a name with a control character in a folder", ZipBuilder().file("dir\t/x", "x").bytes(),
            "发布包内包含非法路径：\"dir\\t/x\"", "安装包里有非法路径：\"dir\\t/x\"" },
        // Without the UTF-8 mark a name is read in the DOS code page, where
        // every control byte has a picture (\x01 is a smiling face): the
        // bytes as stored decide, not the picture.
        { "a control byte", rawZip({ { "a\x01" "b.txt", "x" } }), "发布包内包含非法路径：\"a\\x01b.txt\"",
            "安装包里有非法路径：\"a\\x01b.txt\"" },
        { "a terminal escape", rawZip({ { "\x1b[31mred.txt", "x" } }), "发布包内包含非法路径：\"\\x1b[31mred.txt\"",
            "安装包里有非法路径：\"\\x1b[31mred.txt\"" },
        { "a control byte under the UTF-8 mark", rawZip({ { "a\x01" "b.txt", "x", utf8NameFlag } }),
            "发布包内包含非法路径：\"a\\x01b.txt\"", "安装包里有非法路径：\"a\\x01b.txt\"" },
        // The zip reader turns a NUL inside a name into a space.
        { "a NUL inside a name", rawZip({ { std::string("nul\0Ab.txt", 10), "x" } }),
            "发布包内包含非法路径：\"nul\\x00Ab.txt\"", "安装包里有非法路径：\"nul\\x00Ab.txt\"" },
        { "a NUL after a parent step", rawZip({ { std::string("..\0A", 4), "x" } }), "发布包内包含非法路径：\"..\\x00A\"",
            "安装包里有非法路径：\"..\\x00A\"" },
        { "a NUL inside a name under the UTF-8 mark", rawZip({ { std::string("nul\0Ab.txt", 10), "x", utf8NameFlag } }),
            "发布包内包含非法路径：\"nul\\x00Ab.txt\"", "安装包里有非法路径：\"nul\\x00Ab.txt\"" },
        { "two entries of one name", rawZip({ { "a.txt", "1" }, { "a.txt", "2" } }), "发布包内包含重名的文件：a.txt",
            "安装包里有重名的文件：a.txt" },
        { "two entries of one name with a control byte",
            rawZip({ { "a\x01", "1" }, { "a\x01", "2" } }), "发布包内包含非法路径：\"a\\x01\"",
            "安装包里有非法路径：\"a\\x01\"" },
        // One path in other spellings, or a file where a folder must be:
        // compared where they land, whatever the order.
        { "one path spelt with a double slash", rawZip({ { "sub/x.txt", "1" }, { "sub//x.txt", "2" } }),
            "发布包内包含重名的文件：sub/x.txt", "安装包里有重名的文件：sub/x.txt" },
        { "one path spelt from the current folder", rawZip({ { "sub/x.txt", "1" }, { "./sub/x.txt", "2" } }),
            "发布包内包含重名的文件：sub/x.txt", "安装包里有重名的文件：sub/x.txt" },
        { "one path spelt with a backslash", rawZip({ { "sub/x.txt", "1" }, { "sub\\x.txt", "2" } }),
            "发布包内包含重名的文件：sub/x.txt", "安装包里有重名的文件：sub/x.txt" },
        { "one path in four spellings",
            rawZip({ { "sub/x.txt", "1" }, { "sub//x.txt", "2" }, { "./sub/x.txt", "3" }, { "sub\\x.txt", "4" } }),
            "发布包内包含重名的文件：sub/x.txt", "安装包里有重名的文件：sub/x.txt" },
        { "a file where a folder must be", rawZip({ { "a", "1" }, { "a/b.txt", "2" } }), "发布包内包含重名的文件：a",
            "安装包里有重名的文件：a" },
        { "a folder where a file was named", rawZip({ { "a/b.txt", "1" }, { "a", "2" } }), "发布包内包含重名的文件：a",
            "安装包里有重名的文件：a" },
        { "a folder entry and a file of one name", ZipBuilder().folder("a/").file("a", "1").bytes(),
            "发布包内包含重名的文件：a", "安装包里有重名的文件：a" },
        // Names that are not UTF-8 never become file names: an overlong
        // "..", under the UTF-8 mark or not (the reader takes it for UTF-8).
        { "an overlong sequence under the UTF-8 mark", rawZip({ { "\xC0\xAE\xC0\xAE/x.txt", "x", utf8NameFlag } }),
            "发布包内包含非法路径：\"\\xc0\\xae\\xc0\\xae/x.txt\"", "安装包里有非法路径：\"\\xc0\\xae\\xc0\\xae/x.txt\"" },
        { "an overlong sequence without the UTF-8 mark", rawZip({ { "\xC0\xAE\xC0\xAE/x.txt", "x" } }),
            "发布包内包含非法路径：\"\\xc0\\xae\\xc0\\xae/x.txt\"", "安装包里有非法路径：\"\\xc0\\xae\\xc0\\xae/x.txt\"" },
        // The names checked are those of the directory the reader reads,
        // each as the reader takes it.
        { "a directory planted in the comment", withPlantedDirectory(), "发布包内包含非法路径：\"a\\x00b.txt\"",
            "安装包里有非法路径：\"a\\x00b.txt\"" },
        { "a Unicode path field naming another name",
            rawZip({ { "a.txt", "x", 0, unicodePathField("a.txt", "b.txt") } }),
            "发布包已损坏（entry \"a.txt\" read as \"b.txt\"）", "安装包已损坏（entry \"a.txt\" read as \"b.txt\"），请重新下载" },
        { "a broken central directory", withBrokenDirectory(ZipBuilder().file("a.txt", "x").bytes()), "发布包已损坏（",
            "安装包已损坏（" },
        { "an encrypted entry", ZipBuilder().file("a.txt", "a").encryptedFile("secret.txt", "secret").bytes(),
            "发布包内包含加密的文件：secret.txt", "安装包里有加密的文件：secret.txt" },
        // Names the system could not take, or whose path a later step could
        // not name, refused in the package's own words, named once and short.
        { "a name of 256 bytes", ZipBuilder().file(std::string(256, 'n'), "x").bytes(),
            "发布包内包含太长的路径：" + std::string(64, 'n') + "…（共 256 字节）",
            "安装包里有太长的路径：" + std::string(64, 'n') + "…（共 256 字节）" },
        { "a name of 4,096 bytes", ZipBuilder().file("new.txt", "new").file(std::string(4096, 'n'), "x").bytes(),
            "发布包内包含太长的路径：" + std::string(64, 'n') + "…（共 4096 字节）",
            "安装包里有太长的路径：" + std::string(64, 'n') + "…（共 4096 字节）" },
        { "a folder path of 2,100 levels", ZipBuilder().file(deepPath(2100), "deep").bytes(),
            "发布包内包含太长的路径：" + deepPath(2100).substr(0, 64) + "…（共 4205 字节）",
            "安装包里有太长的路径：" + deepPath(2100).substr(0, 64) + "…（共 4205 字节）" },
    };
}

TEST(HostileArchive, RefusedByTheUpdateAndTheInstallerAlike)
{
    // Each way gets a folder of its own, so that anything written at all,
    // inside the target or beside it, shows.
    for (const auto& c : hostileArchives()) {
        SCOPED_TRACE(c.what);
        {
            TempDir dir;
            writeText(dir / "release.zip", std::string(c.zip.begin(), c.zip.end()));
            auto r = update::extractZip(dir / "release.zip", dir / "staging");
            EXPECT_FALSE(r) << "unpacked";
            if (!r) {
                EXPECT_NE(r.error().message().find(c.update), std::string::npos) << r.error().message();
                EXPECT_LT(r.error().message().size(), 300u) << r.error().message();
            }
            EXPECT_EQ(filesUnder(dir.path), std::vector<std::string> { "release.zip" });
        }
        {
            TempDir dir;
            auto entry = platform::fileUninstallEntry(dir / "uninstall.json");
            const installation::Installer installer(c.zip, core::Environment { { "HOME", dir.path.string() } }, *entry, "1");
            auto r = installer.extractPayload(dir / "install");
            EXPECT_FALSE(r) << "installed";
            if (!r) {
                EXPECT_NE(r.error().message().find(c.install), std::string::npos) << r.error().message();
                EXPECT_LT(r.error().message().size(), 300u) << r.error().message();
            }
            EXPECT_EQ(filesUnder(dir.path), std::vector<std::string> {});
        }
    }
}

// Archives as other tools write them unpack through both ways: names
// without the UTF-8 mark read in the DOS code page (a high byte is a letter
// there, a space a space) or, when they are valid UTF-8, as UTF-8; an
// archive comment; the directory found through zip64 end records.
TEST(HostileArchive, HonestArchivesOfOtherToolsUnpack)
{
    const std::vector<RawZipEntry> entries = { { "caf\x82.txt", "1" }, { "nul Ab.txt", "2" },
        { "术语/terms.txt", "3" }, { "术语/marked.txt", "4", utf8NameFlag } };
    const std::vector<std::string> files = { "café.txt", "nul Ab.txt", "术语/marked.txt", "术语/terms.txt" };
    const std::vector<std::pair<const char*, RawZipEnd>> ends = {
        { "plain", {} },
        { "with a comment", { .comment = "release 1.1.17" } },
        { "with zip64 end records", { .zip64 = true } },
    };
    for (const auto& [what, end] : ends) {
        SCOPED_TRACE(what);
        const auto zip = rawZip(entries, end);
        TempDir dir;
        writeText(dir / "release.zip", std::string(zip.begin(), zip.end()));
        auto r = update::extractZip(dir / "release.zip", dir / "staging");
        EXPECT_TRUE(r) << r.error().message();
        EXPECT_EQ(filesUnder(dir / "staging"), files);
        auto entry = platform::fileUninstallEntry(dir / "uninstall.json");
        const installation::Installer installer(zip, core::Environment { { "HOME", dir.path.string() } }, *entry, "1");
        auto total = installer.extractPayload(dir / "install");
        EXPECT_TRUE(total) << total.error().message();
        EXPECT_EQ(filesUnder(dir / "install"), files);
    }
}

// The caps hold at their edges, either way: as many entries as an archive
// may hold and a path of the longest length with elements of the longest
// unpack, one more of either is refused before anything is written.
TEST(HostileArchive, TheCapsHoldAtTheirEdges)
{
    const std::string element(installation::maxEntryElementBytes, 'e');
    std::string longest;
    while (longest.size() + element.size() + 1 <= installation::maxEntryPathBytes)
        longest += element + "/";
    longest += std::string(installation::maxEntryPathBytes - longest.size(), 'f');
    ASSERT_EQ(longest.size(), installation::maxEntryPathBytes);
    std::vector<RawZipEntry> most = { { longest, "longest" } };
    for (std::uint64_t i = 1; i < installation::maxArchiveEntries; ++i)
        most.push_back({ "d" + std::to_string(i % 16) + "/f" + std::to_string(i), "" });

    struct Edge {
        const char* what;
        std::vector<RawZipEntry> entries;
        bool update = true, install = true; // which ways unpack it
        std::string update_error, install_error;
    };
    const std::string longerElement = "a/" + std::string(installation::maxEntryElementBytes + 1, 'e') + "/x";
    std::vector<RawZipEntry> tooMany = most;
    tooMany.push_back({ "one-more", "" });
    const std::vector<Edge> edges = {
        { "the most entries, one on the longest path", most },
        { "the longest path", { { longest, "longest" }, { "a.txt", "a" } } },
        { "a path one byte longer", { { longest + "f", "x" } }, false, false,
            "发布包内包含太长的路径：" + longest.substr(0, 64) + "…（共 1025 字节）",
            "安装包里有太长的路径：" + longest.substr(0, 64) + "…（共 1025 字节）" },
        { "an element one byte longer in a short path", { { longerElement, "x" } }, false, false,
            "发布包内包含太长的路径：a/" + std::string(62, 'e') + "…（共 205 字节）",
            "安装包里有太长的路径：a/" + std::string(62, 'e') + "…（共 205 字节）" },
        { "one entry more than the most", tooMany, false, false, "发布包里的文件太多（10001 个，最多 10000 个）",
            "安装包里的文件太多（10001 个，最多 10000 个）" },
    };
    for (const auto& edge : edges) {
        SCOPED_TRACE(edge.what);
        const auto zip = rawZip(edge.entries);
        TempDir dir;
        writeText(dir / "release.zip", std::string(zip.begin(), zip.end()));
        auto r = update::extractZip(dir / "release.zip", dir / "staging");
        if (edge.update) {
            ASSERT_TRUE(r) << r.error().message();
            EXPECT_EQ(readText(dir / "staging" / edge.entries.front().name), edge.entries.front().content);
            EXPECT_EQ(filesUnder(dir / "staging").size(), edge.entries.size());
        } else {
            EXPECT_EQ(r ? std::string("unpacked") : r.error().message(), edge.update_error);
            EXPECT_FALSE(fs::exists(dir / "staging"));
        }
        auto entry = platform::fileUninstallEntry(dir / "uninstall.json");
        const installation::Installer installer(zip, core::Environment { { "HOME", dir.path.string() } }, *entry, "1");
        auto total = installer.extractPayload(dir / "install");
        if (edge.install) {
            ASSERT_TRUE(total) << total.error().message();
            EXPECT_EQ(readText(dir / "install" / edge.entries.front().name), edge.entries.front().content);
            EXPECT_EQ(filesUnder(dir / "install").size(), edge.entries.size());
        } else {
            EXPECT_EQ(total ? std::string("installed") : total.error().message(), edge.install_error);
            EXPECT_FALSE(fs::exists(dir / "install"));
        }
    }
}

// An archive whose end records declare more entries than the cap is
// refused from them alone, before the zip reader reads (and makes room for)
// a directory: ten million records took a minute and gigabytes that way.
// A few bytes declare it here; one entry over the cap for real is above.
TEST(HostileArchive, ADeclaredCountPastTheCapIsRefusedBeforeTheDirectoryIsRead)
{
    const std::vector<RawZipEntry> one = { { "a.txt", "a" } };
    struct Case {
        const char* what;
        std::vector<std::uint8_t> zip;
        std::string count;
    };
    const std::vector<Case> cases = {
        { "ten million in the zip64 record", rawZip(one, { .zip64 = true, .declared = 10'000'000 }), "10000000" },
        { "the most a zip64 record can", rawZip(one, { .zip64 = true, .declared = ~std::uint64_t { 0 } }),
            "18446744073709551615" },
        { "one more than the cap in the classic record", rawZip(one, { .declared = 10'001 }), "10001" },
        { "a record planted in the comment", rawZip(one, { .comment = rawEndRecord(0xffff, 0, 0) }), "65535" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        writeText(dir / "release.zip", std::string(c.zip.begin(), c.zip.end()));
        auto r = update::extractZip(dir / "release.zip", dir / "staging");
        EXPECT_EQ(r ? std::string("unpacked") : r.error().message(), "发布包里的文件太多（" + c.count + " 个，最多 10000 个）");
        EXPECT_EQ(filesUnder(dir.path), std::vector<std::string> { "release.zip" });

        auto entry = platform::fileUninstallEntry(dir / "uninstall.json");
        const installation::Installer installer(c.zip, core::Environment { { "HOME", dir.path.string() } }, *entry, "1");
        auto total = installer.extractPayload(dir / "install");
        EXPECT_EQ(total ? std::string("installed") : total.error().message(),
            "安装包里的文件太多（" + c.count + " 个，最多 10000 个）");
        EXPECT_FALSE(fs::exists(dir / "install"));
    }
}

// The cap follows the archive's own size; an honest archive well within it
// unpacks through both ways.
TEST(HostileArchive, TheCapGrowsWithTheArchive)
{
    EXPECT_EQ(installation::unpackCap(0), installation::unpackFloorBytes);
    EXPECT_EQ(installation::unpackCap(106'537'914), 106'537'914 * installation::unpackMargin);
    EXPECT_GT(installation::unpackCap(106'537'914), 162'723'599u) << "the release itself fits";

    TempDir dir;
    const auto zip = ZipBuilder().file("a/b.txt", std::string(1 << 20, 'b')).file("c.txt", "c").bytes();
    writeText(dir / "release.zip", std::string(zip.begin(), zip.end()));
    ASSERT_TRUE(update::extractZip(dir / "release.zip", dir / "staging"));
    EXPECT_EQ(filesUnder(dir / "staging"), (std::vector<std::string> { "a/b.txt", "c.txt" }));
    auto entry = platform::fileUninstallEntry(dir / "uninstall.json");
    const installation::Installer installer(zip, core::Environment { { "HOME", dir.path.string() } }, *entry, "1");
    auto total = installer.extractPayload(dir / "install");
    ASSERT_TRUE(total) << total.error().message();
    EXPECT_EQ(*total, (1u << 20) + 1);
}

} // namespace

namespace {

// A release whose stored file's bytes no longer match its check value (a
// download damaged on the way): the update's error names the package and
// the file in the operator's words, and nothing is left unpacked.
TEST(HostileArchive, ADamagedFileIsNamedAsThePackagesDamage)
{
    const std::string stored = "a file kept uncompressed, so that a test can damage it";
    auto zip = ZipBuilder().file("a.txt", "a").storedFile("tools/damaged.bin", stored).bytes();
    auto at = std::search(zip.begin(), zip.end(), stored.begin(), stored.end());
    ASSERT_NE(at, zip.end());
    at[stored.size() / 2] ^= 0x20;
    TempDir dir;
    writeText(dir / "release.zip", std::string(zip.begin(), zip.end()));
    auto r = update::extractZip(dir / "release.zip", dir / "staging");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), "发布包已损坏（tools/damaged.bin 的内容跟校验值不符）");
    EXPECT_TRUE(r.error().is(installation::ErrEntryDamaged));
    EXPECT_EQ(filesUnder(dir.path), std::vector<std::string> { "release.zip" });
}

} // namespace
