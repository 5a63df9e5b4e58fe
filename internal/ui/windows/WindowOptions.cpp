/*
 * Applies top-most, opacity, colour key and border settings to the native subtitle and background
 * image windows. The plain apply functions make one pass and pass over windows that are not ready;
 * those ending in Later hand such a step to a task, through later and retryWindowSetup, which
 * repeats it until the window is ready. retryUntilWindowReady instead posts its work to the UI
 * thread and waits for an answer. The top-most flag and the opacity are read at each pass, so a
 * task still retrying picks up the newest values.
 */
#include "internal/ui/windows/WindowOptions.h"

#include <cmath>
#include <condition_variable>
#include <optional>

#include "internal/core/Format.h"
#include "internal/core/Required.h"

namespace ui {

using namespace std::chrono_literals;

namespace {

constexpr auto kSetupWait = 30s;
constexpr auto kAnswerWait = 2s;
constexpr auto kPulse = 150ms;
constexpr auto kRefreshThrottle = 15s;

// Errors other than not-ready, joined one per line in call order.
struct Joined {
    std::vector<std::string> texts;
    // Dropping not-ready errors makes a pass over a window without its native side report success.
    // The retry loops therefore rely on ready(w), not on an error, to try again.
    void add(core::Result<> r)
    {
        if (auto rest = ignoreWindowNotReady(std::move(r)); !rest)
            texts.push_back(rest.error().message());
    }
    core::Result<> result() const
    {
        if (texts.empty())
            return {};
        std::string all;
        for (auto& t : texts)
            all += (all.empty() ? "" : "\n") + t;
        return core::fail(all);
    }
};

std::string errText(const core::Error& e) { return e.ok() ? "<nil>" : e.message(); }

} // namespace

WindowOptions::WindowOptions(WindowOptionsParts parts, bool topMost, float opacity)
    : m_parts(std::move(parts))
    , m_topMost(topMost)
    , m_opacity(opacity)
{
    core::required(m_parts.port, "WindowOptions: its port");
}

// The task bodies capture this, so they are told to stop before the members they use go away.
WindowOptions::~WindowOptions() { m_tasks.stopAll(); }

void WindowOptions::setOpacity(float opacity)
{
    ST_ASSERT_ON_THREAD(m_uiThread, "WindowOptions::setOpacity");
    // Just stores the value; the background image window takes it on the next pass of its options.
    m_opacity.store(opacity);
}

core::Result<> WindowOptions::applySubtitleWindowOptions(WindowId w)
{
    if (!w)
        return {};
    auto& ctl = *m_parts.ctl;
    Joined j;
    j.add(ctl.SetAlwaysOnTop(w, topMost()));
    // Read once, so the opacity and the colour key follow the same answer. A transparent overlay
    // keeps its opacity as it is and gets the key; otherwise the opacity becomes 1 and the key is
    // switched off.
    bool transparent = overlayTransparent();
    if (!transparent)
        j.add(ctl.SetOpacity(w, 1));
    j.add(ctl.SetColorKey(w, kColourKey, transparent));
    return j.result();
}

core::Result<> WindowOptions::applyBackgroundImageWindowOptions(WindowId w)
{
    if (!w)
        return {};
    auto& ctl = *m_parts.ctl;
    Joined j;
    j.add(ctl.SetNoActivate(w, true));
    j.add(ctl.SetAlwaysOnTop(w, topMost()));
    j.add(ctl.SetColorKey(w, kColourKey, false));
    j.add(ctl.SetOpacity(w, opacity()));
    // Comes last, so that the move to the back follows the stacking change made by SetAlwaysOnTop.
    j.add(ctl.SendToBack(w));
    return j.result();
}

core::Result<> WindowOptions::applyWindowOptions(WindowId w)
{
    // The null check keeps a null id from matching an absent background image window; it goes to
    // the subtitle path, which returns success for null.
    if (w && w == m_parts.windows->backgroundImageWindow())
        return applyBackgroundImageWindowOptions(w);
    return applySubtitleWindowOptions(w);
}

core::Result<> WindowOptions::applyAllWindowOptions()
{
    // The first failure other than not-ready ends the pass and leaves the remaining windows
    // untouched. The background image window comes last, so it is sent to the back after the
    // others have been restacked.
    TRY(applyWindowOptions(m_parts.windows->speakerWindow()));
    for (auto w : m_parts.windows->languageWindows())
        TRY(applyWindowOptions(w));
    return applyWindowOptions(m_parts.windows->backgroundImageWindow());
}

void WindowOptions::applyWhenWindowReady(
    WindowId w, const std::function<void()>& apply, core::Duration wait, std::stop_token stop)
{
    retryApplyUntilReady([&] { return ready(w); }, apply, wait, *m_parts.clock, std::move(stop));
}

void WindowOptions::retryWindowSetup(WindowId w, const std::string& stepName,
    const std::function<core::Result<>()>& step, std::stop_token stop)
{
    if (!w)
        return;
    auto& clock = *m_parts.clock;
    auto start = clock.now();
    int attempts = 0;
    auto out = retryApplyUntilSucceeded([&] { return ready(w); },
        [&] {
            ++attempts;
            return step();
        },
        kSetupWait, clock, stop);
    // A stop writes neither line, because a try cut short says nothing about the window.
    if (stop.stop_requested())
        return;
    if (!out.ok()) {
        diag(core::sprintf("window_setup_failed step=%q window=%q ready=%t err=%v", stepName, label(w), out.ready,
            errText(out.err)));
        return;
    }
    // Success on the first try stays silent; just a window that needed a second one is worth a
    // line.
    if (attempts >= 2) {
        auto elapsed = std::chrono::round<std::chrono::milliseconds>(clock.now() - start);
        diag(core::sprintf("window_setup_recovered step=%q window=%q attempts=%d elapsed=%s", stepName, label(w),
            attempts, core::Duration(elapsed)));
    }
}

void WindowOptions::retryUntilWindowReady(WindowId w, std::function<void()> apply, core::Duration wait, std::stop_token stop)
{
    auto& clock = *m_parts.clock;
    auto start = clock.now();
    auto deadline = start + wait;
    core::Duration pause = 20ms;
    int attempts = 0;
    // Shared with every posted job, since one may still run after this function has given up and
    // returned.
    auto shared = std::make_shared<std::function<void()>>(std::move(apply));
    for (;;) {
        // One answer place per try: a late answer of an earlier try lands in
        // its own and is ignored.
        struct Answer {
            std::mutex mu;
            std::condition_variable cv;
            std::optional<bool> ready;
        };
        auto answer = std::make_shared<Answer>();
        // The answer wait starts with the post and runs on the clock: a
        // manual clock moves it in tests.
        auto until = clock.now() + kAnswerWait;
        m_parts.port->enqueueUI("retry_until_window_ready", [this, w, shared, answer] {
            // Readiness is read before apply runs, so a true answer means apply met a ready
            // window. A false one leads to another post, so apply must bear being run several
            // times.
            bool r = ready(w);
            (*shared)();
            std::lock_guard lk(answer->mu);
            answer->ready = r;
            answer->cv.notify_all();
        });
        ++attempts;
        std::optional<bool> got;
        {
            for (;;) {
                {
                    std::unique_lock lk(answer->mu);
                    // Waits in slices of 5 ms to look at the clock and the stop request in
                    // between; one long wait would follow real time and notice neither.
                    if (answer->cv.wait_for(lk, 5ms, [&] { return answer->ready.has_value(); })) {
                        got = answer->ready;
                        break;
                    }
                }
                if (clock.now() >= until || stop.stop_requested())
                    break;
            }
        }
        if (stop.stop_requested())
            return;
        if (got && *got) {
            if (attempts >= 2) {
                auto elapsed = std::chrono::round<std::chrono::milliseconds>(clock.now() - start);
                diag(core::sprintf("window_bounds_restored window=%q attempts=%d elapsed=%s", label(w), attempts,
                    core::Duration(elapsed)));
            }
            return;
        }
        // No answer within 2 s is treated like a window that is not ready. The deadline is checked
        // after a try, so at least one job is posted, and the end can come later than `wait` by a
        // pause and an answer wait.
        if (clock.now() > deadline) {
            diag(core::sprintf("window_bounds_restore_timeout window=%q attempts=%d wait=%s（窗口始终未就绪，尺寸/位置未还原）",
                label(w), attempts, wait));
            return;
        }
        if (!clock.sleepFor(pause, stop) || stop.stop_requested())
            return;
        pause = std::min<core::Duration>(pause * 2, 500ms);
    }
}

void WindowOptions::retrySingleWindowLayout(WindowId w, const std::function<bool()>& layout)
{
    if (!w || !layout)
        return;
    // Runs on the calling thread and can hold it for about 30 s. A false from layout is turned
    // into an error so that the loop tries again even when the window is ready.
    retryWindowSetup(w, "single_window_layout", [&]() -> core::Result<> {
        if (layout())
            return {};
        return core::fail("single window native handle not ready yet");
    });
}

void WindowOptions::later(WindowId w, std::string task, std::string step, std::function<core::Result<>()> fn,
    std::function<void()> after)
{
    if (!w)
        return;
    m_tasks.start(std::move(task), [this, w, step = std::move(step), fn = std::move(fn), after = std::move(after)](
                                       std::stop_token stop) {
        retryWindowSetup(w, step, fn, stop);
        if (stop.stop_requested())
            return;
        // Follows a timeout as well as a success, but not a stop. refreshWindowOptions relies on
        // this to clear its pending mark when the setup has failed.
        if (after)
            after();
    });
}

void WindowOptions::applyWindowOptionsLater(WindowId w)
{
    later(w, "apply_window_options_later", "window_options", [this, w] { return applyWindowOptions(w); });
}

void WindowOptions::applyBorderlessLater(WindowId w)
{
    later(w, "apply_borderless_later", "borderless", [this, w]() -> core::Result<> {
        // Not-ready counts as done here, and the ready(w) check in the retry brings the step round
        // again. Any other error returns before the resize limit is set.
        TRY(ignoreWindowNotReady(m_parts.ctl->SetBorderless(w, true)));
        if (subtitleWindowHeightLookup(w).second)
            return ignoreWindowNotReady(m_parts.ctl->SetResizeWidthOnly(w, true));
        return {};
    });
}

void WindowOptions::applyColorKeyLater(WindowId w, windowctl::Colour c, bool on)
{
    later(w, "apply_color_key_later", "single_window_color_key",
        [this, w, c, on] { return ignoreWindowNotReady(m_parts.ctl->SetColorKey(w, c, on)); });
}

void WindowOptions::setManualChangeCallbackLater(WindowId w, std::function<void()> fn)
{
    if (!fn)
        return;
    later(w, "apply_manual_change_callback_later", "manual_change_callback",
        [this, w, fn] { return ignoreWindowNotReady(m_parts.ctl->SetManualChangeCallback(w, fn)); });
}

void WindowOptions::pulseWindowToFrontLater(WindowId w)
{
    if (!w || w == m_parts.windows->backgroundImageWindow())
        return;
    m_tasks.start("pulse_window_to_front_later", [this, w](std::stop_token stop) {
        applyWhenWindowReady(w, [] { }, kSetupWait, stop);
        // The wait does not tell whether it timed out, so readiness is asked again. With top-most
        // on, the window needs no pulse.
        if (stop.stop_requested() || !ready(w) || topMost())
            return;
        (void)m_parts.ctl->SetAlwaysOnTop(w, true);
        // The flag is read again after the 150 ms, so a toggle made during the pulse is kept
        // rather than undone.
        if (!m_parts.clock->sleepFor(kPulse, stop))
            return;
        (void)m_parts.ctl->SetAlwaysOnTop(w, topMost());
    });
}

void WindowOptions::refreshWindowOptions(WindowId w)
{
    if (!w)
        return;
    {
        std::lock_guard lk(m_refreshMu);
        auto now = m_parts.clock->now();
        // Drops a request while an earlier one for the same window is still being worked on,
        // however long that takes.
        if (m_pending[w])
            return;
        if (auto it = m_lastRefresh.find(w); it != m_lastRefresh.end() && now - it->second < kRefreshThrottle)
            return;
        m_pending[w] = true;
        // The throttle counts from the start of the last accepted refresh: after one at 0 s, a
        // request at 14 s is dropped and one at 15 s passes, if nothing is pending.
        m_lastRefresh[w] = now;
    }
    // Started outside the locked block, because the closing step takes m_refreshMu itself.
    later(w, "refresh_window_options", "window_options_refresh", [this, w] { return applyWindowOptions(w); },
        [this, w] {
            std::lock_guard lk(m_refreshMu);
            m_pending[w] = false;
        });
}

void WindowOptions::toggleWindowTopMost(TopMostPort& port)
{
    ST_ASSERT_ON_THREAD(m_uiThread, "WindowOptions::toggleWindowTopMost");
    bool next = !topMost();
    // Stored before the pass because the apply functions read the flag through topMost(). On
    // failure the old value is put back, and neither the preference nor the button is touched.
    m_topMost.store(next);
    if (auto r = applyAllWindowOptions(); !r) {
        m_topMost.store(!next);
        port.setStatus("状态：窗口置顶切换失败 - " + r.error().message());
        return;
    }
    port.applySingleWindow();
    port.savePreference(next);
    port.refreshButton();
    if (next) {
        port.setStatus("状态：窗口置顶已开启");
        return;
    }
    port.raiseControlWindow();
    port.setStatus("状态：窗口置顶已关闭");
}

int WindowOptions::scaledPixels(float size) const
{
    float s = m_parts.port->controlScale();
    // Written as a negation so that a NaN scale also becomes 1. A size of 33 at scale 1.5 is 49.5
    // and gives 50.
    if (!(s > 0))
        s = 1;
    return int(std::ceil(s * size));
}

std::pair<float, bool> WindowOptions::subtitleWindowHeightLookup(WindowId w) const
{
    if (!w)
        return { 0, false };
    return m_parts.port->subtitleWindowHeight(w);
}

} // namespace ui
