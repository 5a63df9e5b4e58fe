#pragma once

#include <gtest/gtest.h>

#include "tests/ui/script/ScriptManagerFixture.h"
#include "toolkit/testing/TestDriver.h"

// A script-mode manager (manual clock, inline tasks, recording hooks) and a
// window on the test driver's display for the script window's GUI tests.
namespace scriptwindowtest {

class GuiManagerTest : public scripttest::ManagerTest {
protected:
    void SetUp() override
    {
        if (!toolkit::test::haveDisplay())
            GTEST_SKIP() << "no DISPLAY: GUI test skipped";
        (void)toolkit::test::TestDriver::instance();
        env = core::Environment { { "HOME", home().string() }, { "XDG_CONFIG_HOME", (home() / ".config").string() } };
        m = ui::SpeechScriptManager::create(ui::SpeechScriptServices { .clock = &clock, .runner = &runner, .http = &http,
            .regions = &regions, .environment = env });
        auto h = hooks();
        h.applyLanguages = [this](const std::string& s, const std::vector<std::string>& t) {
            applied.emplace_back(s, t);
        };
        setHooks(std::move(h));
        setTargets({ "英语", "泰语" });
        window = d().app().newWindow("script");
        window->resize({ 800, 700 });
        window->show();
        d().runFrames(2);
    }
    void TearDown() override
    {
        dropWidgets();
        if (window)
            window->close();
        ManagerTest::TearDown();
    }
    // Lets go of what a test keeps of its widgets before the window closes.
    virtual void dropWidgets() { }
    static toolkit::test::TestDriver& d() { return toolkit::test::TestDriver::instance(); }

    // The posted UI tasks of `source`, run as the UI thread would.
    int runPosted(std::string_view source)
    {
        auto now = takePosted();
        int n = 0;
        for (auto& [name, fn] : now) {
            if (name != source)
                continue;
            fn();
            ++n;
        }
        d().runFrames(2);
        return n;
    }

    std::shared_ptr<toolkit::Window> window;
    std::vector<std::pair<std::string, std::vector<std::string>>> applied;
};

} // namespace scriptwindowtest
