#pragma once

#include <functional>
#include <memory>
#include <mutex>

#include "toolkit/Window.h"

namespace ui {

// Removes a window's close handler, then closes it.
template<class W>
void closeTrackedWindow(W& window)
{
    window.setCloseIntercept(nullptr);
    window.close();
}

// One per settings button: a tap opens the button's settings window next to
// the parent window, the next tap closes it, and the button never opens a
// second copy. Closing the window itself makes the manager forget it.
//
// W is a window type with show(), close() and setCloseIntercept(fn)
// (toolkit::Window; tests use a fake). Everything runs on the UI thread; the
// lock still guards the manager because the close handler may run while a
// toggle is in progress.
template<class W>
class BasicToggleWindowManager {
public:
    using Create = std::function<std::shared_ptr<W>()>;
    // Places a newly shown window next to the parent.
    using Place = std::function<void(W& parent, W& child)>;

    BasicToggleWindowManager(std::shared_ptr<W> parent, Place place)
        : m_state(std::make_shared<State>())
    {
        m_state->parent = parent;
        m_state->place = std::move(place);
    }

    // Opens a window made by `create` (which runs under the lock and must not
    // toggle this manager), or closes the one that is open.
    void Toggle(const Create& create)
    {
        auto st = m_state;
        std::unique_lock lk(st->mu);
        if (st->win && st->shown) {
            auto w = std::move(st->win);
            st->shown = false;
            closeTrackedWindow(*w);
            return;
        }
        if (st->win) {
            auto w = std::move(st->win);
            closeTrackedWindow(*w);
        }
        std::shared_ptr<W> w = create ? create() : nullptr;
        if (!w)
            return;
        st->win = w;
        st->shown = true;
        std::weak_ptr<State> weakState = st;
        std::weak_ptr<W> weakWin = w;
        w->setCloseIntercept([weakState, weakWin] {
            auto win = weakWin.lock();
            if (!win)
                return;
            if (auto s = weakState.lock()) {
                std::lock_guard g(s->mu);
                if (s->win == win) {
                    s->win.reset();
                    s->shown = false;
                }
            }
            closeTrackedWindow(*win);
        });
        w->show();
        if (auto parent = st->parent.lock(); parent && st->place)
            st->place(*parent, *w);
    }

    // Closes the window that is open, if any: its owner calls it before it
    // goes, so no window outlives what its widgets and handlers use.
    void closeWindow()
    {
        std::shared_ptr<W> w;
        {
            std::lock_guard g(m_state->mu);
            w = std::move(m_state->win);
            m_state->shown = false;
        }
        if (w)
            closeTrackedWindow(*w);
    }

    // The window that is open, if any.
    std::shared_ptr<W> window() const
    {
        std::lock_guard g(m_state->mu);
        return m_state->win;
    }
    bool shown() const
    {
        std::lock_guard g(m_state->mu);
        return m_state->win && m_state->shown;
    }

private:
    struct State {
        std::mutex mu;
        std::shared_ptr<W> win;
        bool shown = false;
        std::weak_ptr<W> parent;
        Place place;
    };
    // Shared with the close handlers, which may outlive the manager.
    std::shared_ptr<State> m_state;
};

// The shell's managers work on toolkit windows. Without a placement function
// a new window is centred over the parent (or on the screen while the
// parent has no native window yet).
class ToggleWindowManager : public BasicToggleWindowManager<toolkit::Window> {
public:
    explicit ToggleWindowManager(std::shared_ptr<toolkit::Window> parent, Place place = centerOverParent)
        : BasicToggleWindowManager(std::move(parent), std::move(place))
    {
    }
    static void centerOverParent(toolkit::Window& parent, toolkit::Window& child);
};

} // namespace ui
