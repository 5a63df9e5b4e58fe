// Unpacking the release zip into the staging folder, and handing over to
// the update helper.
#include <sys/wait.h>

#include <chrono>
#include <sstream>
#include <thread>

#include "internal/installation/ProgramNames.h"
#include "tests/update/UpdateFixture.h"

namespace {

using namespace updatetest;

// A zip file written entry by entry, with the Unix mode each entry records.
class ZipFile {
public:
    // The result is the object itself, so a test can chain its entries and the final write in one
    // expression. A mode of 0 means that no Unix mode is recorded for the entry.
    ZipFile& add(std::string name, std::string content, std::uint32_t mode = 0)
    {
        m_entries.push_back({ std::move(name), std::move(content), mode });
        return *this;
    }
    // The ASSERT macros only return from this method, so after a failure here the calling test
    // still runs on.
    void write(const fs::path& path) const
    {
        int error = 0;
        zip_t* z = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
        ASSERT_NE(z, nullptr);
        for (const auto& e : m_entries) {
            // The last argument, 0, leaves the buffer with the caller. libzip reads it when the
            // archive is closed, so m_entries must stay unchanged until zip_close returns.
            zip_source_t* src = zip_source_buffer(z, e.content.data(), e.content.size(), 0);
            zip_int64_t i = zip_file_add(z, e.name.c_str(), src, ZIP_FL_ENC_UTF_8);
            ASSERT_GE(i, 0) << e.name;
            // Zip keeps the Unix mode in the upper 16 bits of the external attributes: 0100644 is
            // 0x81A4 and is stored as 0x81A40000.
            if (e.mode)
                zip_file_set_external_attributes(z, zip_uint64_t(i), 0, ZIP_OPSYS_UNIX, e.mode << 16);
        }
        ASSERT_EQ(zip_close(z), 0);
    }

private:
    struct Entry {
        std::string name, content;
        std::uint32_t mode;
    };
    std::vector<Entry> m_entries;
};

// Each case packs a single entry. A refusal must quote the entry's name as the archive spells it,
// backslashes included, and must leave no file behind.
TEST(ExtractZip, EntryTable)
{
    struct Case {
        const char* what;
        std::string name;
        std::uint32_t mode;
        std::string error; // empty: extracted
    } cases[] = {
        { "parent", "../evil.txt", 0100644, "发布包内包含非法路径：../evil.txt" },
        { "parent, Windows separators", "sub\\..\\..\\evil.txt", 0100644, "发布包内包含非法路径：sub\\..\\..\\evil.txt" },
        { "parent after a folder", "sub/../../evil.txt", 0100644, "发布包内包含非法路径：sub/../../evil.txt" },
        { "absolute", "/abs/evil.txt", 0100644, "发布包内包含非法路径：/abs/evil.txt" },
        { "drive letter", "C:evil.txt", 0100644, "发布包内包含非法路径：C:evil.txt" },
        { "symbolic link", "link", 0120777, "发布包内包含不支持的文件类型：link" },
        { "character device", "dev", 0020644, "发布包内包含不支持的文件类型：dev" },
        { "FIFO", "fifo", 0010644, "发布包内包含不支持的文件类型：fifo" },
        { "plain file", "ok.txt", 0100644, "" },
    };
    for (const auto& c : cases) {
        // A new folder for each case, so a file that escaped in one case cannot be blamed on the
        // next.
        TempDir dir;
        // A symbolic link in a zip carries its target as its content, hence the path in place of
        // the payload.
        ZipFile().add(c.name, c.name == "link" ? "/etc/passwd" : "payload", c.mode).write(dir / "r.zip");
        // Staging sits two levels down so that an escape still lands inside the temporary folder.
        // From out/staging, both "../evil.txt" and "sub/../../evil.txt" would reach out/evil.txt,
        // which is looked for below.
        auto r = update::extractZip(dir / "r.zip", dir / "out/staging");
        if (c.error.empty()) {
            ASSERT_TRUE(r) << c.what << ": " << r.error().message();
            continue;
        }
        ASSERT_FALSE(r) << c.what;
        EXPECT_EQ(r.error().message(), c.error) << c.what;
        EXPECT_TRUE(filesUnder(dir / "out/staging").empty()) << c.what;
        EXPECT_FALSE(fs::exists(dir / "out/evil.txt")) << c.what;
        EXPECT_FALSE(fs::exists(dir / "evil.txt")) << c.what;
    }
}

// The expected modes are not the recorded ones: 0104777 becomes 0755, while 0666, 0600 and no mode
// at all become 0644.
TEST(ExtractZip, FoldersSeparatorsAndMasterModes)
{
    TempDir dir;
    ZipFile()
        .add("sub/", "", 040755)
        .add("bin\\tool", "#!/bin/sh\n", 0104777) // set-uid, world-writable
        .add("configs/a.json", "{}", 0100666)
        .add("plain.txt", "no mode recorded")
        .add("./dot/./x.txt", "x", 0100600)
        .write(dir / "r.zip");
    auto r = update::extractZip(dir / "r.zip", dir / "staging");
    ASSERT_TRUE(r) << r.error().message();
    // Checked apart from the list below, which names files only and so does not show an empty
    // folder.
    EXPECT_TRUE(fs::is_directory(dir / "staging/sub"));
    EXPECT_EQ(filesUnder(dir / "staging"),
        (std::vector<std::string> { "bin/tool", "configs/a.json", "dot/x.txt", "plain.txt" }));
    // permissions() includes the set-uid bit, so comparing with exactly 0755 also proves that this
    // bit was dropped.
    auto mode = [&](const char* rel) { return fs::status(dir / "staging" / rel).permissions(); };
    EXPECT_EQ(mode("bin/tool"), fs::perms(0755));
    EXPECT_EQ(mode("configs/a.json"), fs::perms(0644));
    EXPECT_EQ(mode("plain.txt"), fs::perms(0644));
    EXPECT_EQ(mode("dot/x.txt"), fs::perms(0644));
    EXPECT_EQ(readText(dir / "staging/bin/tool"), "#!/bin/sh\n");

    // A damaged archive is an error, not an empty update.
    writeText(dir / "bad.zip", "PK not a zip");
    EXPECT_FALSE(update::extractZip(dir / "bad.zip", dir / "staging2"));
}

// The install folder with a stand-in helper that records its arguments,
// working folder and session, then says it is done.
struct Helper : ::testing::Test {
    TempDir install;
    // Built from install, so it must be declared after it.
    fs::path record = install / "record.txt";

    void placeHelper(std::string_view name)
    {
        // The script writes relative paths, so the record appears in install only if the helper
        // was started there. It prints one argument per line, then the working folder, then its
        // session id and its own pid. The sixth field of /proc/PID/stat is the session.
        writeText(install / std::string(name),
            "#!/bin/sh\n"
            "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > record.tmp\n"
            "pwd >> record.tmp\n"
            "read -r pid comm state ppid pgrp sid rest < /proc/$$/stat\n"
            "echo \"$sid $$\" >> record.tmp\n"
            "mv record.tmp record.txt\n");
        fs::permissions(install / std::string(name), fs::perms(0755));
    }
    // The recorded lines once the helper is done; reaps it.
    std::vector<std::string> recorded(int pid)
    {
        int status = 0;
        // Waiting works because the helper is a direct child of the test. It also guarantees that
        // the script has finished its rename before the record is read.
        EXPECT_EQ(::waitpid(pid, &status, 0), pid);
        std::vector<std::string> lines;
        std::istringstream in(readText(record));
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    }
};

TEST_F(Helper, StartsDetachedWithTheFourFlags)
{
    placeHelper(installation::updateHelperName);
    // The program's folder differs from the install folder on purpose: only the last part of this
    // path may show up after -exe.
    const update::HelperStart start { "/opt/elsewhere/沐澜声AI同传翻译", 4242, core::Environment { { "PATH", "/usr/bin:/bin" } } };
    auto pid = update::spawnUpdater("/tmp/u/v1.2_staging", install.path, start);
    ASSERT_TRUE(pid) << pid.error().message();
    auto lines = recorded(*pid);
    // Eight argument lines, the working folder and the session line make ten. The fixed indexes
    // below depend on this count.
    ASSERT_EQ(lines.size(), 10u) << readText(record);
    EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 8),
        (std::vector<std::string> { "-pid", "4242", "-staging", "/tmp/u/v1.2_staging", "-install", install.path.string(),
            "-exe", "沐澜声AI同传翻译" }));
    EXPECT_EQ(fs::path(lines[8]), install.path);
    // A session of its own: the helper leads it.
    std::istringstream ids(lines[9]);
    int sid = 0, self = 0;
    ids >> sid >> self;
    EXPECT_EQ(sid, self);
    EXPECT_NE(sid, ::getsid(0));
}

TEST_F(Helper, OlderHelperNameAndProgramNameFallback)
{
    // Only the older name exists in the folder, so the start succeeds only by falling back to it.
    placeHelper(installation::oldUpdaterName);
    // Neither path ends in a usable file name: the first is empty and the last part of the second
    // is a dot.
    for (const char* program : { "", "/opt/app/." }) {
        // Without this, the second round could pass on the record of the first.
        fs::remove(record);
        auto pid = update::spawnUpdater("/s", install.path, { program, 1, core::Environment {} });
        ASSERT_TRUE(pid) << pid.error().message();
        auto lines = recorded(*pid);
        ASSERT_GE(lines.size(), 8u);
        // Index 7 is the value that follows -exe.
        EXPECT_EQ(lines[7], installation::mainProgramName) << program;
    }
}

TEST_F(Helper, MissingHelperNamesTheExpectedPathAndCause)
{
    auto r = update::spawnUpdater("/s", install.path, { "/x/prog", 1, core::Environment {} });
    ASSERT_FALSE(r);
    // Both helper names are accepted, but the message gives the path of the current one.
    const std::string expected = (install.path / std::string(installation::updateHelperName)).string();
    EXPECT_EQ(r.error().message(),
        "找不到更新助手程序 " + expected + "：stat " + expected + ": No such file or directory");
}

} // namespace
