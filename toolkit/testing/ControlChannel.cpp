/*
 * Serves a test's newline-terminated JSON requests, read from an inherited socket, by driving the
 * user interface from the frame loop. Once a frame, serveFrame notes new buffer swaps, finishes a
 * pick left from the frame before, reads what has arrived without waiting, and handles complete
 * lines until none is left, a pick is pending or the channel is closed. Impl holds everything that
 * lives from one frame to the next: the descriptor, unread bytes, pending pick and swap histories.
 * Its closed flag is never reset, and stops both replies and further requests. Without
 * ST_TEST_CHANNEL, stubs take the place of all this and no channel is ever made.
 */
#include "toolkit/testing/ControlChannel.h"

#include "toolkit/Application.h"
#include "toolkit/MainThread.h"

#ifdef ST_TEST_CHANNEL

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <iterator>
#include <optional>
#include <string_view>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "internal/core/Strings.h"
#include "toolkit/testing/AppProbe.h"
#include "toolkit/testing/SwapHistory.h"
#include "toolkit/Driver.h"
#include "toolkit/Window.h"
#include "toolkit/widget/MenuList.h"

namespace toolkit::test {

namespace {

using Json = nlohmann::json;

// A request line longer than this is a broken peer, not a command.
constexpr std::size_t maxRequestBytes = 1 << 20;

Json failure(std::string message)
{
    return Json { { "ok", false }, { "error", std::move(message) } };
}

Json success()
{
    return Json { { "ok", true } };
}

// ---- recent_swaps_ms: when each window's buffers were swapped lately ----

// Milliseconds of the steady clock (CLOCK_MONOTONIC), which a test process
// reads the same way.
double steadyMs(core::TimePoint t)
{
    return std::chrono::duration<double, std::milli>(t.time_since_epoch()).count();
}

} // namespace

struct ControlChannel::Impl {
    // Owned once set: the destructor closes it. -1 means there is none.
    int fd = -1;
    // Set on hang-up, socket failure or an overlong request. The descriptor itself stays open
    // until the destructor runs.
    bool closed = false;
    // Bytes received but not yet handled. It may hold several requests, or end in the middle of
    // one whose rest comes in a later frame.
    std::string inbox;
    std::function<void()> onQuit;
    // A pick waits one frame between opening the menu and choosing, so the
    // menu is laid out; later requests wait behind it to keep their order.
    struct PendingPick {
        // Weak, because the control may be destroyed in the frame between opening the menu and
        // choosing; finishPick then reports that instead of keeping it alive.
        std::weak_ptr<Select> select;
        std::string option;
    };
    std::optional<PendingPick> pick;

    // ---- recent_swaps_ms ----
    // Each frame notes the windows' last swap since the frame before; the
    // driver paints a window at most once a frame, so none is missed.
    struct WatchedSwaps {
        std::weak_ptr<Window> window;
        // The newest swap already recorded; the default value means none yet.
        core::TimePoint last {};
        SwapHistory history;
    };
    std::vector<WatchedSwaps> swaps;

    void noteSwaps(Application& app)
    {
        // Entries of closed or destroyed windows are dropped first, so the list does not grow with
        // every window ever opened.
        std::erase_if(swaps, [](const WatchedSwaps& s) {
            auto w = s.window.lock();
            return !w || w->closed();
        });
        for (auto& w : app.driver().windows()) {
            if (w->closed())
                continue;
            // Matched by object, not by title, so two windows with the same title keep separate
            // histories.
            auto it = std::find_if(swaps.begin(), swaps.end(), [&](const WatchedSwaps& s) { return s.window.lock() == w; });
            if (it == swaps.end()) {
                swaps.push_back(WatchedSwaps { w });
                it = std::prev(swaps.end());
            }
            const core::TimePoint last = w->lastSwapTime();
            // A default time means the window has not swapped yet, and an unchanged one means it
            // has not swapped since the last look. If three frames see 100, 100 and 116, only 100
            // and 116 are recorded.
            if (last != core::TimePoint {} && last != it->last) {
                it->last = last;
                it->history.record(last);
            }
        }
    }

    // {"cmd":"recent_swaps_ms"[,"window":T][,"since_ms":S]}: every open window
    // (or the one titled T) with its latest swaps after S, oldest first.
    Json recentSwapsReply(Application& app, const Json& req)
    {
        std::optional<std::string> only;
        if (req.contains("window")) {
            if (!req["window"].is_string())
                return failure("window must be a title");
            only = req["window"].get<std::string>();
        }
        // The comparison below is strict, so a test can pass the last time it got and receive only
        // newer ones: with swaps at 100, 116 and 133, a since_ms of 116 gives just 133.
        double since = 0;
        if (req.contains("since_ms")) {
            if (!req["since_ms"].is_number())
                return failure("since_ms must be a number");
            since = req["since_ms"].get<double>();
        }
        Json list = Json::array();
        // This list was refreshed at the start of the frame by noteSwaps. A window that has not
        // swapped is still listed, with an empty swaps_ms.
        for (const auto& s : swaps) {
            auto w = s.window.lock();
            if (!w || (only && w->title() != *only))
                continue;
            Json times = Json::array();
            for (core::TimePoint t : s.history.recent())
                if (double ms = steadyMs(t); ms > since)
                    times.push_back(ms);
            list.push_back(Json { { "title", w->title() }, { "swaps_ms", std::move(times) } });
        }
        // An empty list is an error only when a title was asked for; without one it is a valid
        // answer.
        if (only && list.empty())
            return failure("no window \"" + *only + "\"");
        return Json { { "ok", true }, { "now_ms", steadyMs(app.driver().clock().now()) }, { "windows", std::move(list) } };
    }

    ~Impl()
    {
        if (fd >= 0)
            ::close(fd);
    }

    // Sends one whole line before returning. There is no MSG_DONTWAIT here, so on a blocking
    // socket a peer that does not read holds up the UI thread. A failed send is not reported to
    // the caller; it only sets closed.
    void reply(const Json& j)
    {
        if (closed)
            return;
        std::string line = j.dump() + "\n";
        std::string_view rest = line;
        while (!rest.empty()) {
            // MSG_NOSIGNAL turns a write to a hung-up peer into an error return; otherwise SIGPIPE
            // would by default end the program.
            ssize_t n = ::send(fd, rest.data(), rest.size(), MSG_NOSIGNAL);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                closed = true;
                return;
            }
            // send may take only part of the line: if 4096 of 5000 bytes went out, the loop goes
            // on with the remaining 904.
            rest.remove_prefix(std::size_t(n));
        }
    }

    // Reads what has arrived without waiting.
    void receive()
    {
        char buf[4096];
        while (!closed) {
            // The flag makes just this call non-blocking and leaves the socket's own mode alone,
            // so reply can still wait.
            ssize_t n = ::recv(fd, buf, sizeof buf, MSG_DONTWAIT);
            if (n > 0) {
                inbox.append(buf, std::size_t(n));
                // The limit is for a single unfinished line. Many complete requests may add up to
                // more, since a newline anywhere in the inbox lifts the check.
                if (inbox.size() > maxRequestBytes && inbox.find('\n') == std::string::npos) {
                    // The reply must come before closed is set, because reply sends nothing
                    // afterwards.
                    reply(failure("request too long"));
                    closed = true;
                }
                continue;
            }
            if (n < 0 && errno == EINTR)
                continue;
            // Nothing more has arrived for now: the normal way out, with the channel still open.
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
                return;
            // A result of 0 is the peer's hang-up. Complete lines still in the inbox are then not
            // handled, as serve checks closed before each one.
            closed = true; // hung up or failed
        }
    }

    // Returns null with `error` filled in when nothing fits. A title also finds a window that is
    // open but not visible, while the default takes visible ones only; in both cases the first
    // match wins.
    std::shared_ptr<Window> windowFor(Application& app, const Json& req, std::string& error)
    {
        auto windows = app.driver().windows();
        if (req.contains("window")) {
            if (!req["window"].is_string()) {
                error = "window must be a title";
                return nullptr;
            }
            const std::string title = req["window"].get<std::string>();
            for (auto& w : windows)
                if (!w->closed() && w->title() == title)
                    return w;
            error = "no window \"" + title + "\"";
            return nullptr;
        }
        for (auto& w : windows)
            if (!w->closed() && w->visible())
                return w;
        error = "no visible window";
        return nullptr;
    }

    // A missing key and a value that is not a string both give an empty string, so callers cannot
    // tell them apart from an empty value.
    static std::string stringField(const Json& req, const char* key)
    {
        auto it = req.find(key);
        return it != req.end() && it->is_string() ? it->get<std::string>() : std::string();
    }

    // Second half of "pick", run by serve a frame after handle tapped the drop-down. Each path
    // through it sends the one reply that handle left out.
    void finishPick(Application& app)
    {
        AppProbe probe(app);
        auto select = pick->select.lock();
        const std::string option = pick->option;
        // Cleared before any return. If it stayed set, serve would run this again every frame and
        // never reach the requests waiting behind it.
        pick.reset();
        if (!select) {
            reply(failure("the drop-down went away"));
            return;
        }
        auto menu = select->menuList();
        if (!menu) {
            reply(failure("the drop-down did not open"));
            return;
        }
        const auto& items = menu->items();
        auto it = std::find(items.begin(), items.end(), option);
        auto canvas = select->canvas();
        if (it == items.end() || !canvas || !canvas->window()) {
            // The menu is open at this point, so it is closed before failing; otherwise it would
            // still be up when the next request is served.
            select->closeMenu();
            reply(failure("no option \"" + option + "\""));
            return;
        }
        // The item's rectangle is relative to the menu, so the menu's absolute position is added
        // to reach the middle of the item. An item at (0, 40) of size 200 by 20 is tapped 100
        // right of and 50 below the menu's corner.
        Rect r = menu->itemRect(int(it - items.begin()));
        probe.tap(*canvas->window(), menu->absolutePosition() + Position { r.x + r.width / 2, r.y + r.height / 2 });
        reply(success());
    }

    // Reaching what lies below the fold of a scroll container: "reveal"
    // scrolls a control (by caption) or an entry (by placeholder) into view,
    // "choose" taps a radio option by its label, scrolled into view first,
    // "wheel" turns the mouse wheel over the middle of the window (where a
    // card lies). False for any other command.
    bool serveScrolled(AppProbe& probe, Window& w, const std::string& cmd, const Json& req)
    {
        if (cmd == "wheel") {
            auto steps = req.find("steps");
            // Negative steps are allowed, but a value written as 2.0 is refused because JSON
            // stores it as a float.
            if (steps == req.end() || !steps->is_number_integer()) {
                reply(failure("wheel needs whole steps"));
                return true;
            }
            // As the wheel arrives from the window system: 10 units a step,
            // a step down scrolling towards the end of the content.
            const Size s = w.canvas().size();
            // Three steps give -30, down the content, and -2 gives 20, back up.
            probe.scroll(w, { s.width / 2, s.height / 2 }, { 0, -10.f * float(steps->get<int>()) });
            reply(success());
            return true;
        }
        if (cmd == "reveal") {
            ObjectPtr target;
            std::string what;
            // When a request has both keys, placeholder wins and caption is ignored.
            if (req.contains("placeholder")) {
                const std::string placeholder = stringField(req, "placeholder");
                target = probe.find<Entry>(w, [&](Entry& e) { return e.placeholder() == placeholder && AppProbe::isShowing(e); });
                what = "no entry \"" + placeholder + "\"";
            } else {
                const std::string caption = stringField(req, "caption");
                target = probe.findByCaption(w, caption);
                what = "no control \"" + caption + "\"";
            }
            // Not finding the target and failing to scroll to it give the same error.
            reply(target && probe.reveal(w, target) ? success() : failure(what));
            return true;
        }
        if (cmd == "choose") {
            const std::string option = stringField(req, "option");
            reply(probe.tapRadioOption(w, option) ? success() : failure("no radio option \"" + option + "\""));
            return true;
        }
        // Nothing has been replied yet, so handle goes on to its own commands.
        return false;
    }

    // Handles one request; a pick leaves the rest for the next frame.
    void handle(Application& app, const std::string& line)
    {
        // With exceptions turned off, bad JSON comes back as a discarded value, which the next
        // check answers with an error instead of letting a throw reach the frame loop.
        Json req = Json::parse(line, nullptr, false);
        if (req.is_discarded() || !req.is_object() || !req.contains("cmd") || !req["cmd"].is_string()) {
            reply(failure("not a request: " + line));
            return;
        }
        const std::string cmd = req["cmd"].get<std::string>();
        AppProbe probe(app);
        // The commands down to "quit" come before windowFor, so they work even when no window is
        // visible.
        if (cmd == "windows") {
            Json list = Json::array();
            for (auto& w : app.driver().windows()) {
                if (w->closed())
                    continue;
                Json j { { "title", w->title() }, { "visible", w->visible() }, { "paints", w->paintCount() } };
                // Milliseconds of the steady clock (CLOCK_MONOTONIC), which a
                // test process reads the same way.
                auto ms = [](core::TimePoint t) {
                    return std::chrono::duration<double, std::milli>(t.time_since_epoch()).count();
                };
                // Before the first painted swap both keys are left out, so a test must check for
                // them. The same goes for the position and size when outerRect has no value.
                if (w->paintCount() > 0 && w->lastSwapTime() != core::TimePoint {}) {
                    j["first_swap_ms"] = ms(w->firstSwapTime());
                    j["last_swap_ms"] = ms(w->lastSwapTime());
                }
                if (auto r = w->outerRect()) {
                    j["x"] = r->x;
                    j["y"] = r->y;
                    j["width"] = r->width;
                    j["height"] = r->height;
                }
                list.push_back(std::move(j));
            }
            reply(Json { { "ok", true }, { "windows", std::move(list) } });
            return;
        }
        if (cmd == "recent_swaps_ms") {
            reply(recentSwapsReply(app, req));
            return;
        }
        if (cmd == "quit") {
            // Replied first, since the handler may end the program and the test would get no
            // answer.
            reply(success());
            if (onQuit)
                onQuit();
            else
                app.quit();
            return;
        }
        std::string error;
        // Every command from here on needs a window. Without a match its error is the reply, even
        // if the command is also unknown.
        auto w = windowFor(app, req, error);
        if (!w) {
            reply(failure(error));
            return;
        }
        if (serveScrolled(probe, *w, cmd, req))
            return;
        if (cmd == "texts") {
            reply(Json { { "ok", true }, { "texts", probe.shownTexts(*w) } });
        } else if (cmd == "tap") {
            const std::string caption = stringField(req, "caption");
            reply(probe.tapCaption(*w, caption) ? success() : failure("no control \"" + caption + "\""));
        } else if (cmd == "pick") {
            const std::string caption = stringField(req, "caption");
            auto select = probe.findByCaption<Select>(*w, caption);
            if (!select) {
                reply(failure("no drop-down \"" + caption + "\""));
                return;
            }
            // The tap only opens the menu. Setting `pick` ends serve's loop, and the reply follows
            // from finishPick in the next frame, where the option is looked up.
            probe.tap(select);
            pick = PendingPick { select, stringField(req, "option") };
        } else if (cmd == "type") {
            const std::string text = stringField(req, "text");
            if (req.contains("placeholder")) {
                const std::string placeholder = stringField(req, "placeholder");
                auto entry = probe.find<Entry>(*w, [&](Entry& e) { return e.placeholder() == placeholder && AppProbe::isShowing(e); });
                if (!entry) {
                    reply(failure("no entry \"" + placeholder + "\""));
                    return;
                }
                probe.typeInto(*entry, text);
            } else {
                probe.typeText(*w, text);
            }
            reply(success());
        } else if (cmd == "png") {
            const std::string path = stringField(req, "path");
            if (path.empty()) {
                reply(failure("png needs a path"));
                return;
            }
            auto r = probe.capturePng(*w, path);
            reply(r ? success() : failure(r.error().message()));
        } else {
            reply(failure("unknown command \"" + cmd + "\""));
        }
    }

    // The order matters: the old pick is answered before any later request is handled, so replies
    // go out in the order of the requests.
    void serve(Application& app)
    {
        if (pick) {
            finishPick(app);
        }
        receive();
        // A new pick stops the loop and leaves the remaining lines in the inbox for the next
        // frame.
        while (!pick && !closed) {
            auto nl = inbox.find('\n');
            if (nl == std::string::npos)
                break;
            std::string line = inbox.substr(0, nl);
            inbox.erase(0, nl + 1);
            // Lines ending in CR LF are accepted too. Blank lines are skipped without a reply.
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            if (!line.empty())
                handle(app, line);
        }
    }
};

bool ControlChannel::built() { return true; }

std::unique_ptr<ControlChannel> ControlChannel::openFromEnvironment(const core::Environment& env)
{
    if (!env.contains(controlChannelFdVariable))
        return nullptr;
    const std::string value = env.trimmed(controlChannelFdVariable);
    char* end = nullptr;
    errno = 0;
    long fd = std::strtol(value.c_str(), &end, 10);
    // The whole value must be a decimal number: "7" passes this check, "7x" does not. Numbers
    // below 3 are standard input, output and error, and the upper bound keeps the casts to int in
    // range.
    if (value.empty() || errno || *end || fd < 3 || fd > 1 << 20)
        return nullptr;
    // Checks that the number names an open descriptor and that it is a socket. On refusal it is
    // left open, as the channel does not own it yet.
    struct stat st {};
    if (::fstat(int(fd), &st) != 0 || !S_ISSOCK(st.st_mode))
        return nullptr;
    ::fcntl(int(fd), F_SETFD, FD_CLOEXEC);
    // From here the Impl owns the descriptor and closes it when the channel is destroyed.
    auto impl = std::make_unique<Impl>();
    impl->fd = int(fd);
    // The constructor is private, so std::make_unique could not call it.
    return std::unique_ptr<ControlChannel>(new ControlChannel(std::move(impl)));
}

void ControlChannel::serveFrame(Application& app)
{
    TOOLKIT_ASSERT_MAIN_THREAD();
    if (m_impl->closed)
        return;
    // Comes before serve, so a recent_swaps_ms request in this frame sees the swaps up to now.
    m_impl->noteSwaps(app);
    m_impl->serve(app);
}

bool ControlChannel::closed() const { return m_impl->closed; }

void ControlChannel::setQuitHandler(std::function<void()> fn) { m_impl->onQuit = std::move(fn); }

} // namespace toolkit::test

#else // without the option: no socket code at all

namespace toolkit::test {

// Empty but complete: the destructor shared by both builds has to delete an Impl through the
// unique_ptr.
struct ControlChannel::Impl { };

bool ControlChannel::built() { return false; }
std::unique_ptr<ControlChannel> ControlChannel::openFromEnvironment(const core::Environment&) { return nullptr; }
// Keeps the thread check, so a call from the wrong thread is caught in this build as well.
void ControlChannel::serveFrame(Application&) { TOOLKIT_ASSERT_MAIN_THREAD(); }
bool ControlChannel::closed() const { return true; }
void ControlChannel::setQuitHandler(std::function<void()>) { }

} // namespace toolkit::test

#endif

namespace toolkit::test {

ControlChannel::ControlChannel(std::unique_ptr<Impl> impl)
    : m_impl(std::move(impl))
{
}

// Defaulted here and not in the header, where Impl is only declared and the unique_ptr could not
// delete it.
ControlChannel::~ControlChannel() = default;

} // namespace toolkit::test
