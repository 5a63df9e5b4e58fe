/*
 * Builds the contents of the borderless windows, moves a window while its content is dragged, and
 * composes the background picture. Mouse events reach WindowDragLayer on the main thread: a press
 * records where window and pointer stand and starts a background poll that moves the window until
 * the release, while a second poll notices the pointer leaving. Hover changes go through
 * DragLayerPort to OverlayWindowRoot, which refreshes, and a refresh ends in a new layout that
 * decides whether the hint shows. Both polls work on copies and a shared stop source and never
 * touch the layer itself. The two macros must stand before the stb include, since they place its
 * code here with internal linkage.
 */
#define STB_IMAGE_RESIZE_IMPLEMENTATION
#define STB_IMAGE_RESIZE_STATIC
#include <stb/stb_image_resize.h>

#include "internal/ui/windows/WindowRoots.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "internal/core/Files.h"
#include "internal/core/Strings.h"
#include "internal/ui/windows/SourceStreamDisplay.h"
#include "toolkit/MainThread.h"
#include "toolkit/image/Decode.h"

namespace ui {

using namespace std::chrono_literals;
using toolkit::ObjectPtr;
using toolkit::Position;
using toolkit::Size;

namespace {

constexpr auto kDragPoll = 16ms;
constexpr auto kHoverPoll = 60ms;

// A renderer over a fixed object list whose layout is a function.
class FnRenderer final : public toolkit::SimpleRenderer {
public:
    std::function<void(Size)> onLayout;
    std::function<void()> onRefresh;
    // The last size laid out, kept so that refresh() can repeat the layout without being given a
    // size.
    Size current;
    void layout(Size s) override
    {
        current = s;
        if (onLayout)
            onLayout(s);
    }
    Size minSize() const override { return { 1, 1 }; }
    void refresh() override
    {
        for (auto& o : m_objects)
            o->refresh();
        if (onRefresh)
            onRefresh();
        layout(current);
    }
};

} // namespace

float overlaySubtitleWindowHeight(float lineHeight, int visibleLines, float padding)
{
    // Zero or negative line counts are treated as one line: a line height of 30, 0 lines and a
    // padding of 8 give 30 × 1 + 2 + 16 = 48.
    return lineHeight * float(std::max(1, visibleLines)) + 2 + 2 * padding;
}

float overlaySubtitleWindowHeight(const SourceStreamDisplay& display)
{
    auto style = display.GetStyle();
    return overlaySubtitleWindowHeight(display.lineHeight(), style.visibleLines, style.padding);
}

// A height of 120 gives 14.4; below 100 the lower limit holds, above 150 the upper one.
float hoverHintTextSize(float height) { return std::clamp(0.12f * height, 12.0f, 18.0f); }

// ---- drag layer ----

WindowDragLayer::WindowDragLayer(Context ctx, WindowId win, std::weak_ptr<DragLayerPort> owner)
    : m_ctx(std::move(ctx))
    , m_win(win)
{
    setOwner(std::move(owner));
}

void WindowDragLayer::setOwner(std::weak_ptr<DragLayerPort> owner)
{
    std::lock_guard lk(m_hoverState->mu);
    m_hoverState->owner = std::move(owner);
}

std::shared_ptr<DragLayerPort> WindowDragLayer::owner() const
{
    // The lock is needed because a hover poll without a queue reads the owner from its own thread.
    // The result keeps the owner alive for the caller's use and is null once the owner is gone.
    std::lock_guard lk(m_hoverState->mu);
    return m_hoverState->owner.lock();
}

WindowDragLayer::~WindowDragLayer()
{
    // The poll loops watch their own stop sources, not the token their task receives. They must be
    // stopped here first, or stopAll() would wait for a drag poll that never ends.
    stopDragPoll();
    stopHoverPoll();
    m_tasks.stopAll();
}

std::unique_ptr<toolkit::WidgetRenderer> WindowDragLayer::createRenderer()
{
    auto r = std::make_unique<FnRenderer>();
    auto rect = std::make_shared<toolkit::Rectangle>(toolkit::Color { 0, 0, 0, 0 });
    r->setObjects({ rect });
    r->onLayout = [rect](Size s) {
        rect->move({ 0, 0 });
        rect->resize(s);
    };
    return r;
}

void WindowDragLayer::onMouseIn(const toolkit::PointEvent&)
{
    TOOLKIT_ASSERT_MAIN_THREAD();
    if (auto o = owner())
        o->hovered(true);
    startHoverPoll();
}

// Each move counts as an entry, so the hint returns and a new hover poll starts even after the
// last one reported a leave and ended.
void WindowDragLayer::onMouseMoved(const toolkit::PointEvent& e) { onMouseIn(e); }

void WindowDragLayer::onMouseOut()
{
    TOOLKIT_ASSERT_MAIN_THREAD();
    if (auto o = owner())
        o->hovered(false);
    stopHoverPoll();
}

void WindowDragLayer::onMouseDown(const toolkit::MouseEvent& e)
{
    TOOLKIT_ASSERT_MAIN_THREAD();
    m_dragging = e.button == 0;
    if (!m_dragging || !m_win)
        return;
    // Without a readable window position there is no base to move from, so the press starts no
    // drag.
    auto pos = m_ctx.ctl->GetPosition(m_win);
    if (!pos) {
        m_dragging = false;
        return;
    }
    m_base = *pos;
    m_offsetX = m_offsetY = 0;
    auto cursor = m_ctx.ctl->GetCursorPosition();
    if (!cursor)
        return; // the toolkit's drag deltas move the window instead
    m_start = *cursor;
    startDragPoll();
}

void WindowDragLayer::onMouseUp(const toolkit::MouseEvent&)
{
    TOOLKIT_ASSERT_MAIN_THREAD();
    m_dragging = false;
    stopDragPoll();
}

void WindowDragLayer::onDragged(const toolkit::DragEvent& e)
{
    TOOLKIT_ASSERT_MAIN_THREAD();
    // While the poll runs it alone moves the window; applying the toolkit's deltas as well would
    // move it twice.
    if (!m_dragging || !m_win || m_dragPoll.load())
        return;
    // The deltas are summed as floats and cut to whole pixels only for the move, so two steps of
    // 0.5 still add up to one pixel.
    m_offsetX += e.delta.x;
    m_offsetY += e.delta.y;
    (void)m_ctx.ctl->SetPosition(m_win, m_base.x + int(m_offsetX), m_base.y + int(m_offsetY));
}

void WindowDragLayer::onDragEnd()
{
    TOOLKIT_ASSERT_MAIN_THREAD();
    m_dragging = false;
    // The poll is stopped before the owner hears of the end, so that no later tick moves the
    // window away from the position being committed. m_dragging is not tested here, since
    // onMouseUp may have cleared it already.
    stopDragPoll();
    if (auto o = owner(); o && m_win)
        o->dragEnded(m_win);
}

// Works from the values at the press rather than from the last tick, so skipped ticks cause no
// drift: a window at 100, pressed at 500 with the pointer now at 530, goes to 130.
void WindowDragLayer::dragPollTick(WindowCtl& ctl, WindowId win, windowctl::Point base, windowctl::Point start,
    std::stop_token stop)
{
    auto c = ctl.GetCursorPosition();
    // The release may have been handled while the read waited for the main
    // thread: a pointer read after it would move the window past the commit.
    if (!c || stop.stop_requested())
        return;
    (void)ctl.SetPosition(win, base.x + c->x - start.x, base.y + c->y - start.y);
}

void WindowDragLayer::startDragPoll()
{
    // A second press without a release in between must not leave two polls moving the window.
    stopDragPoll();
    auto stop = std::make_shared<std::stop_source>();
    m_dragStop = stop;
    m_dragPoll = true;
    m_tasks.start("window_drag_poll", [ctx = m_ctx, win = m_win, base = m_base, start = m_start, stop](std::stop_token) {
        while (!stop->stop_requested()) {
            if (!ctx.clock->sleepFor(kDragPoll, stop->get_token()))
                return;
            dragPollTick(*ctx.ctl, win, base, start, stop->get_token());
        }
    });
}

// Only asks the poll to end and does not wait, because a tick may itself be waiting for the main
// thread. Clearing m_dragPoll lets onDragged use the toolkit's deltas again.
void WindowDragLayer::stopDragPoll()
{
    if (m_dragStop)
        m_dragStop->request_stop();
    m_dragStop.reset();
    m_dragPoll = false;
}

void WindowDragLayer::startHoverPoll()
{
    if (!m_win)
        return;
    // A running poll keeps watching; it is as good as a fresh one.
    if (m_hoverStop && !m_hoverStop->stop_requested())
        return;
    auto stop = std::make_shared<std::stop_source>();
    m_hoverStop = stop;
    m_tasks.start("window_hover_poll", [ctx = m_ctx, win = m_win, state = m_hoverState, stop](std::stop_token) {
        for (;;) {
            if (!ctx.clock->sleepFor(kHoverPoll, stop->get_token()))
                return;
            auto p = ctx.ctl->GetPosition(win);
            auto s = ctx.ctl->GetOuterSize(win);
            auto c = ctx.ctl->GetCursorPosition();
            // A failed read or an empty size says nothing about where the pointer is, so the poll
            // tries again instead of reporting a leave.
            if (!p || !s || !c || s->width <= 0 || s->height <= 0)
                continue;
            // The right and bottom edges are outside: a window at 100 with a width of 50 covers
            // 100 to 149.
            bool inside = c->x >= p->x && c->x < p->x + s->width && c->y >= p->y && c->y < p->y + s->height;
            if (inside)
                continue;
            // Marks this poll as ended, so that startHoverPoll begins a new one at the next mouse
            // move.
            stop->request_stop();
            auto report = [state, stop] {
                std::shared_ptr<DragLayerPort> owner;
                {
                    // The lock covers just the fetching of the owner; hovered() runs without it
                    // and may therefore call back into setOwner.
                    std::lock_guard lk(state->mu);
                    owner = state->owner.lock();
                }
                if (owner)
                    owner->hovered(false);
            };
            // OverlayWindowRoot asserts the main thread when its hover state changes, so a layer
            // with such an owner needs the queue.
            if (ctx.queue)
                ctx.queue->enqueueUI(ctx.postSource, report);
            else
                report();
            return;
        }
    });
}

void WindowDragLayer::stopHoverPoll()
{
    if (m_hoverStop)
        m_hoverStop->request_stop();
    m_hoverStop.reset();
}

// ---- roots ----

class OverlayRootRenderer final : public toolkit::SimpleRenderer {
public:
    explicit OverlayRootRenderer(OverlayWindowRoot& root)
        : m_root(root)
    {
        // Listed from back to front: the hint lies over the content, and the drag layer comes last
        // to receive the mouse above everything else.
        m_objects = { root.m_background, root.m_content, root.m_topCover, root.m_hoverBg, root.m_hoverText,
            root.m_dragLayer };
    }
    Size minSize() const override { return { 1, 1 }; }
    void layout(Size size) override
    {
        m_size = size;
        auto& r = m_root;
        float W = size.width, H = size.height;
        // The background reaches past the window on each side: for 400 × 100 it starts at (-6,
        // -16) and measures 412 × 122.
        r.m_background->move({ -r.bleedLeft, -r.bleedTop });
        r.m_background->resize({ r.bleedLeft + W + r.bleedRight, r.bleedTop + H + r.bleedBottom });
        r.m_content->move({ 0, r.contentTop });
        r.m_content->resize({ W, std::max(1.0f, H - r.contentTop) });
        // The cover never exceeds the window: with topCoverH at 2, a height of 100 gives 2, a
        // height of 1 gives 1, and zero or less gives 0.
        float coverH = H <= 0 ? 0 : (r.topCoverH <= 0 || H < r.topCoverH ? H : r.topCoverH);
        r.m_topCover->move({ 0, 0 });
        r.m_topCover->resize({ W, coverH });
        std::string text = r.m_hoverTextFn ? std::string(core::trimSpace(r.m_hoverTextFn())) : std::string();
        if (r.m_hoverShown && !text.empty()) {
            r.m_hoverText->text = text;
            r.m_hoverText->textSize = hoverHintTextSize(H);
            // Measured only after text and textSize are set, since the box below is sized from the
            // result.
            Size t = r.m_hoverText->minSize();
            // The box adds 18 on each side of the text but stays within the window: text 200 wide
            // in a window of 400 gives a box of 236 starting at 82.
            float bw = W <= 0 ? 0 : (36 + t.width <= 0 ? W : std::min(36 + t.width, W));
            // Centres the box vertically, but at least 6 from the top: a height of 100 with text
            // 20 high gives (100 - 40) / 2 = 30.
            float y = std::max(6.0f, (H - (20 + t.height)) * 0.5f);
            r.m_hoverBg->move({ (W - bw) * 0.5f, y });
            r.m_hoverBg->resize({ bw, 20 + t.height });
            r.m_hoverBg->show();
            r.m_hoverText->move({ (W - t.width) * 0.5f, y + 10 });
            r.m_hoverText->resize(t);
            r.m_hoverText->show();
        } else {
            r.m_hoverBg->hide();
            r.m_hoverText->hide();
        }
        r.m_dragLayer->move({ 0, 0 });
        r.m_dragLayer->resize(size);
    }
    void refresh() override
    {
        auto& r = m_root;
        r.m_background->refresh();
        // The cover copies the colour on each refresh, so whoever recolours the background must
        // refresh the root, not just the rectangle.
        r.m_topCover->fillColor = r.m_background->fillColor;
        r.m_topCover->refresh();
        r.m_content->refresh();
        r.m_hoverBg->refresh();
        r.m_hoverText->refresh();
        r.m_dragLayer->refresh();
        // Comes last because the layout asks the hint provider again and shows or hides the hint.
        layout(r.size());
    }

private:
    OverlayWindowRoot& m_root;
    Size m_size;
};

// `background` must not be null: the top cover takes its first colour from m_background, which
// relies on m_background being declared before m_topCover.
OverlayWindowRoot::OverlayWindowRoot(std::shared_ptr<toolkit::Rectangle> background, ObjectPtr content,
    ObjectPtr dragLayer)
    : m_background(std::move(background))
    , m_topCover(std::make_shared<toolkit::Rectangle>(m_background->fillColor))
    , m_content(std::move(content))
    , m_hoverBg(std::make_shared<toolkit::Rectangle>(toolkit::Color { 0, 0, 0, 168 }))
    , m_hoverText(std::make_shared<toolkit::Text>("", toolkit::Color { 255, 255, 255, 255 }))
    , m_dragLayer(std::move(dragLayer))
{
    m_hoverText->textSize = 16;
    m_hoverText->alignment = toolkit::TextAlign::Center;
    m_hoverBg->hide();
    m_hoverText->hide();
}

std::unique_ptr<toolkit::WidgetRenderer> OverlayWindowRoot::createRenderer()
{
    return std::make_unique<OverlayRootRenderer>(*this);
}

void OverlayWindowRoot::SetHoverTextProvider(std::function<std::string()> fn)
{
    TOOLKIT_ASSERT_MAIN_THREAD();
    // The provider is called again at every layout, so its text may change over time; an empty
    // function or blank text means no hint.
    m_hoverTextFn = std::move(fn);
    refresh();
}

void OverlayWindowRoot::SetHoverVisible(bool shown)
{
    TOOLKIT_ASSERT_MAIN_THREAD();
    // The drag layer reports a hover for each mouse move; without this test every one of them
    // would refresh the whole root.
    if (shown == m_hoverShown)
        return;
    m_hoverShown = shown;
    refresh();
}

ImageWindowRoot::ImageWindowRoot(ObjectPtr content, ObjectPtr dragLayer)
    : m_content(std::move(content))
    , m_dragLayer(std::move(dragLayer))
{
}

std::unique_ptr<toolkit::WidgetRenderer> ImageWindowRoot::createRenderer()
{
    auto r = std::make_unique<FnRenderer>();
    r->setObjects({ m_content, m_dragLayer });
    // The renderer refers back to this root and must not outlive it. A 400 × 300 window gives
    // content of 412 × 322 at (-6, -16).
    r->onLayout = [this](Size s) {
        m_content->move({ -bleedLeft, -bleedTop });
        m_content->resize({ bleedLeft + s.width + bleedRight, bleedTop + s.height + bleedBottom });
        m_dragLayer->move({ 0, 0 });
        m_dragLayer->resize(s);
    };
    return r;
}

// ---- background image ----

toolkit::RgbaImage composeBackgroundImage(const ImagePtr& image, const std::string& mode, int width, int height)
{
    if (width <= 0 || height <= 0)
        return toolkit::RgbaImage(1, 1);
    toolkit::RgbaImage out(width, height);
    if (!image || image->empty())
        return out;
    const auto& src = *image;
    // Straight alpha in and out: premultiplied sources are converted first.
    toolkit::RgbaImage straight;
    // Points at the caller's pixels, which are copied only when they need converting.
    const toolkit::RgbaImage* s = &src;
    if (src.premultiplied) {
        straight = src;
        straight.premultiplied = false;
        // Divides the alpha out of each colour: 64 at alpha 128 becomes 64 × 255 / 128 = 127. The
        // limit catches colours greater than their alpha, and alpha 0 gives 0 instead of a
        // division by zero.
        for (size_t i = 0; i < straight.pixels.size(); i += 4) {
            unsigned a = straight.pixels[i + 3];
            for (int c = 0; c < 3; ++c)
                straight.pixels[i + c] = a ? std::uint8_t(std::min(255u, straight.pixels[i + c] * 255u / a)) : 0;
        }
        s = &straight;
    }
    if (mode == "平铺") {
        int iw = s->width, ih = s->height;
        // The last row and column of tiles are cut to fit: an image 100 wide on a canvas of 250 is
        // placed at 0, 100 and 200, the last with 50 columns.
        for (int y = 0; y < height; y += ih) {
            int rows = std::min(ih, height - y);
            for (int x = 0; x < width; x += iw) {
                int cols = std::min(iw, width - x);
                // Tiles never overlap and the canvas is transparent: "over"
                // is a copy.
                for (int r = 0; r < rows; ++r)
                    std::memcpy(out.at(x, y + r), s->at(0, r), size_t(cols) * 4);
            }
        }
        return out;
    }
    // Width and height scale separately, so the proportions may change. Channel 3 is named as
    // alpha with no flags set, which makes stb weight colours by alpha, so the colour of clear
    // pixels does not spread into visible edges.
    stbir_resize_uint8_generic(s->pixels.data(), s->width, s->height, s->width * 4, out.pixels.data(), width, height,
        width * 4, 4, 3, 0, STBIR_EDGE_CLAMP, STBIR_FILTER_CATMULLROM, STBIR_COLORSPACE_LINEAR, nullptr);
    return out;
}

CachedBackgroundRaster::CachedBackgroundRaster(Composer composer)
    : m_composer(std::move(composer))
{
}

ImagePtr CachedBackgroundRaster::Render(int width, int height)
{
    if (width <= 0 || height <= 0)
        return std::make_shared<const toolkit::RgbaImage>(1, 1);
    // The composer runs while this lock is held, so it must not call Render or Invalidate on the
    // same object, which would deadlock.
    std::lock_guard lk(m_mu);
    if (m_cached && width == m_lastW && height == m_lastH)
        return m_cached;
    // Composed under the lock: two paints never compose one size twice.
    m_cached = std::make_shared<const toolkit::RgbaImage>(m_composer ? m_composer(width, height)
                                                                     : toolkit::RgbaImage(width, height));
    m_lastW = width;
    m_lastH = height;
    return m_cached;
}

void CachedBackgroundRaster::Invalidate()
{
    // Waits for a composition in progress. Pictures already handed out stay valid, as their
    // holders share ownership.
    std::lock_guard lk(m_mu);
    m_cached.reset();
    m_lastW = m_lastH = 0;
}

} // namespace ui
