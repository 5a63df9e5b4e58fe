/*
 * Checks the diagnostics log from its on/off switch down to the text of the day file. Tests that
 * write take an empty folder from freshDir, print through a logger, then read the file back by
 * path with fileLines and match lines against kLinePattern. Loggers append to a file named after a
 * prefix and the day, so a leftover file would upset the line counts. A logger forgets its path on
 * Close, so tests that need the path afterwards take it before closing. The later tests cover the
 * fallback folder, several threads writing at once, and the small helpers around the log.
 */
#include <atomic>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/ui/LogCapture.h"
#include "internal/core/Files.h"
#include "internal/core/Strings.h"
#include "internal/core/Task.h"
#include "internal/core/Utf8.h"
#include "internal/ui/runtime/DiagLog.h"
#include "internal/ui/runtime/WindowDiagLabel.h"

namespace fs = std::filesystem;
using ::testing::MatchesRegex;

namespace {

// A fresh folder per test under the test temp folder.
fs::path freshDir(const std::string& name)
{
    fs::path d = fs::path(::testing::TempDir()) / ("diag_" + name);
    // Loggers append, so lines from an earlier run would be counted as this one's. The folder is
    // not created again here: tests rely on the code under test to make it, or to leave it missing
    // when diagnostics are off.
    fs::remove_all(d);
    return d;
}

std::vector<std::string> fileLines(const std::string& path)
{
    // A file that cannot be read gives an empty list, the same as an empty file, so the tests
    // check the number of lines before they index into them.
    auto text = core::readFile(path);
    if (!text)
        return {};
    auto lines = core::split(*text, "\n");
    // Each line ends in a newline, so splitting "a\nb\n" leaves an empty third piece. Only that
    // last piece is dropped; an empty line in the middle still counts.
    if (!lines.empty() && lines.back().empty())
        lines.pop_back();
    return lines;
}

unsigned modeOf(const fs::path& p)
{
    // Starts zeroed, so a failed stat gives mode 0, which matches none of the modes expected here.
    // stat follows links, and the mask 0777 keeps only the permission bits, without the file type.
    struct stat st {};
    ::stat(p.c_str(), &st);
    return st.st_mode & 0777;
}

// An environment whose SIMULTALK_DIAG is `value` (nullptr: unset).
core::Environment diagSwitch(const char* value)
{
    return value ? core::Environment { { "SIMULTALK_DIAG", value } } : core::Environment {};
}

// Date, time and six fraction digits, then one space. There is no closing $, so that a test can
// append the message it expects.
const char* const kLinePattern = R"(^[0-9]{4}/[0-9]{2}/[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}\.[0-9]{6} )";

} // namespace

TEST(DiagLog, SwitchValues)
{
    struct Case {
        const char* value;
        bool on;
    };
    // Blanks around the value are ignored, including the wide space U+3000 and the no-break space
    // U+00A0. What is left must be exactly "1", so "01", "1 1" and "true" all leave the log off.
    const Case cases[] = {
        { "1", true }, { " 1 ", true }, { "\t1\n", true }, { "\u3000" "1" "\u00a0", true },
        { "2", false }, { "true", false }, { "yes", false }, { "01", false }, { "1 1", false },
        { "", false }, { nullptr, false },
    };
    for (const auto& c : cases)
        EXPECT_EQ(ui::diagSwitchValueOn(c.value), c.on) << (c.value ? c.value : "(unset)");

    // The same table read through an environment. For the null case diagSwitch leaves the variable
    // out altogether, which must count as off just as an empty value does.
    for (const auto& c : cases)
        EXPECT_EQ(ui::runtimeDiagFileEnabled(diagSwitch(c.value)), c.on) << (c.value ? c.value : "(unset)");
}

TEST(DiagLog, FolderRules)
{
    struct Case {
        const char* in;
        const char* want;
    };
    // The path is tidied first, then only its last name counts: "logs" or "diagnostics" is kept,
    // and anything else gets "diagnostics" added. So "/x/./a/../diagnostics/" becomes
    // "/x/diagnostics", while "/x/logs/app" gains a folder because "logs" is not last. Case
    // matters, as "Logs" shows.
    const Case cases[] = {
        { "", "records/diagnostics" },
        { "logs", "logs" },
        { "logs/", "logs" },
        { "/x/diagnostics", "/x/diagnostics" },
        { "/x/./a/../diagnostics/", "/x/diagnostics" },
        { "/x/diag", "/x/diag/diagnostics" },
        { "/x/logs/app", "/x/logs/app/diagnostics" },
        { "Logs", "Logs/diagnostics" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(ui::diagLogFolder(c.in).string(), c.want) << c.in;
}

TEST(DiagLog, FileNameAndLineFormat)
{
    // tm counts years from 1900 and months from 0, so tm_mon 2 is March and the date reads
    // 2025-03-04.
    std::tm t {};
    t.tm_year = 2025 - 1900;
    t.tm_mon = 2;
    t.tm_mday = 4;
    t.tm_hour = 9;
    t.tm_min = 5;
    t.tm_sec = 7;
    EXPECT_EQ(ui::diagLogFileName("app-run", t), "app-run-2025-03-04.log");
    EXPECT_EQ(ui::diagLogFileName("", t), "diag-2025-03-04.log");
    EXPECT_EQ(ui::formatDiagLine(t, 123456, "ui_action button=\"投屏开关\""),
        "2025/03/04 09:05:07.123456 ui_action button=\"投屏开关\"\n");
    // The second argument is microseconds padded to six digits, so 42 becomes .000042. A message
    // that already ends in a newline gets no second one, which would leave an empty line in the
    // file.
    EXPECT_EQ(ui::formatDiagLine(t, 42, "already\n"), "2025/03/04 09:05:07.000042 already\n");
    EXPECT_EQ(ui::formatDiagLine(t, 0, ""), "2025/03/04 09:05:07.000000 \n");
}

TEST(DiagLog, NamedLoggerWritesLinesIntoTheDayFile)
{
    const fs::path dir = freshDir("named");
    auto a = ui::newNamedDiagLogger(dir / "x" / "logs", "app-run");
    ASSERT_TRUE(a) << a.error().message();
    const std::string path = (*a)->Path();
    EXPECT_THAT(path, MatchesRegex(".*/x/logs/app-run-[0-9]{4}-[0-9]{2}-[0-9]{2}\\.log"));
    // Neither "x" nor "logs" existed, so the logger made both. Only the owner may enter the folder
    // or read the file.
    EXPECT_EQ(modeOf(dir / "x" / "logs"), 0700u);
    EXPECT_EQ(modeOf(path), 0600u);

    (*a)->Printf("ui_action button=%q n=%d ok=%t took=%s", "投屏开关", 3, true, std::chrono::milliseconds(1500));
    // A second logger of the same name appends to the same file.
    auto b = ui::newNamedDiagLogger(dir / "x" / "logs", "app-run");
    ASSERT_TRUE(b);
    // Both loggers are open on one file from here on, so neither may truncate it or write over the
    // other's lines.
    EXPECT_EQ((*b)->Path(), path);
    (*b)->Printf("second\n");
    ui::diagPrintf(*a, "third v=%v", core::Error("bad thing"));
    ui::diagPrintf(ui::DiagLoggerPtr(), "dropped");

    auto lines = fileLines(path);
    // Two lines from the first logger and one from the second, in the order written. The print to
    // a null logger is dropped without an error.
    ASSERT_EQ(lines.size(), 3u);
    // %q puts the text in quotes, %t spells out the bool, and %s prints a duration with its unit,
    // so 1500 ms reads 1.5s.
    EXPECT_THAT(lines[0], MatchesRegex(std::string(kLinePattern) + "ui_action button=\"投屏开关\" n=3 ok=true took=1\\.5s$"));
    EXPECT_THAT(lines[1], MatchesRegex(std::string(kLinePattern) + "second$"));
    EXPECT_THAT(lines[2], MatchesRegex(std::string(kLinePattern) + "third v=bad thing$"));

    EXPECT_TRUE((*a)->Close());
    EXPECT_TRUE((*a)->Close()); // second Close: no error, nothing done
    // Closing empties the path, which is why the test copied it at the start. A print after Close
    // is dropped, and the file keeps its three lines.
    EXPECT_EQ((*a)->Path(), "");
    (*a)->Printf("after close");
    EXPECT_EQ(fileLines(path).size(), 3u);
    EXPECT_TRUE((*b)->Close());
}

TEST(DiagLog, ExistingLinesAreKept)
{
    const fs::path dir = freshDir("keep");
    auto a = ui::newNamedDiagLogger(dir, "");
    ASSERT_TRUE(a);
    // An empty name falls back to "diag", and the folder, ending in neither "logs" nor
    // "diagnostics", gets "diagnostics" added.
    EXPECT_THAT((*a)->Path(), MatchesRegex(".*/diagnostics/diag-[0-9-]{10}\\.log"));
    (*a)->Printf("one");
    (void)(*a)->Close();
    auto b = ui::newNamedDiagLogger(dir, "");
    ASSERT_TRUE(b);
    (*b)->Printf("two");
    auto lines = fileLines((*b)->Path());
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_THAT(lines[1], ::testing::EndsWith(" two"));
}

TEST(DiagLog, CreationErrorsAreReturned)
{
    const fs::path dir = freshDir("err");
    ASSERT_TRUE(core::writeFileAtomic(dir / "blocker", "file"));
    // A file where the folder should be.
    auto r = ui::newNamedDiagLogger(dir / "blocker" / "logs", "app-run");
    // No folder can be made below a regular file. The failure comes back in the result, so a
    // caller can go on without a log.
    EXPECT_FALSE(r);
}

TEST(DiagLog, SwitchDecidesWhetherLoggersExist)
{
    const fs::path dir = freshDir("switch");
    {
        const auto off = diagSwitch("0");
        // Being switched off is a success that holds a null logger, not an error. Callers
        // therefore have two things to check: the result first, then the pointer inside it.
        auto r = ui::newRuntimeDiagLogger(off, dir);
        ASSERT_TRUE(r);
        EXPECT_EQ(*r, nullptr);
        auto e = ui::newExecutableDiagLogger(off, "app-run");
        ASSERT_TRUE(e);
        EXPECT_EQ(*e, nullptr);
        // Being off must leave no trace on disk, not even an empty folder.
        EXPECT_FALSE(fs::exists(dir));
    }
    const auto on = diagSwitch("1");
    auto r = ui::newRuntimeDiagLogger(on, dir);
    ASSERT_TRUE(r);
    ASSERT_NE(*r, nullptr);
    EXPECT_THAT((*r)->Path(), MatchesRegex(".*/diag_switch/diagnostics/ui-runtime-[0-9-]{10}\\.log"));

    // This logger takes no folder and writes to "logs" beside the running test program, outside
    // the temp folder. Hence the name of its own and the cleanup by hand below.
    auto e = ui::newExecutableDiagLogger(on, "app-run-test");
    ASSERT_TRUE(e) << e.error().message();
    ASSERT_NE(*e, nullptr);
    const fs::path exePath = (*e)->Path();
    EXPECT_EQ(exePath.parent_path(), *core::programDir() / "logs");
    (void)(*e)->Close();
    fs::remove(exePath);
    // Removing a folder that still holds files fails. With the error code that failure is ignored
    // instead of thrown.
    std::error_code ec;
    fs::remove(exePath.parent_path(), ec); // only when nothing else is in it
}

// The log of last resort, for when the program's folder cannot take one,
// goes to the user's own state folder, never to a folder relative to
// wherever the program was started from.
TEST(DiagLog, TheFallbackLogGoesToTheUsersStateFolder)
{
    const fs::path dir = freshDir("state");
    const std::string home = (dir / "home").string();
    struct Case {
        const char* name;
        core::Environment env;
        fs::path want;
    };
    // An absolute XDG_STATE_HOME wins, otherwise .local/state under HOME is used, and a relative
    // XDG_STATE_HOME is ignored. The third case uses "home2" because it would otherwise append to
    // the second case's file and break the count of one line.
    const Case cases[] = {
        { "XDG_STATE_HOME", { { "SIMULTALK_DIAG", "1" }, { "HOME", home }, { "XDG_STATE_HOME", (dir / "state").string() } },
            dir / "state/com.simultalk/diagnostics" },
        { "home", { { "SIMULTALK_DIAG", "1" }, { "HOME", home } }, dir / "home/.local/state/com.simultalk/diagnostics" },
        { "relative XDG_STATE_HOME", { { "SIMULTALK_DIAG", "1" }, { "HOME", home + "2" }, { "XDG_STATE_HOME", "state" } },
            dir / "home2/.local/state/com.simultalk/diagnostics" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The empty folder asks for the user's state folder here, unlike diagLogFolder, which
        // turns an empty path into the relative "records/diagnostics".
        auto r = ui::newRuntimeDiagLogger(c.env, {});
        ASSERT_TRUE(r) << r.error().message();
        ASSERT_NE(*r, nullptr);
        EXPECT_EQ(fs::path((*r)->Path()).parent_path(), c.want);
        EXPECT_THAT(fs::path((*r)->Path()).filename().string(), MatchesRegex("ui-runtime-[0-9]{4}-[0-9]{2}-[0-9]{2}\\.log"));
        EXPECT_EQ(modeOf(c.want), 0700u);
        (*r)->Printf("app_start");
        EXPECT_EQ(fileLines((*r)->Path()).size(), 1u);
        (void)(*r)->Close();
    }
}

// A program folder that cannot take the log (a system installation): the
// log goes to the user's state folder, and the one line said is where,
// not that a logger failed.
TEST(DiagLog, AProgramFolderThatCannotTakeTheLogSaysWhereItGoes)
{
    const fs::path dir = freshDir("where");
    // A regular file stands where the program's folder would be, so "program/logs" can never be
    // created, whatever rights the test runs with.
    ASSERT_TRUE(core::writeFileAtomic(dir / "program", "not a folder"));
    const core::Environment env { { "SIMULTALK_DIAG", "1" }, { "HOME", (dir / "home").string() } };
    std::vector<std::string> notes;
    auto note = [&](const std::string& line) { notes.push_back(line); };

    auto logger = ui::openProgramDiagLogger(env, dir / "program" / "logs", "app-run", note);
    ASSERT_NE(logger, nullptr);
    const fs::path own = dir / "home/.local/state/com.simultalk/diagnostics";
    EXPECT_EQ(fs::path(logger->Path()).parent_path(), own);
    ASSERT_EQ(notes.size(), 1u);
    // The note quotes the logger's path, so it has to be compared before Close empties that path.
    EXPECT_TRUE(notes[0].starts_with("diagnostics log: " + logger->Path() + " (the program's folder cannot take it: "))
        << notes[0];
    EXPECT_EQ(notes[0].find("init failed"), std::string::npos) << notes[0];
    (void)logger->Close();

    // Beside the program when it can: nothing to say. Off: nothing at all.
    notes.clear();
    logger = ui::openProgramDiagLogger(env, dir / "logs", "app-run", note);
    ASSERT_NE(logger, nullptr);
    EXPECT_EQ(fs::path(logger->Path()).parent_path(), dir / "logs");
    EXPECT_TRUE(notes.empty());
    (void)logger->Close();
    EXPECT_EQ(ui::openProgramDiagLogger(diagSwitch("0"), dir / "program" / "logs", "app-run", note), nullptr);

    // Neither folder: both reasons.
    const core::Environment nowhere { { "SIMULTALK_DIAG", "1" }, { "HOME", (dir / "program").string() } };
    // HOME is the regular file too, so the state folder cannot be made below it either. With no
    // place left the result is null, and the caller runs without a log.
    EXPECT_EQ(ui::openProgramDiagLogger(nowhere, dir / "program" / "logs", "app-run", note), nullptr);
    // The notes were cleared before the two calls above, so a count of one also shows that the
    // call with the switch off said nothing.
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_TRUE(notes[0].starts_with("diagnostics log: none")) << notes[0];
}

// A FIFO (or a link to a device) at the log's name beside the program is
// refused unopened, never waited on for a reader: the log goes to the user's
// state folder, and the note says so.
TEST(DiagLog, AFifoAtTheLogsNameIsNeverWaitedOn)
{
    const fs::path dir = freshDir("fifo");
    std::tm today {};
    const std::time_t now = std::time(nullptr);
    ::localtime_r(&now, &today);
    const core::Environment env { { "SIMULTALK_DIAG", "1" }, { "HOME", (dir / "home").string() } };
    for (bool device : { false, true }) {
        SCOPED_TRACE(device ? "link to a device" : "FIFO");
        const fs::path logs = dir / (device ? "dev" : "fifo") / "logs";
        fs::create_directories(logs);
        // The obstacle only matters at the very name the logger will choose, so it is built with
        // the same function from today's local date.
        const fs::path at = logs / ui::diagLogFileName("app-run", today);
        if (device)
            fs::create_symlink("/dev/zero", at);
        else
            ASSERT_EQ(::mkfifo(at.c_str(), 0600), 0);
        // Asked directly, the named logger reports the refusal as an error carrying NotReadable.
        // openProgramDiagLogger below meets the same refusal and turns it into the fallback and a
        // note.
        auto beside = ui::newNamedDiagLogger(logs, "app-run");
        ASSERT_FALSE(beside);
        EXPECT_TRUE(beside.error().detail<core::NotReadable>()) << beside.error().message();
        std::vector<std::string> notes;
        auto logger = ui::openProgramDiagLogger(env, logs, "app-run", [&](const std::string& l) { notes.push_back(l); });
        ASSERT_NE(logger, nullptr);
        EXPECT_EQ(fs::path(logger->Path()).parent_path(), dir / "home/.local/state/com.simultalk/diagnostics");
        ASSERT_EQ(notes.size(), 1u);
        EXPECT_NE(notes[0].find("not a regular file"), std::string::npos) << notes[0];
        (void)logger->Close();
        // symlink_status looks at the link itself; status would follow it and report the device
        // behind it.
        EXPECT_EQ(fs::symlink_status(at).type(), device ? fs::file_type::symlink : fs::file_type::fifo) << "left as it was";
    }
}

TEST(DiagLog, LinesOfManyThreadsNeverInterleave)
{
    const fs::path dir = freshDir("threads");
    auto a = ui::newNamedDiagLogger(dir, "t");
    ASSERT_TRUE(a);
    // Long enough for a torn write to show. The pattern's x+ would accept a shortened run, so the
    // check on the ending below also requires all 300 characters straight after the "=".
    const std::string payload(300, 'x');
    std::vector<std::thread> ts;
    for (int t = 0; t < 4; ++t)
        ts.emplace_back([&, t] {
            for (int i = 0; i < 200; ++i)
                (*a)->Printf("ev t=%d i=%d p=%s", t, i, payload);
        });
    for (auto& t : ts)
        t.join();
    auto lines = fileLines((*a)->Path());
    // 4 threads with 200 lines each. A lost line or a split one changes the count.
    ASSERT_EQ(lines.size(), 800u);
    for (const auto& l : lines)
    {
        ASSERT_THAT(l, MatchesRegex(std::string(kLinePattern) + "ev t=[0-3] i=[0-9]+ p=x+$"));
        ASSERT_THAT(l, ::testing::EndsWith("=" + payload));
    }
}

TEST(DiagLog, PrintHookFormatsOnlyWhenSet)
{
    ui::diagPrintHook(ui::DiagPrintFn(), "scroll_commit lang=%q", "英语"); // nothing to write to
    // A null logger gives an empty function, not one that discards its text, so diagPrintHook can
    // treat "no logger" and "no hook" alike.
    EXPECT_FALSE(ui::diagPrintFnFor(ui::DiagLoggerPtr()));

    std::vector<std::string> got;
    const ui::DiagPrintFn hook = [&](std::string_view m) { got.emplace_back(m); };
    ui::diagPrintHook(hook, "scroll_commit lang=%q rows=%d", "英语", 2);
    ASSERT_EQ(got.size(), 1u);
    // The hook receives the bare message; the time is added only when the function writes to a
    // logger, as in the second half.
    EXPECT_EQ(got[0], "scroll_commit lang=\"英语\" rows=2");

    const fs::path dir = freshDir("hook");
    auto a = ui::newNamedDiagLogger(dir, "h");
    ASSERT_TRUE(a);
    ui::diagPrintHook(ui::diagPrintFnFor(*a), "reveal_target lang=%q", "泰语");
    auto lines = fileLines((*a)->Path());
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_THAT(lines[0], ::testing::EndsWith(" reveal_target lang=\"泰语\""));
}

TEST(DiagLog, AbbreviateLogText)
{
    struct Case {
        std::string text;
        int limit;
        std::string want;
    };
    const std::string hundred(100, 'a');
    std::string longText;
    for (int i = 0; i < 130; ++i)
        longText += (i < 65 ? "甲" : "乙");
    // The limit counts characters, not bytes. A longer text keeps limit/2 characters at the front
    // and the rest at the back, so 81 gives 40 and 41; 0 or less means 120. Newlines become a
    // visible \n before blanks are trimmed, so those at the ends survive while plain spaces go. A
    // carriage return stays.
    const Case cases[] = {
        { "abc", 2, "a … c" },
        { hundred, 120, hundred },
        { "\n hello \n", 120, "\\n hello \\n" },
        { "  padded  ", 120, "padded" },
        { "a\r\nb", 120, "a\r\\nb" },
        { longText, 0, std::string(core::utf8::firstRunes(longText, 60)) + " … " + std::string(core::utf8::lastRunes(longText, 60)) },
        { longText, -5, std::string(core::utf8::firstRunes(longText, 60)) + " … " + std::string(core::utf8::lastRunes(longText, 60)) },
        { std::string(200, 'b'), 81, std::string(40, 'b') + " … " + std::string(41, 'b') },
        { "", 10, "" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(ui::abbreviateLogText(c.text, c.limit), c.want) << c.text << " / " << c.limit;
    // 60 characters, the three of " … " and 60 more: the separator comes on top of the limit.
    EXPECT_EQ(core::utf8::runeCount(ui::abbreviateLogText(longText, 120)), 123u);
}

TEST(DiagLog, WindowLabelTable)
{
    ui::WindowDiagLabels labels;
    // Only the addresses matter, as keys of the table; the values are not used.
    int a = 0, b = 0, never = 0;
    EXPECT_EQ(ui::windowDiagLabel(labels, nullptr), "nil");
    EXPECT_EQ(ui::windowDiagLabel(labels, &never), "unknown");
    ui::setWindowDiagLabel(labels, &a, "speaker");
    ui::setWindowDiagLabel(labels, &b, "translation:英语");
    EXPECT_EQ(ui::windowDiagLabel(labels, &a), "speaker");
    EXPECT_EQ(ui::windowDiagLabel(labels, &b), "translation:英语");
    // An empty label leaves the old one in place, while a new non-empty one replaces it. A null
    // window cannot be given a label and stays "nil".
    ui::setWindowDiagLabel(labels, &a, "");
    EXPECT_EQ(ui::windowDiagLabel(labels, &a), "speaker");
    ui::setWindowDiagLabel(labels, &a, "single_window");
    EXPECT_EQ(ui::windowDiagLabel(labels, &a), "single_window");
    ui::setWindowDiagLabel(labels, nullptr, "main");
    EXPECT_EQ(ui::windowDiagLabel(labels, nullptr), "nil");
    EXPECT_EQ(ui::WindowDiagLabels().of(&a), "unknown") << "each table is its own";
}

TEST(DiagLog, FailedNamedTaskWritesLogAndDiagnosticsLine)
{
    LogCapture log;
    const fs::path dir = freshDir("named_task");
    auto a = ui::newNamedDiagLogger(dir, "app-run");
    ASSERT_TRUE(a);

    std::atomic<bool> otherRan { false };
    // The logger is bound after the task started: it is read at failure.
    std::atomic<bool> go { false };
    auto failing = core::goNamed("audio_chunk_feed", [&] {
        // Holds the failure back until the hook is set, so the test shows that a hook bound after
        // the task started is still used.
        while (!go.load())
            std::this_thread::yield();
        throw std::runtime_error("boom");
    });
    auto other = core::goNamed("other", [&] { otherRan = true; });
    log.sinks().setTaskFailureHook(ui::namedTaskDiagHook(*a));
    go = true;
    // The exception stays inside the task: join returns normally, and the other task has run
    // regardless.
    failing.join();
    other.join();
    EXPECT_TRUE(otherRan);

    auto lines = log.grep("named task panic");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("named task panic name=\"audio_chunk_feed\" recovered=boom\n"), std::string::npos) << lines[0];
    auto diag = fileLines((*a)->Path());
    // One line in all, so the stack text is kept on the same line as the failure and does not
    // spread over the file.
    ASSERT_EQ(diag.size(), 1u);
    EXPECT_THAT(diag[0], MatchesRegex(std::string(kLinePattern) + "named_task_panic name=\"audio_chunk_feed\" recovered=boom stack=\".*\"$"));

    // Diagnostics off: only the standard-log message.
    log.sinks().setTaskFailureHook(ui::namedTaskDiagHook(nullptr));
    core::goNamed("second", [] { throw std::runtime_error("again"); }).join();
    EXPECT_EQ(log.grep("named task panic name=\"second\" recovered=again").size(), 1u);
    EXPECT_EQ(fileLines((*a)->Path()).size(), 1u);
}
