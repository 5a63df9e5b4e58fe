// The subtitle windows under a window manager: the after-login restore shows
// them and the watchdog checks each with its lines; the manager's close
// button on the speaker window hides every subtitle window.
#include <gtest/gtest.h>

#include "internal/core/ThreadContext.h"

#include <cstdlib>
#include <filesystem>
#include <thread>

#include "internal/platform/ChildProcess.h"
#include "internal/ui/display/ProjectionSwitches.h"
#include "internal/ui/overlay/FontFolders.h"
#include "internal/ui/overlay/OverlayTextEngine.h"
#include "internal/ui/runtime/WindowOpQueue.h"
#include "internal/ui/windows/X11WindowControl.h"
#include "tests/ui/display/DisplayFakes.h"
#include "toolkit/Window.h"
#include "toolkit/testing/TestDriver.h"
#include "tests/ui/display/DisplayTestFont.h"

#include <GLFW/glfw3.h>

// After the toolkit: Xlib's macros clash with its names.
#include <X11/Xlib.h>

extern "C" {
// Declared by hand with C linkage, so the names match GLFW's own exported functions without its
// native-access header.
Display* glfwGetX11Display(void);
::Window glfwGetX11Window(GLFWwindow* window);
}

using namespace ui;
using namespace std::chrono_literals;
using toolkit::test::TestDriver;

namespace {


// Asks the window manager to close the window, as its close button does.
void sendDeleteWindow(toolkit::Window& w)
{
    Display* d = glfwGetX11Display();
    // The braces zero the whole event, so the data slots not filled below go out as zeros.
    XEvent ev {};
    ev.xclient.type = ClientMessage;
    ev.xclient.window = glfwGetX11Window(w.nativeHandle());
    ev.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
    // Format 32 makes the receiver read the data as longs, which is why the atom and the time go
    // into data.l even where a long is 64 bits wide.
    ev.xclient.format = 32;
    ev.xclient.data.l[0] = static_cast<long>(XInternAtom(d, "WM_DELETE_WINDOW", False));
    ev.xclient.data.l[1] = CurrentTime;
    // With an empty event mask the X server delivers the event to the client that created the
    // window, here this same process. It then arrives through the ordinary event loop, as a real
    // close request would.
    XSendEvent(d, ev.xclient.window, False, NoEventMask, &ev);
    // XSendEvent only buffers the request; the flush sends it but waits for no reply, so the
    // caller has to keep running frames until the effect shows.
    XFlush(d);
}

} // namespace

TEST(SubtitleWindowsWm, AfterLoginRestoreIsWatchedAndTheCloseButtonHidesAll)
{
    TOOLKIT_REQUIRE_WM_DISPLAY();
    // The skip comes before the driver is fetched and before any window is built.
    if (!std::filesystem::exists(kFont))
        GTEST_SKIP() << "Noto fonts are not installed (run scripts/setup)";
    TestDriver& driver = TestDriver::instance();

    // The parts below are joined by raw pointers and references to these locals. Locals die in
    // reverse order, so each must be declared before the object that points at it; the windows
    // come after their backend, stores and fakes.
    X11WindowControl backend(driver.driver(), platform::defaultLauncher());
    windowctl::WindowCtl ctl(backend);
    // Nothing in the test advances this clock, so the stream's time stands still, while the
    // watchdog and the cue store run on real time.
    core::ManualClock displayClock;
    core::SteadyClock steady;
    UITaskQueue queue;
    auto cues = NewProjCueStore(200, steady);
    FixedSpeaker speaker;
    speaker.language = "中文";
    HideRules hide(&speaker, nullptr);
    FakeGeometry geometry;
    FakeStyles styles;
    styles.base.fontPath = kFont;
    styles.base.backgroundColor = { 0, 0, 0, 255 };
    FakeSingleWindow single;
    core::MemoryPreferenceStore prefs;
    // Seeded as visible before the windows and switches get the store; the last checks expect the
    // close button to have turned it to false.
    prefs.SetBool("ui.proj_window_visible", true);
    std::unique_ptr<WindowOpPort> ops = windowOpPortFor(newWindowOpQueue());
    OverlayTextEngine overlay { driver.app().fonts(), defaultFontFolderRoots(), core::Clock::steady() };
    OverlayStreamTextEngine engine { overlay };
    ToolkitStreamFrames frames { driver.driver() };
    WindowDiagLabels labels;
    WindowVisibilityTracker tracker;

    // The restore runs on another thread and its checks can report from there, so both the writer
    // and the reader of the lines take this mutex.
    std::mutex mu;
    std::vector<std::string> lines;
    struct Diag final : WindowDiagPort {
        std::mutex& mu;
        std::vector<std::string>& lines;
        WindowDiagLabels& labels;
        Diag(std::mutex& m, std::vector<std::string>& l, WindowDiagLabels& n)
            : mu(m)
            , lines(l)
            , labels(n)
        {
        }
        void diag(const std::string& line) override
        {
            std::lock_guard lk(mu);
            lines.push_back(line);
        }
        // The same label table is handed to the windows, so a recorded line carries the names they
        // registered, such as "translation:英语".
        std::string label(WindowId w) const override { return labels.of(w); }
    } diag(mu, lines, labels);
    WatchdogParts watch;
    watch.ctl = &ctl;
    watch.clock = &steady;
    watch.tracker = &tracker;
    watch.diag = &diag;

    AudienceDisplayParts rd;
    rd.queue = &queue;
    rd.store = cues;
    rd.speaker = &speaker;
    rd.clock = &steady;
    AudienceDisplayRoad road(std::move(rd));

    SubtitleWindowsParts d;
    d.app = &driver.app();
    d.queue = &queue;
    d.stream = SourceStreamParts { &displayClock, &frames, &engine, {} };
    d.ctl = &ctl;
    d.clock = &steady;
    d.windowOps = ops.get();
    d.road = &road;
    d.hide = &hide;
    d.speaker = &speaker;
    // One target language, so one language window is expected beside the speaker's. The fake keeps
    // only a pointer to this list, which must outlive the windows.
    const std::vector<std::string> targets { "英语" };
    FakeLive live;
    live.targetList = &targets;
    d.live = &live;
    d.geometry = &geometry;
    d.styles = &styles;
    d.single = &single;
    d.tracker = &tracker;
    d.labels = &labels;
    // Joins the windows to the watchdog: a check they ask for runs at once on the calling thread,
    // and its lines end up in the list above. It holds the parts by reference, not as a copy.
    struct Host final : SubtitleWindowsHostPort {
        const WatchdogParts& watch;
        explicit Host(const WatchdogParts& w)
            : watch(w)
        {
        }
        void checkVisibility(const std::string& reason, const std::vector<VisibilityTarget>& targets) override
        {
            checkWindowVisibility(watch, reason, targets);
        }
    } host(watch);
    d.host = &host;
    d.prefs = &prefs;
    SubtitleWindows windows(std::move(d));
    // The road and the windows need each other: the windows take the road when built, and the road
    // learns of them only here, before the first window is created.
    road.setTargets(&windows);
    windows.createSpeakerWindow();

    ProjectionSwitchesParts sd;
    sd.windows = &windows;
    sd.hide = &hide;
    sd.single = &single;
    sd.windowOps = ops.get();
    sd.prefs = &prefs;
    ProjectionSwitches switches(std::move(sd));

    // The login runs on its own task; the UI thread keeps drawing.
    std::atomic<bool> done { false };
    // The flag is set last, so seeing it true means the restore has returned.
    std::jthread login(core::withThreadContext([&] {
        switches.restoreProjectionAfterLogin();
        done = true;
    }));
    const auto guard = std::chrono::steady_clock::now() + 60s;
    while (!done && std::chrono::steady_clock::now() < guard) {
        // Running frames here lets work that the restore leaves to the UI thread get done; a plain
        // join would stop the drawing.
        driver.runFrames(1);
        std::this_thread::sleep_for(2ms);
    }
    ASSERT_TRUE(done) << "hang guard";
    login.join();

    auto speakerWin = windows.speakerToolkitWindow();
    auto english = windows.languageWindow("英语");
    ASSERT_TRUE(speakerWin && english);
    EXPECT_TRUE(speakerWin->visible());
    EXPECT_TRUE(english->visible());
    {
        std::lock_guard lk(mu);
        for (const char* label : { "speaker", "translation:英语" }) {
            // Gives, for instance, window_visibility window="speaker" reason="after_login". Only
            // the start of a line has to match, and the first such line is the one judged.
            const std::string head = std::string("window_visibility window=\"") + label + "\" reason=\"after_login\"";
            auto it = std::find_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.starts_with(head); });
            // An assertion rather than an expectation, because the next line dereferences the
            // iterator.
            ASSERT_NE(it, lines.end()) << label;
            EXPECT_NE(it->find("visible=true"), std::string::npos) << *it;
        }
    }

    // The manager's close button: everything hidden, nothing destroyed.
    sendDeleteWindow(*speakerWin);
    // The message goes round the X server: a count of frames, which take no
    // time when nothing paints, is no guard for a busy server.
    const auto hidden = [&] { return !english->visible() && !speakerWin->visible(); };
    const auto closeGuard = std::chrono::steady_clock::now() + 60s;
    while (!hidden() && std::chrono::steady_clock::now() < closeGuard) {
        driver.runFrames(1);
        std::this_thread::sleep_for(1ms);
    }
    EXPECT_TRUE(hidden()) << "hang guard";
    EXPECT_FALSE(windows.projectionVisible());
    // The fallback is true, so a missing key fails as well: the hidden state must really have been
    // stored.
    EXPECT_FALSE(prefs.BoolWithFallback("ui.proj_window_visible", true));
    EXPECT_FALSE(speakerWin->closed());

    // Hiding left both windows open, so the test closes them itself and runs one more frame while
    // the objects behind them still exist.
    for (auto w : { speakerWin, english })
        w->close();
    driver.runFrames(1);
}
