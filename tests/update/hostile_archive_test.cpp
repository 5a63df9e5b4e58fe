// Archives made to harm, through both ways an archive is unpacked: the
// update's release zip and the installer's own archive. They share one
// reading of the entries, so each refuses the same.
#include <gtest/gtest.h>

#include "internal/install/Payload.h"
#include "internal/platform/UninstallEntry.h"
#include "internal/update/Update.h"
#include "tests/install/ZipBuilder.h"
#include "tests/update/UpdateFixture.h"

namespace {

using namespace updatetest;

struct HostileCase {
    const char* what;
    std::vector<std::uint8_t> zip;
    std::string update;  // a part of the update's error
    std::string install; // a part of the installer's error
};

std::vector<HostileCase> hostileArchives()
{
    // Past the cap for an archive this small: refused before a byte is
    // written, though every size it declares is true.
    const std::string bomb(install::unpackFloorBytes + (1 << 20), '\0');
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
        { "a name with a line break", ZipBuilder().file("a\nb", "x").bytes(), "发布包内包含非法路径：a\nb",
            "安装包里有非法路径：a\nb" },
        { "a name with a control character in a folder", ZipBuilder().file("dir\t/x", "x").bytes(),
            "发布包内包含非法路径：dir\t/x", "安装包里有非法路径：dir\t/x" },
    };
}

TEST(HostileArchive, RefusedByTheUpdateAndTheInstallerAlike)
{
    for (const auto& c : hostileArchives()) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        {
            writeText(dir / "release.zip", std::string(c.zip.begin(), c.zip.end()));
            auto r = update::extractZip(dir / "release.zip", dir / "staging");
            ASSERT_FALSE(r) << "unpacked";
            EXPECT_NE(r.error().message().find(c.update), std::string::npos) << r.error().message();
            EXPECT_EQ(filesUnder(dir / "staging"), std::vector<std::string> {});
        }
        {
            auto entry = platform::fileUninstallEntry(dir / "uninstall.json");
            const install::Installer installer(c.zip, core::Environment { { "HOME", dir.path.string() } }, *entry, "1");
            auto r = installer.extractPayload(dir / "install");
            ASSERT_FALSE(r) << "installed";
            EXPECT_NE(r.error().message().find(c.install), std::string::npos) << r.error().message();
            EXPECT_EQ(filesUnder(dir / "install"), std::vector<std::string> {});
        }
    }
}

// The cap follows the archive's own size; an honest archive well within it
// unpacks through both ways.
TEST(HostileArchive, TheCapGrowsWithTheArchive)
{
    EXPECT_EQ(install::unpackCap(0), install::unpackFloorBytes);
    EXPECT_EQ(install::unpackCap(106'537'914), 106'537'914 * install::unpackMargin);
    EXPECT_GT(install::unpackCap(106'537'914), 162'723'599u) << "the release itself fits";

    TempDir dir;
    const auto zip = ZipBuilder().file("a/b.txt", std::string(1 << 20, 'b')).file("c.txt", "c").bytes();
    writeText(dir / "release.zip", std::string(zip.begin(), zip.end()));
    ASSERT_TRUE(update::extractZip(dir / "release.zip", dir / "staging"));
    EXPECT_EQ(filesUnder(dir / "staging"), (std::vector<std::string> { "a/b.txt", "c.txt" }));
    auto entry = platform::fileUninstallEntry(dir / "uninstall.json");
    const install::Installer installer(zip, core::Environment { { "HOME", dir.path.string() } }, *entry, "1");
    auto total = installer.extractPayload(dir / "install");
    ASSERT_TRUE(total) << total.error().message();
    EXPECT_EQ(*total, (1u << 20) + 1);
}

} // namespace
