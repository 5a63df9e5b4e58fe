#pragma once

#include <chrono>
#include <cstdint>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "tests/cmd/ChildProgram.h"
#include "tests/cmd/Replies.h"

namespace fakes {
class FakeServices;
struct FakeServicesOptions;
class WebServiceFake;
}

// What every e2e test of a child program does around its case: a temporary
// HOME on the window-manager display (skipped without one), the child's start
// with the control channel and no real credentials, waiting for its console
// or a window, tapping, quitting and checking the exit. With the fake
// services, the real program runs against them from a folder of its own, so
// the diagnostics log it writes beside itself is this test's.
namespace cmdtest {

inline constexpr const char* consoleTitle = "沐澜声 - 主控制台";
inline constexpr const char* scriptWindowTitle = "讲稿模式";

// The texts of a "texts" reply (none for a failure).
std::vector<std::string> textsOf(const Json& reply);
// The texts, a line each.
std::string joined(const std::vector<std::string>& texts);
// Whether a "texts" reply holds exactly `text`.
bool hasText(const Json& reply, const std::string& text);
// The titles of the visible windows of a "windows" reply.
std::vector<std::string> visibleTitles(const Json& reply);
// The value of ` key="..."` in a diagnostics line (empty without one).
std::string quotedIn(const std::string& line, const std::string& key);

class ProgramFixture : public ::testing::Test {
protected:
    ProgramFixture();
    ~ProgramFixture() override;
    void SetUp() override;
    void TearDown() override;

    // Recognition engines off and the region probe at start pointed at a
    // closed local port: nothing may reach a real service. Without the fake
    // services, a web-service fake alone answers the login.
    void disableEngines();
    // Starts the fake services; the program gets their overrides, the
    // recorded speech as its test audio, and runs from a folder of its own.
    void useFakeServices();
    void useFakeServices(fakes::FakeServicesOptions options);
    fakes::FakeServices& services() { return *m_services; }
    // The loudness check judges a result by the captured audio of the last
    // seconds of real time, and on a busy machine a result can come after
    // its sound has left that window: with the fake services, every start
    // has it off in the HOME's preferences unless the case chose a mode
    // (the check has tests of its own, with audio made for them).
    void loudnessCheckOffUnlessSet();
    // The program runs from a folder of its own, so the diagnostics log it
    // writes beside itself is this test's (the fake services do this too).
    void runFromOwnFolder();
    // The web service the program logs in at (the fake services' or the
    // one of disableEngines).
    fakes::WebServiceFake& web();
    // How many corrections uploads the web service's primary address took.
    std::size_t correctionPosts();
    // The id of "demo" at the web service the program logs in at.
    std::int64_t webDemoUser() const;

    struct Start {
        // Empty: the real program (from its own folder with the fake services).
        fs::path program;
        bool diagnostics = false;
        // DASHSCOPE_API_KEY is the fake's key (with the fake services only).
        bool dashScopeKey = false;
        // The recorded speech is the test audio (with the fake services
        // only); false: the program captures from the audio system.
        bool testAudio = true;
        // Further variables, after the harness's own.
        std::vector<std::pair<std::string, std::string>> env;
        // Empty: the test's own.
        fs::path workingDir;
        // A folder the child cannot write even as root (ChildOptions).
        fs::path readOnlyFolder;
        // Started as `nohup` starts it (ChildOptions).
        bool hangupIgnored = false;
        // What stands in /etc/resolv.conf's place for the child (ChildOptions).
        fs::path resolvConf;
        // Blocked as it starts (ChildOptions).
        std::vector<int> blockedSignals;
    };
    std::unique_ptr<ChildProgram> start(const Start& how);
    std::unique_ptr<ChildProgram> start() { return start(Start {}); }
    // Starts the child and waits until its console is signed in.
    std::unique_ptr<ChildProgram> startSignedIn(const Start& how);
    std::unique_ptr<ChildProgram> startSignedIn() { return startSignedIn(Start {}); }

    // Waits until the console is shown and placed, logs in at the web
    // service as "demo" (typing the name and password unless the saved login
    // filled them) and waits until the login page is gone; the console's texts.
    std::vector<std::string> waitSignedIn(ChildProgram& child);
    // The console's entry of a "windows" reply once its first frame is out
    // (it holds "first_swap_ms"); nothing after the hang guard (a failure
    // is added).
    std::optional<Json> waitFirstFrame(ChildProgram& child);
    // Waits until the login page covers the console; its texts.
    std::vector<std::string> waitLoginPage(ChildProgram& child);
    // The entry of the window titled `title` once it is shown and placed.
    std::optional<Json> waitShown(ChildProgram& child, const std::string& title);
    // The title of the visible window (not the console) whose title holds
    // `part`, once one is shown; empty after the hang guard.
    std::string windowTitled(ChildProgram& child, const std::string& part);
    // Every visible window's texts under its title, for failure messages.
    std::string everyWindowsTexts(ChildProgram& child);
    // Taps the control captioned `caption` in `window`; whether it was there.
    bool tap(ChildProgram& child, const std::string& caption, const std::string& window = consoleTitle);
    // The run as the operator starts it: the subtitle windows shown
    // ("字幕投屏：隐藏"), then "开始翻译" once the console takes it.
    void startTranslating(ChildProgram& child);
    // "quit" through the channel, then expectCleanExit.
    void quit(ChildProgram& child);
    // The child ends with 0 within the hang guard and no task outlived the
    // shutdown.
    void expectCleanExit(ChildProgram& child);
    // The child ends within the hang guard as a lost display ends it: the
    // status of a fatal error and the program's own line naming `display`,
    // with no report (expectNoReports).
    void expectDisplayLostExit(ChildProgram& child);
    // No sanitizer report, no Xlib exit, no panic, no task left running.
    static void expectNoReports(const std::string& log);

    // The diagnostics logs' lines: the program's own folder's with the fake
    // services, else those beside the program (newest file last).
    std::vector<fs::path> diagLogs() const;
    std::vector<std::string> diagLines() const;
    // How many lines hold the event ` event ` (and `part` besides).
    std::size_t linesWith(const std::string& event, std::string_view part = {}) const;

    TempHome home;
    std::string display;

    // The folder the program runs from (its installation).
    fs::path programFolder() const;
    // Puts the real program at `file` (a hard link, else a copy), as an
    // installation holds it.
    static core::Result<> placeProgram(const fs::path& file);

private:

    std::unique_ptr<fakes::FakeServices> m_services;
    std::unique_ptr<fakes::WebServiceFake> m_web;
    std::int64_t m_webDemo = 0;
    bool m_overrides = false;
    fs::path m_programDir;
};

// The real program with its recognition engines off and no service to reach.
class OfflineFixture : public ProgramFixture {
protected:
    void SetUp() override;
};

// The real program against the fake services started for the test.
class FakeServicesFixture : public ProgramFixture {
protected:
    void SetUp() override;
};

} // namespace cmdtest
