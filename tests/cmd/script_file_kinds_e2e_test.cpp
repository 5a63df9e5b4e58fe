// What stands in a script's place holds neither a start nor a quit.
//
// The operator imported talk.txt and quit; since, talk.txt was replaced by a
// FIFO nobody writes to. The next start shows the console, takes the saved
// script back and says in the script window that talk.txt does not read,
// and a quit ends with status 0. A saved script whose file changed into a 60 MiB
// script is read again after the console is up, off the window's thread:
// the script window says it is being read, a quit then ends with status 0
// and leaves the state file as it was; a start that lets the reading of a
// changed script finish shows the new script. A file picked in the import dialog that
// turned into a FIFO before "打开" is refused, and the quit after it ends
// with status 0. On an X server of the test's own; the fixture's hang guard
// fails a start or a quit that waits on a file.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "internal/core/Files.h"
#include "internal/speechscript/TableScript.h"
#include "internal/speechscript/ScriptJSON.h"
#include "tests/cmd/PrivateXvfb.h"
#include "tests/cmd/ProgramFixture.h"
#include "tests/speechscript/DocxFixture.h"

using cmdtest::Json;
using cmdtest::textsOf;

namespace {

namespace fs = std::filesystem;

constexpr const char* kTalk = "talk.txt";
constexpr const char* kLong = "long_meeting_script.md";

bool hasTextStarting(const Json& reply, const std::string& start)
{
    const auto texts = textsOf(reply);
    return std::ranges::any_of(texts, [&](const std::string& t) { return t.starts_with(start); });
}

bool hasTextHolding(const Json& reply, const std::string& part)
{
    const auto texts = textsOf(reply);
    return std::ranges::any_of(texts, [&](const std::string& t) { return t.find(part) != std::string::npos; });
}

class ScriptFileKindsE2E : public cmdtest::OfflineFixture {
protected:
    void SetUp() override
    {
        OfflineFixture::SetUp();
        if (IsSkipped())
            return;
        ASSERT_FALSE(xvfb.display().empty()) << "Xvfb did not start";
        display = xvfb.display();
    }

    fs::path state() const { return home.path / ".simulTalk" / "speech_script.json"; }

    // In the script window: "导入讲稿", `name` picked in the dialog (where
    // `beforeOpen` may change what stands there), then "打开".
    void pickInImportDialog(cmdtest::ChildProgram& child, const std::string& name, const std::function<void()>& beforeOpen)
    {
        ASSERT_TRUE(tap(child, cmdtest::scriptWindowTitle));
        ASSERT_TRUE(waitShown(child, cmdtest::scriptWindowTitle)) << everyWindowsTexts(child);
        ASSERT_TRUE(tap(child, "导入讲稿", cmdtest::scriptWindowTitle)) << everyWindowsTexts(child);
        auto listed = child.requestUntil({ { "cmd", "texts" }, { "window", cmdtest::scriptWindowTitle } },
            [&](const Json& j) { return cmdtest::hasText(j, name); });
        ASSERT_TRUE(listed) << everyWindowsTexts(child) << child.log();
        ASSERT_TRUE(tap(child, name, cmdtest::scriptWindowTitle)) << everyWindowsTexts(child);
        if (beforeOpen)
            beforeOpen();
        ASSERT_TRUE(tap(child, "打开", cmdtest::scriptWindowTitle)) << everyWindowsTexts(child);
    }

    void replaceWithFifo(const fs::path& p)
    {
        fs::remove(p);
        ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0);
    }

    cmdtest::PrivateXvfb xvfb;
};

TEST_F(ScriptFileKindsE2E, ASavedScriptNowAFifoLetsTheConsoleAppearAndTheQuitEndWithZero)
{
    const fs::path talk = home.path / kTalk;
    std::ofstream(talk) << "各位来宾，大家好。\nLadies and gentlemen, good evening.\n欢迎参加今天的年会。\nWelcome to the annual meeting.\n";
    {
        auto child = startSignedIn();
        ASSERT_TRUE(child);
        ASSERT_NO_FATAL_FAILURE(pickInImportDialog(*child, kTalk, {}));
        auto card = child->requestUntil({ { "cmd", "texts" }, { "window", cmdtest::scriptWindowTitle } },
            [](const Json& j) { return cmdtest::hasText(j, "确定导入"); });
        ASSERT_TRUE(card) << everyWindowsTexts(*child);
        ASSERT_TRUE(tap(*child, "确定导入", cmdtest::scriptWindowTitle)) << everyWindowsTexts(*child);
        auto saved = child->requestUntil({ { "cmd", "windows" } }, [&](const Json&) { return fs::exists(state()); });
        ASSERT_TRUE(saved) << everyWindowsTexts(*child);
        ASSERT_NO_FATAL_FAILURE(quit(*child));
    }
    const auto savedState = core::readFile(state());
    ASSERT_TRUE(savedState);
    ASSERT_NO_FATAL_FAILURE(replaceWithFifo(talk));

    auto child = start();
    ASSERT_TRUE(child);
    ASSERT_TRUE(waitFirstFrame(*child)) << child->log();
    waitSignedIn(*child);
    // The saved script serves, and the script window says which file did
    // not read (the status line said so too, unless a later status took
    // its place).
    ASSERT_TRUE(tap(*child, cmdtest::scriptWindowTitle));
    ASSERT_TRUE(waitShown(*child, cmdtest::scriptWindowTitle)) << everyWindowsTexts(*child);
    auto note = child->requestUntil({ { "cmd", "texts" }, { "window", cmdtest::scriptWindowTitle } }, [](const Json& j) {
        // The window wraps the note: the reason's first words are enough.
        return hasTextHolding(j, std::string("讲稿文件「") + kTalk + "」读不了") && hasTextHolding(j, "not a regular file")
            && hasTextStarting(j, std::string("讲稿：") + kTalk);
    });
    EXPECT_TRUE(note) << everyWindowsTexts(*child);
    ASSERT_NO_FATAL_FAILURE(quit(*child));
    expectNoReports(child->log());
    EXPECT_TRUE(fs::is_fifo(talk));
    EXPECT_EQ(core::readFile(state()), savedState);
}

TEST_F(ScriptFileKindsE2E, AChangedLargeScriptIsReadAgainOnceTheConsoleIsUpAndTheQuitStopsIt)
{
    // The state an earlier run saved for a script of three rows, whose file
    // has since grown into a 60 MiB script.
    const fs::path md = home.path / kLong;
    speechscript::fixtures::writeLongMarkdownScript(md, 3);
    auto small = speechscript::ParseDocx(md.string());
    ASSERT_TRUE(small) << small.error().message();
    speechscript::fixtures::writeLongMarkdownScript(md, 41640);
    ASSERT_GT(fs::file_size(md), std::uintmax_t(60) << 20);
    fs::create_directories(state().parent_path());
    const std::string saved = Json { { "path", md.string() }, { "mod_time", 1 }, { "enabled", true }, { "strict", false },
        { "script", Json::parse(speechscript::scriptToJSON(*small).dump()) } }
                                  .dump(2);
    std::ofstream(state()) << saved;

    // Quit while the script window says the script is read.
    {
        auto child = startSignedIn();
        ASSERT_TRUE(child);
        ASSERT_TRUE(tap(*child, cmdtest::scriptWindowTitle));
        ASSERT_TRUE(waitShown(*child, cmdtest::scriptWindowTitle)) << everyWindowsTexts(*child);
        const std::string reading = std::string("正在读取「") + kLong + "」…";
        auto shown = child->requestUntil({ { "cmd", "texts" }, { "window", cmdtest::scriptWindowTitle } },
            [&](const Json& j) { return hasTextHolding(j, reading); });
        ASSERT_TRUE(shown) << everyWindowsTexts(*child) << child->log();
        ASSERT_NO_FATAL_FAILURE(quit(*child));
        expectNoReports(child->log());
        EXPECT_EQ(core::readFile(state()), saved);
    }
    // Changed again, into a script of 2,000 rows, and read to its end: the
    // script window shows the new script.
    speechscript::fixtures::writeLongMarkdownScript(md, 2000);
    auto child = startSignedIn();
    ASSERT_TRUE(child);
    ASSERT_TRUE(tap(*child, cmdtest::scriptWindowTitle));
    ASSERT_TRUE(waitShown(*child, cmdtest::scriptWindowTitle)) << everyWindowsTexts(*child);
    auto read = child->requestUntil({ { "cmd", "texts" }, { "window", cmdtest::scriptWindowTitle } }, [](const Json& j) {
        return hasTextStarting(j, std::string("讲稿：") + kLong) && !hasTextHolding(j, "共 3 段");
    });
    EXPECT_TRUE(read) << everyWindowsTexts(*child) << child->log();
    ASSERT_NO_FATAL_FAILURE(quit(*child));
    expectNoReports(child->log());
}

TEST_F(ScriptFileKindsE2E, AFilePickedForImportThatTurnedIntoAFifoIsRefusedAndTheQuitEndsWithZero)
{
    const fs::path talk = home.path / kTalk;
    std::ofstream(talk) << "各位来宾，大家好。\nLadies and gentlemen, good evening.\n";
    auto child = startSignedIn();
    ASSERT_TRUE(child);
    ASSERT_NO_FATAL_FAILURE(pickInImportDialog(*child, kTalk, [&] { replaceWithFifo(talk); }));
    auto refused = child->requestUntil({ { "cmd", "texts" }, { "window", cmdtest::scriptWindowTitle } },
        [](const Json& j) { return hasTextHolding(j, "not a regular file"); });
    EXPECT_TRUE(refused) << everyWindowsTexts(*child);
    ASSERT_NO_FATAL_FAILURE(quit(*child));
    expectNoReports(child->log());
}

} // namespace
