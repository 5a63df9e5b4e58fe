#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "toolkit/Application.h"
#include "toolkit/widget/Entry.h"
#include "toolkit/widget/Select.h"
#include "toolkit/image/RgbaImage.h"

namespace toolkit::test {

// Drives a running application as a user would, from its UI thread: runs
// frames, injects pointer, key and text input straight into a window's
// canvas, finds objects and reads a window's pixels back. Tests use it
// through TestDriver; the test control channel uses it on a program's own
// application.
class AppProbe {
public:
    explicit AppProbe(Application& app)
        : m_app(&app)
    {
    }
    virtual ~AppProbe() = default;

    Application& app() { return *m_app; }
    Driver& driver() { return m_app->driver(); }

    // Runs `n` loop turns, each with a frame, without waiting.
    void runFrames(int n = 1);
    // Runs frames until `done` holds; false after `maxFrames` without.
    bool runUntil(const std::function<bool()>& done, int maxFrames = 600);

    // Pointer input in canvas units.
    void tap(Window& w, Position p);
    void tap(const ObjectPtr& o);
    void tapSecondary(const ObjectPtr& o);
    void hover(Window& w, Position p);
    void drag(Window& w, Position from, Position to, int steps = 4);
    void scroll(Window& w, Position p, Position delta);
    // Keyboard input to the canvas (and its focused object).
    void pressKey(Window& w, KeyEvent key);
    // Committed text, as an input method delivers it: one character at a time.
    void typeText(Window& w, std::string_view utf8);

    // The first object (depth first, content before overlays) that is a T and
    // satisfies `pred`.
    template<class T>
    std::shared_ptr<T> find(Window& w, const std::function<bool(T&)>& pred = {})
    {
        std::shared_ptr<T> found;
        w.canvas().walk([&](const ObjectPtr& o, Position) {
            if (found)
                return;
            if (auto t = std::dynamic_pointer_cast<T>(o); t && (!pred || pred(*t)))
                found = t;
        });
        return found;
    }
    // A canvas Text or Label showing exactly `text`.
    ObjectPtr findByText(Window& w, std::string_view text);
    // The first shown widget whose caption is `caption`: a button, check,
    // label, rich text, or a select showing that value or placeholder. The
    // top overlay (an open dialog or pop-up) is searched first.
    ObjectPtr findByCaption(Window& w, std::string_view caption);
    template<class T>
    std::shared_ptr<T> findByCaption(Window& w, std::string_view caption)
    {
        return std::dynamic_pointer_cast<T>(findByCaption(w, caption));
    }
    // Taps the shown widget with that caption; false when there is none.
    bool tapCaption(Window& w, std::string_view caption);
    // Opens a select's menu and taps the option; false when it is not offered.
    bool pickOption(Select& select, std::string_view option);
    // Scrolls every scroll container around `o`, outermost first and each as
    // little as it takes, until `part` of it (its own coordinates; the whole
    // object when absent) is in view, as a user scrolls to what lies below
    // the fold. False when `o` is not in the window.
    bool reveal(Window& w, const ObjectPtr& o, std::optional<Rect> part = std::nullopt);
    // Scrolls the option `label` of a shown radio group into view and taps
    // it; false when no shown group offers it.
    bool tapRadioOption(Window& w, std::string_view label);
    // Focuses the entry with a tap and types committed text into it.
    void typeInto(Entry& entry, std::string_view utf8);
    // Presses a key with the entry (or any object) focused.
    void pressKeyOn(const ObjectPtr& o, KeyEvent key);

    // Whether the object and everything above it are visible.
    static bool isShowing(const CanvasObject& o);
    // Every text the window shows (content, then overlays): visible texts
    // inside the canvas and their clips (painted lines that say their text
    // through ShownText included), in reading order (top to bottom, left to
    // right).
    std::vector<std::string> shownTexts(Window& w);

    // Lays the window out, paints it and reads its pixels back (straight
    // alpha, top row first).
    RgbaImage capture(Window& w);
    core::Result<> capturePng(Window& w, const std::string& path);
    // What the X server holds for the window now: its native window's
    // pixels (alpha 255), what the screen shows of it where nothing covers
    // it. Unlike capture() it paints nothing. Empty without a native window.
    RgbaImage screenImage(Window& w);

private:
    Application* m_app;
};

} // namespace toolkit::test
