/*
 * Checks the toggle logic without a display, by giving BasicToggleWindowManager a fake window type
 * that writes its operations to a log. Fixture wires a parent, a placing callback and a create
 * function to that one log, so a test can compare the exact order of show, place and close.
 * Closing is tried from both sides: through the manager, and through userClose, which goes by way
 * of the handler the manager installed.
 */
#include <gtest/gtest.h>

#include "internal/ui/look/ToggleWindowManager.h"

using namespace ui;

namespace {

// The window operations the manager uses, recorded.
struct FakeWindow {
    explicit FakeWindow(std::string n, std::vector<std::string>* log)
        : name(std::move(n))
        , log(log)
    {
    }
    void show()
    {
        shown = true;
        log->push_back("show " + name);
    }
    void close()
    {
        closed = true;
        shown = false;
        log->push_back("close " + name);
    }
    // close() neither runs nor clears the handler, so an empty intercept after closing shows that
    // the manager took it off.
    void setCloseIntercept(std::function<void()> fn) { intercept = std::move(fn); }
    // The user's close button.
    void userClose()
    {
        if (intercept) {
            // The handler replaces intercept while it runs. Calling a copy keeps the running
            // function alive until it returns.
            auto fn = intercept;
            fn();
        } else {
            close();
        }
    }
    std::string name;
    std::vector<std::string>* log;
    bool shown = false, closed = false;
    std::function<void()> intercept;
};

// The log is declared first because the parent and the callbacks write to it. Windows are named
// w1, w2 and so on, so a log entry tells which one it concerns.
struct Fixture {
    std::vector<std::string> log;
    std::shared_ptr<FakeWindow> parent = std::make_shared<FakeWindow>("main", &log);
    BasicToggleWindowManager<FakeWindow> mgr { parent,
        [this](FakeWindow& p, FakeWindow& c) { log.push_back("place " + c.name + " near " + p.name); } };
    int made = 0;
    std::shared_ptr<FakeWindow> last;
    BasicToggleWindowManager<FakeWindow>::Create create = [this] {
        last = std::make_shared<FakeWindow>("w" + std::to_string(++made), &log);
        return last;
    };
};

} // namespace

TEST(ToggleWindowManager, TapOpensSecondTapClosesThirdOpensAFreshWindow)
{
    Fixture f;
    f.mgr.Toggle(f.create);
    EXPECT_TRUE(f.mgr.shown());
    f.mgr.Toggle(f.create);
    EXPECT_FALSE(f.mgr.shown());
    EXPECT_EQ(f.mgr.window(), nullptr);
    f.mgr.Toggle(f.create);
    // A window is shown before it is placed, and the second toggle closes w1 without calling
    // create.
    EXPECT_EQ(f.log, (std::vector<std::string> { "show w1", "place w1 near main", "close w1", "show w2",
                         "place w2 near main" }));
    EXPECT_EQ(f.made, 2) << "never a second copy while one is open";
}

TEST(ToggleWindowManager, ClosingTheWindowItselfIsForgotten)
{
    Fixture f;
    f.mgr.Toggle(f.create);
    auto first = f.last;
    first->userClose();
    EXPECT_TRUE(first->closed);
    EXPECT_FALSE(first->intercept) << "the handler removes itself before closing";
    EXPECT_FALSE(f.mgr.shown());
    f.mgr.Toggle(f.create);
    EXPECT_EQ(f.made, 2) << "the next tap opens a fresh window";
    EXPECT_TRUE(f.last->shown);
}

TEST(ToggleWindowManager, CreateReturningNoneTracksNothing)
{
    Fixture f;
    // A null window must be neither shown nor placed, hence the empty log below.
    BasicToggleWindowManager<FakeWindow>::Create none = [] { return nullptr; };
    f.mgr.Toggle(none);
    EXPECT_EQ(f.mgr.window(), nullptr);
    EXPECT_TRUE(f.log.empty());
    f.mgr.Toggle(f.create);
    EXPECT_TRUE(f.mgr.shown()) << "the next tap calls create again";
    EXPECT_EQ(f.made, 1);
}

TEST(ToggleWindowManager, CloseHandlersOutliveTheManager)
{
    std::vector<std::string> log;
    auto parent = std::make_shared<FakeWindow>("main", &log);
    std::shared_ptr<FakeWindow> win;
    {
        // The placing callback is empty here. Calling an empty std::function throws, so the
        // manager has to test it first.
        BasicToggleWindowManager<FakeWindow> mgr(parent, {});
        mgr.Toggle([&] { return win = std::make_shared<FakeWindow>("w", &log); });
    }
    // The manager is already destroyed while win keeps the window alive, so the handler must close
    // the window without reaching into the manager.
    win->userClose();
    EXPECT_TRUE(win->closed);
}

TEST(ToggleWindowManager, CloseWindowClosesTheOpenOneWithoutItsHandler)
{
    Fixture f;
    f.mgr.closeWindow(); // nothing open: nothing happens
    EXPECT_EQ(f.made, 0);
    f.mgr.Toggle(f.create);
    auto win = f.last;
    f.mgr.closeWindow();
    EXPECT_TRUE(win->closed);
    EXPECT_FALSE(win->intercept) << "its close handler was taken off first";
    EXPECT_FALSE(f.mgr.shown());
    f.mgr.Toggle(f.create);
    EXPECT_EQ(f.made, 2) << "the next tap opens a fresh one";
}
