#pragma once

// A model of windows whose size changes between frames: each part a window
// presents is cut from a frame drawn for the size its drawable has, so no
// present is refused by the X server (nor logged as refused), the process
// lives on, and once the sizes settle each window's pixels, read from the X
// server, show its last frame at its size. Seeded random steps: the
// root window, a decorated window with its own context and a borderless one
// (which draws with the root context) are resized by the toolkit, resized
// from outside (as a window manager does), or change a corner in part,
// followed by a frame or not. The seed comes from ST_SEED when it is set (a
// failure names its seed, to be run again alone).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include "internal/core/Sinks.h"
#include "tests/toolkit/Settle.h"
#include "toolkit/Container.h"
#include "toolkit/Driver.h"
#include "toolkit/Shapes.h"
#include "toolkit/testing/TestDriver.h"

// After the toolkit: Xlib's macros clash with its names.
#include "tests/toolkit/NativeX.h"

namespace resizemodel {

using toolkit::Color;
using toolkit::test::TestDriver;

inline constexpr int kMarker = 12;

// The fill edge to edge, the marker in the bottom right corner.
class CornerLayout : public toolkit::Layout {
public:
    void layout(const std::vector<toolkit::ObjectPtr>& objects, toolkit::Size size) override
    {
        objects[0]->move({ 0, 0 });
        objects[0]->resize(size);
        objects[1]->move({ size.width - kMarker, size.height - kMarker });
        objects[1]->resize({ kMarker, kMarker });
    }
    toolkit::Size minSize(const std::vector<toolkit::ObjectPtr>&) override { return { kMarker, kMarker }; }
};

struct ModelWindow {
    std::string name;
    std::shared_ptr<toolkit::Window> window;
    std::shared_ptr<toolkit::Rectangle> fill, marker;

    // At `x` on the screen: without a compositor, what another window covers
    // reads back as nothing.
    ModelWindow(std::string title, bool decorated, Color fillColour, Color markerColour, int x = 0)
        : name(std::move(title))
    {
        auto& app = TestDriver::instance().app();
        window = decorated ? app.newWindow(name) : app.CreateUndecoratedWindow(name);
        fill = std::make_shared<toolkit::Rectangle>(fillColour);
        marker = std::make_shared<toolkit::Rectangle>(markerColour);
        window->setPadded(false);
        window->setContent(std::make_shared<toolkit::Container>(
            std::make_shared<CornerLayout>(), std::vector<toolkit::ObjectPtr> { fill, marker }));
        window->SetPositionBeforeShow(x, 0);
        resize(300, 200);
        window->show();
    }
    ~ModelWindow()
    {
        if (!window->closed())
            window->close();
    }
    ::Window xid() const { return toolkittest::xidOf(*window); }
    std::pair<int, int> xSize() const { return toolkittest::xSizeOf(*window); }
    // The size the window has settled at: the one asked for last, which the
    // X server, the canvas and the last paint agree on, and nothing waits to
    // be painted.
    bool settled() const
    {
        auto [w, h] = xSize();
        auto s = window->canvas().size();
        return w == asked.first && h == asked.second && int(s.width) == w && int(s.height) == h
            && !window->needsPaint();
    }
    // Asks the toolkit for a size in units.
    void resize(int w, int h)
    {
        window->resize({ float(w), float(h) });
        const float scale = window->canvas().scale();
        asked = { int(std::ceil(float(w) * scale)), int(std::ceil(float(h) * scale)) };
    }
    // Resizes the X window from outside, in pixels, as a window manager does.
    void resizeFromOutside(int w, int h)
    {
        XResizeWindow(glfwGetX11Display(), xid(), unsigned(w), unsigned(h));
        XFlush(glfwGetX11Display());
        asked = { w, h };
    }
    std::pair<int, int> asked;
    // What the X server holds for the window is its last frame at its size:
    // the fill at the top left and next to the marker, the marker in the
    // bottom right corner. Empty when so, else what differs.
    std::string screenDiffers() const
    {
        auto img = TestDriver::instance().screenImage(*window);
        auto [w, h] = xSize();
        if (img.width != w || img.height != h)
            return "the image is " + std::to_string(img.width) + "x" + std::to_string(img.height) + ", the window "
                + std::to_string(w) + "x" + std::to_string(h);
        auto same = [](Color a, Color b) { return a.r == b.r && a.g == b.g && a.b == b.b; };
        struct Probe {
            int x, y;
            Color want;
        } probes[] = {
            { 1, 1, fill->fillColor },
            { w - kMarker - 3, h - 2, fill->fillColor },
            { w - 2, h - kMarker - 3, fill->fillColor },
            { w - kMarker / 2, h - kMarker / 2, marker->fillColor },
            { w - 1, h - 1, marker->fillColor },
        };
        for (const auto& p : probes) {
            Color c = img.color(p.x, p.y);
            if (!same(c, p.want))
                return "at " + std::to_string(p.x) + "," + std::to_string(p.y) + " of " + std::to_string(w) + "x"
                    + std::to_string(h) + ": " + std::to_string(c.r) + " " + std::to_string(c.g) + " "
                    + std::to_string(c.b) + ", not " + std::to_string(p.want.r) + " " + std::to_string(p.want.g) + " "
                    + std::to_string(p.want.b);
        }
        return {};
    }
};

// Log lines of the calling thread (where the main thread's failed requests
// are logged), kept while it lives.
class LogLines {
public:
    LogLines()
        : m_sinks(std::make_shared<core::Sinks>())
        , m_scope(m_sinks)
    {
        m_sinks->setLogSink([this](std::string_view line) {
            std::lock_guard lk(m_mu);
            m_lines.emplace_back(line);
        });
    }
    ~LogLines() { m_sinks->setLogSink(nullptr); }
    std::vector<std::string> with(std::string_view part) const
    {
        std::lock_guard lk(m_mu);
        std::vector<std::string> out;
        for (const auto& l : m_lines)
            if (l.find(part) != std::string::npos)
                out.push_back(l);
        return out;
    }

private:
    std::shared_ptr<core::Sinks> m_sinks;
    core::Sinks::Scope m_scope;
    mutable std::mutex m_mu;
    std::vector<std::string> m_lines;
};

inline constexpr const char* kRefused = "a request to the X server failed";

inline std::vector<std::uint32_t> seeds(std::vector<std::uint32_t> fallback)
{
    if (const char* s = std::getenv("ST_SEED"); s && *s)
        return { std::uint32_t(std::strtoul(s, nullptr, 10)) };
    return fallback;
}

// Runs `steps` random steps with `seed`; `pause` gives a window manager a
// moment now and then, so that some sizes land between a paint and the
// next. Fails the test on a refused present or a screen that does not show
// the last frame once settled.
inline void run(std::uint32_t seed, int steps)
{
    SCOPED_TRACE("seed " + std::to_string(seed) + " (ST_SEED=" + std::to_string(seed) + " runs it again)");
    auto& d = TestDriver::instance();
    LogLines log;
    std::mt19937 rng(seed);
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    auto colour = [&] { return Color { std::uint8_t(pick(0, 255)), std::uint8_t(pick(0, 255)), std::uint8_t(pick(0, 255)), 255 }; };
    std::vector<std::unique_ptr<ModelWindow>> windows;
    // The first decorated window of the process takes the root window.
    windows.push_back(std::make_unique<ModelWindow>("model root", true, colour(), colour(), 0));
    windows.push_back(std::make_unique<ModelWindow>("model decorated", true, colour(), colour(), 640));
    windows.push_back(std::make_unique<ModelWindow>("model borderless", false, colour(), colour(), 1280));
    auto settleAll = [&](int step) {
        for (auto& w : windows) {
            SCOPED_TRACE(w->name + " after step " + std::to_string(step));
            ASSERT_TRUE(toolkittest::settleFrames([&] { return w->settled(); }, std::chrono::milliseconds(2)))
                << "never settled";
            // A frame the window manager's last word may still bring.
            d.runFrames(1);
            EXPECT_EQ(w->screenDiffers(), "");
        }
    };
    ASSERT_NO_FATAL_FAILURE(settleAll(0));
    for (int step = 1; step <= steps; ++step) {
        auto& w = *windows[std::size_t(pick(0, int(windows.size()) - 1))];
        switch (pick(0, 5)) {
        case 0:
        case 1:
            // Grows or shrinks as the toolkit asks.
            w.fill->fillColor = colour();
            w.fill->refresh();
            w.resize(pick(120, 600), pick(100, 480));
            break;
        case 2: {
            // Resized from outside, as a window manager does.
            w.fill->fillColor = colour();
            w.fill->refresh();
            w.resizeFromOutside(pick(120, 600), pick(100, 480));
            break;
        }
        default:
            // A change in one corner: presented in part.
            w.marker->fillColor = colour();
            w.marker->refresh();
            break;
        }
        const int frames = pick(0, 2);
        for (int f = 0; f < frames; ++f)
            d.runFrames(1);
        if (pick(0, 7) == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(pick(1, 4)));
        if (step % 50 == 0 || step == steps) {
            ASSERT_NO_FATAL_FAILURE(settleAll(step));
        }
        ASSERT_TRUE(log.with(kRefused).empty()) << "step " << step << ": " << log.with(kRefused).front();
    }
}

} // namespace resizemodel
