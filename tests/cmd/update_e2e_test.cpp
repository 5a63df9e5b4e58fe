// Self-update as an operator meets it: the account's version check demands
// an update, the mandatory dialog "必须更新" shows, "立即更新并重启" stages
// the new version and starts the update helper from the program's folder,
// and the program ends on its own before the helper touches anything.
#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "internal/core/Files.h"
#include "internal/core/Sha256.h"
#include "internal/installation/ProgramNames.h"
#include "tests/cmd/ProgramFixture.h"
#include "tests/fakes/FakeServices.h"
#include "tests/fakes/WebServiceFake.h"
#include "tests/installation/RawZip.h"

namespace {

namespace fs = std::filesystem;

std::vector<std::string> linesOf(const fs::path& p)
{
    std::vector<std::string> out;
    std::ifstream in(p);
    for (std::string line; std::getline(in, line);)
        out.push_back(line);
    return out;
}

std::vector<std::string> filesUnder(const fs::path& root)
{
    std::vector<std::string> out;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
        if (!it->is_directory())
            out.push_back(fs::relative(it->path(), root).generic_string());
    std::sort(out.begin(), out.end());
    return out;
}

class UpdateE2E : public cmdtest::FakeServicesFixture {
protected:
    fs::path tmp() const { return home.path / "tmp"; }
    fs::path staging() const { return tmp() / "simulTalk_update" / "v1.2.0_staging"; }
    fs::path record(const char* what) const { return home.path / (std::string("helper.") + what); }

    // The stand-in helper: records its arguments and session, waits for
    // the program given by "-pid" to be gone, then says so.
    void placeHelper()
    {
        const fs::path helper = programFolder() / std::string(installation::updateHelperName);
        std::ofstream(helper) << "#!/bin/sh\n"
                                 "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$HOME/helper.args\"\n"
                                 "read -r p c s pp pg sid rest < /proc/$$/stat\n"
                                 "echo \"$sid $$\" > \"$HOME/helper.session\"\n"
                                 "pid=\"\"; prev=\"\"\n"
                                 "for a in \"$@\"; do [ \"$prev\" = -pid ] && pid=\"$a\"; prev=\"$a\"; done\n"
                                 "n=0\n"
                                 "while [ -d \"/proc/$pid\" ] && [ $n -lt 1200 ]; do sleep 0.1; n=$((n+1)); done\n"
                                 "ls \"$PWD\" > \"$HOME/helper.waited\"\n";
        fs::permissions(helper, fs::perms(0755));
        helperPath = helper;
    }

    // The new version: one file as installed, one changed, one new.
    fakes::ReleaseArtifacts publish()
    {
        std::ofstream(programFolder() / "same.txt") << "same";
        std::ofstream(programFolder() / "changed.txt") << "old";
        const fs::path next = home.path / "release";
        fs::create_directories(next / "configs");
        std::ofstream(next / "same.txt") << "same";
        std::ofstream(next / "changed.txt") << "new";
        std::ofstream(next / "configs/added.json") << "{}";
        return web().publishRelease(next, "1.2.0");
    }

    void demand(const fakes::ReleaseArtifacts& release, const std::string& manifest)
    {
        web().setClientVersion({ { "version", "1.2.0" }, { "must_update", true }, { "manifest_url", manifest },
            { "download_url", release.zipPath }, { "sha256", release.zipSHA256 }, { "file_size", release.zipSize } });
    }

    // Logs in, sees the dialog, taps the button; the program ends with 0.
    void updateAndExit()
    {
        auto child = start(Start { .env = { { "TMPDIR", tmp().string() } } });
        ASSERT_TRUE(child);
        waitSignedIn(*child);
        auto dialog = child->requestUntil({ { "cmd", "texts" }, { "window", cmdtest::consoleTitle } },
            [](const cmdtest::Json& j) { return cmdtest::hasText(j, "必须更新") && cmdtest::hasText(j, "立即更新并重启"); });
        ASSERT_TRUE(dialog) << everyWindowsTexts(*child) << child->log();
        childPid = child->pid();
        ASSERT_TRUE(tap(*child, "立即更新并重启"));
        expectCleanExit(*child);
        // The helper waited for the program to be gone before going on.
        for (int i = 0; i < 600 && !fs::exists(record("waited")); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        EXPECT_TRUE(fs::exists(record("waited")));
    }

    void expectHelperStarted()
    {
        EXPECT_EQ(linesOf(record("args")),
            (std::vector<std::string> { "-pid", std::to_string(childPid), "-staging", staging().string(), "-install",
                fs::canonical(programFolder()).string(), "-exe", "simultalk" }));
        std::istringstream ids(linesOf(record("session")).at(0));
        int sid = 0, self = 0;
        ids >> sid >> self;
        EXPECT_EQ(sid, self) << "the helper leads a session of its own";
    }

    fs::path helperPath;
    int childPid = 0;
};

TEST_F(UpdateE2E, MandatoryUpdateStagesTheChangedFilesAndHandsOver)
{
    placeHelper();
    const auto release = publish();
    demand(release, release.manifestPath);
    updateAndExit();
    expectHelperStarted();
    EXPECT_EQ(filesUnder(staging()), (std::vector<std::string> { "changed.txt", "configs/added.json" }));
    EXPECT_EQ(core::readFile(staging() / "changed.txt").value_or(""), "new");
    // Nothing of the release came through the full package.
    for (const auto& c : web().calls(fakes::WebPort::Primary))
        EXPECT_NE(c.path, release.zipPath);
}

TEST_F(UpdateE2E, BrokenManifestFallsBackToTheFullPackage)
{
    placeHelper();
    const auto release = publish();
    web().setFile("/download/manifest/broken.json", "{\"version\": ");
    demand(release, "/download/manifest/broken.json");
    updateAndExit();
    expectHelperStarted();
    EXPECT_EQ(filesUnder(staging()), (std::vector<std::string> { "changed.txt", "configs/added.json", "same.txt" }));
}

} // namespace

namespace {

std::string withoutSpaces(std::string s)
{
    std::erase_if(s, [](char c) { return c == ' ' || c == '\n'; });
    return s;
}

// The texts of `after` that `before` did not show, in order.
std::vector<std::string> added(std::vector<std::string> before, const std::vector<std::string>& after)
{
    std::vector<std::string> out;
    for (const auto& t : after) {
        if (auto at = std::find(before.begin(), before.end(), t); at != before.end())
            before.erase(at);
        else
            out.push_back(t);
    }
    return out;
}

// A release zip its unpacking refuses, offered as the full package: the
// operator is told why in the package's words, no helper starts and no
// staging folder is left behind.
TEST_F(UpdateE2E, ARefusedReleaseZipStartsNoHelperAndLeavesNoStaging)
{
    placeHelper();
    std::string deep;
    for (int i = 0; i < 2100; ++i)
        deep += "a/";
    deep += "x.txt";
    std::vector<RawZipEntry> many;
    for (int i = 0; i < 10'001; ++i)
        many.push_back({ "f" + std::to_string(i), "" });
    struct Case {
        const char* what;
        std::vector<std::uint8_t> zip;
        std::string error;
    };
    const std::vector<Case> cases = {
        { "a folder path of 2,100 levels", rawZip({ { "same.txt", "same" }, { deep, "deep" } }),
            "发布包内包含太长的路径：" + deep.substr(0, 64) + "…（共 4205 字节）" },
        { "more entries than an archive may hold", rawZip(many), "发布包里的文件太多（10001 个，最多 10000 个）" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string bytes(c.zip.begin(), c.zip.end());
        const std::string path = "/download/release/refused.zip";
        web().setFile(path, bytes);
        fakes::ReleaseArtifacts release;
        release.zipPath = path;
        release.zipSHA256 = core::sha256Hex(bytes);
        release.zipSize = static_cast<std::int64_t>(bytes.size());
        demand(release, "");
        const auto installed = filesUnder(programFolder());

        auto child = start(Start { .env = { { "TMPDIR", tmp().string() } } });
        ASSERT_TRUE(child);
        waitSignedIn(*child);
        ASSERT_TRUE(child->requestUntil({ { "cmd", "texts" }, { "window", cmdtest::consoleTitle } },
            [](const cmdtest::Json& j) { return cmdtest::hasText(j, "立即更新并重启"); }))
            << child->log();
        const cmdtest::Json texts { { "cmd", "texts" }, { "window", cmdtest::consoleTitle } };
        auto console = child->request(texts);
        ASSERT_TRUE(console);
        ASSERT_TRUE(tap(*child, "立即更新并重启"));
        // The failure's lines as the dialog wraps them, read in order, the
        // console's own texts left out.
        const std::string shown = withoutSpaces("自动更新失败：" + c.error + "请去下载页手动下载新版本安装包，更新后才能继续使用。");
        std::string dialog;
        auto failed = child->requestUntil(texts, [&](const cmdtest::Json& j) {
            dialog = withoutSpaces(cmdtest::joined(added(cmdtest::textsOf(*console), cmdtest::textsOf(j))));
            return dialog.find(shown) != std::string::npos;
        });
        EXPECT_TRUE(failed) << dialog << "\n" << child->log();
        ASSERT_TRUE(tap(*child, "退出"));
        expectCleanExit(*child);
        EXPECT_FALSE(fs::exists(record("args"))) << "no helper started";
        EXPECT_FALSE(fs::exists(staging()));
        EXPECT_EQ(filesUnder(programFolder()), installed) << "the installation as it was";
    }
}

} // namespace
