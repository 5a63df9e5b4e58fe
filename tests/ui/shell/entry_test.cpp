// The entry's steps and status, and the damaged settings files: found,
// kept without replacing an earlier copy, listed.
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "internal/core/Files.h"
#include "internal/platform/UninstallEntry.h"
#include "internal/ui/shell/DamagedFiles.h"
#include "internal/ui/shell/Run.h"

namespace {

namespace fs = std::filesystem;

TEST(Entry, StepsRunInOrderAndAnErrorIsStatusOne)
{
    std::vector<std::string> steps;
    struct Recorded final : ui::EntryStepsPort {
        std::vector<std::string>& steps;
        explicit Recorded(std::vector<std::string>& s)
            : steps(s)
        {
        }
        void ensureConsoleEncoding() override { steps.push_back("code_pages"); }
        void housekeeping(const fs::path& dir, std::string_view version) override
        {
            steps.push_back("housekeeping " + std::string(version));
            EXPECT_FALSE(dir.empty());
        }
    } s { steps };
    EXPECT_EQ(ui::programMain(s, [&]() -> core::Result<> {
        steps.push_back("run");
        return {};
    }),
        0);
    EXPECT_EQ(steps, (std::vector<std::string> { "code_pages", "housekeeping 1.1.17", "run" }));
    EXPECT_EQ(ui::programMain(s, []() -> core::Result<> { return core::fail("json: syntax error"); }), 1);
    struct None final : ui::EntryStepsPort {
        void ensureConsoleEncoding() override { }
        void housekeeping(const fs::path&, std::string_view) override { }
    } none;
    EXPECT_EQ(ui::programMain(none, [] { return core::Result<> {}; }), 0);
}

// The program's own steps reach the user's uninstall entry under
// $XDG_DATA_HOME: an update in place refreshes the registered version.
TEST(Entry, ProgramStepsKeepTheUninstallEntryCurrent)
{
    char tmpl[] = "/tmp/shell-entry-XXXXXX";
    const fs::path root = mkdtemp(tmpl);
    const fs::path programDir = root / "program";
    fs::create_directories(programDir);
    std::ofstream(programDir / "沐澜声AI同传翻译") << "program";
    const fs::path entry = platform::uninstallEntryPathIn(root / "data");
    fs::create_directories(entry.parent_path());
    std::ofstream(entry) << R"({"InstallLocation":")" << programDir.string() << R"(","DisplayVersion":"1.0.0","Publisher":"x"})";

    const auto steps = ui::programEntrySteps(core::Environment { { "XDG_DATA_HOME", (root / "data").string() } });
    steps->ensureConsoleEncoding();
    steps->housekeeping(programDir, ui::AppVersion);

    auto values = platform::fileUninstallEntry(entry)->values();
    ASSERT_TRUE(values) << values.error().message();
    EXPECT_EQ((*values)["DisplayVersion"], ui::AppVersion);
    EXPECT_EQ((*values)["Publisher"], "x");
    fs::remove_all(root);
}

struct DamagedTest : ::testing::Test {
    fs::path dir = [] {
        char tmpl[] = "/tmp/shell-damaged-XXXXXX";
        return fs::path(::mkdtemp(tmpl));
    }();
    void TearDown() override { fs::remove_all(dir); }
    void write(const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }
};

TEST_F(DamagedTest, JsonSettingsFilesAreDamagedOnlyWhenTheyDoNotDecode)
{
    struct Case {
        const char* name;
        std::optional<std::string> text;
        bool damaged;
    };
    const Case cases[] = {
        { "missing", {}, false },
        { "valid", R"({"enabled": true})", false },
        { "truncated", R"({"enabled": tr)", true },
        { "not an object", "[1, 2]", true },
        { "empty", "", true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto p = dir / (std::string(c.name) + ".json");
        if (c.text)
            write(p, *c.text);
        auto d = ui::checkJsonSettingsFile(p);
        EXPECT_EQ(d.has_value(), c.damaged);
        if (d) {
            EXPECT_EQ(d->path, p.string());
            EXPECT_FALSE(d->error.empty());
            EXPECT_EQ(core::readFile(p).value(), *c.text) << "checking changes nothing";
        }
    }
}

TEST_F(DamagedTest, ADamagedPreferenceStoreIsSetAsideWithoutReplacingAnEarlierCopy)
{
    const auto prefs = dir / "preferences.json";
    write(prefs, R"({"ui.source_lang": "英语"})");
    EXPECT_FALSE(ui::setAsideDamagedPreferences(prefs)) << "a good store stays";
    EXPECT_TRUE(fs::exists(prefs));

    write(prefs, "{first damage");
    auto first = ui::setAsideDamagedPreferences(prefs);
    ASSERT_TRUE(first);
    EXPECT_FALSE(fs::exists(prefs));
    EXPECT_EQ(core::readFile(dir / "preferences.json.bad").value(), "{first damage");

    write(prefs, "{second damage");
    auto second = ui::setAsideDamagedPreferences(prefs);
    ASSERT_TRUE(second);
    EXPECT_EQ(core::readFile(dir / "preferences.json.bad").value(), "{first damage") << "the earlier copy is kept";
    EXPECT_EQ(core::readFile(dir / "preferences.json.bad.2").value(), "{second damage");
    EXPECT_NE(second->error.find("preferences.json.bad.2"), std::string::npos) << second->error;

    ui::DamagedFiles all;
    all.add(*first);
    all.add(*second);
    all.add(*first);
    EXPECT_EQ(all.all().size(), 2u) << "a file is listed once";
    const auto text = ui::damagedFilesMessage(all.all());
    EXPECT_NE(text.find(prefs.string() + ": "), std::string::npos) << text;
}

} // namespace
