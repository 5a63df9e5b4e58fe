#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>

#include "internal/core/Clock.h"
#include "internal/ui/runtime/UITaskQueue.h"
#include "internal/ui/windows/DragLayerPort.h"
#include "internal/ui/windows/WindowFrame.h"
#include "internal/ui/windows/WindowTasks.h"
#include "toolkit/Input.h"
#include "toolkit/Shapes.h"
#include "toolkit/Text.h"
#include "toolkit/image/Decode.h"
#include "toolkit/image/RgbaImage.h"
#include "toolkit/widget/Widget.h"

// What lies inside the borderless audience windows: the two root widgets,
// the transparent layer that moves a window while its content is dragged,
// and the background image composed to the window's size.
namespace ui {

class SourceStreamDisplay;

// The content height a subtitle window needs: line height × max(1, visible
// lines) + 2 + 2 × padding.
float overlaySubtitleWindowHeight(float lineHeight, int visibleLines, float padding);
float overlaySubtitleWindowHeight(const SourceStreamDisplay& display);
// The hover hint's text size for a window `height` units high: 0.12 ×
// height, kept within 12 … 18.
float hoverHintTextSize(float height);

// Moves its window while the left button is held on it (following the
// pointer in screen pixels every 16 ms) and reports hovering (a 60 ms poll
// notices the pointer leaving). Commits only when a drag ends. UI thread,
// except the polls.
class WindowDragLayer final : public toolkit::Widget,
                              public toolkit::Hoverable,
                              public toolkit::Draggable,
                              public toolkit::MouseButtons {
public:
    struct Context {
        WindowCtl* ctl = nullptr;
        core::Clock* clock = nullptr;
        // The hover poll reports a leave as a UI task of this source when
        // the queue is set (else from the poll).
        UITaskQueue* queue = nullptr;
        std::string postSource;
    };
    // `owner` may be null, or go before the layer.
    WindowDragLayer(Context ctx, WindowId win, std::weak_ptr<DragLayerPort> owner = {});
    ~WindowDragLayer() override;

    void setOwner(std::weak_ptr<DragLayerPort> owner);

    void onMouseIn(const toolkit::PointEvent&) override;
    void onMouseMoved(const toolkit::PointEvent&) override;
    void onMouseOut() override;
    void onMouseDown(const toolkit::MouseEvent& e) override;
    void onMouseUp(const toolkit::MouseEvent& e) override;
    void onDragged(const toolkit::DragEvent& e) override;
    void onDragEnd() override;

    bool dragging() const { return m_dragging; }
    bool dragPollRunning() const { return m_dragPoll.load(); }
    // One tick of the drag poll: reads the pointer and moves the window,
    // unless the drag was stopped meanwhile.
    static void dragPollTick(WindowCtl& ctl, WindowId win, windowctl::Point base, windowctl::Point start,
        std::stop_token stop = {});

protected:
    std::unique_ptr<toolkit::WidgetRenderer> createRenderer() override;

private:
    void startDragPoll();
    void stopDragPoll();
    void startHoverPoll();
    void stopHoverPoll();

    std::shared_ptr<DragLayerPort> owner() const;

    Context m_ctx;
    WindowId m_win;
    bool m_dragging = false;
    windowctl::Point m_base, m_start;
    float m_offsetX = 0, m_offsetY = 0;
    std::shared_ptr<std::stop_source> m_dragStop, m_hoverStop;
    std::atomic<bool> m_dragPoll { false };
    // Shared with the hover poll, which may outlive the layer.
    struct HoverState {
        std::mutex mu;
        std::weak_ptr<DragLayerPort> owner;
    };
    std::shared_ptr<HoverState> m_hoverState = std::make_shared<HoverState>();
    WindowTasks m_tasks;
};

// Speaker and language windows: background with bleed, a top cover in the
// background's colour, the subtitle content, the hover hint and the drag
// layer on top.
class OverlayWindowRoot final : public toolkit::Widget, public DragLayerPort {
public:
    OverlayWindowRoot(std::shared_ptr<toolkit::Rectangle> background, toolkit::ObjectPtr content,
        toolkit::ObjectPtr dragLayer);

    void SetHoverTextProvider(std::function<std::string()> fn);
    void SetHoverVisible(bool shown);
    void hovered(bool inside) override { SetHoverVisible(inside); }
    bool hoverShown() const { return m_hoverShown; }

    const std::shared_ptr<toolkit::Rectangle>& background() const { return m_background; }
    const std::shared_ptr<toolkit::Rectangle>& topCover() const { return m_topCover; }
    const std::shared_ptr<toolkit::Rectangle>& hoverBackground() const { return m_hoverBg; }
    const std::shared_ptr<toolkit::Text>& hoverText() const { return m_hoverText; }
    const toolkit::ObjectPtr& content() const { return m_content; }
    const toolkit::ObjectPtr& dragLayer() const { return m_dragLayer; }

    static constexpr float bleedLeft = 6, bleedTop = 16, bleedRight = 6, bleedBottom = 6;
    static constexpr float topCoverH = 2, contentTop = 2;

protected:
    std::unique_ptr<toolkit::WidgetRenderer> createRenderer() override;

private:
    friend class OverlayRootRenderer;
    std::shared_ptr<toolkit::Rectangle> m_background;
    std::shared_ptr<toolkit::Rectangle> m_topCover;
    toolkit::ObjectPtr m_content;
    std::shared_ptr<toolkit::Rectangle> m_hoverBg;
    std::shared_ptr<toolkit::Text> m_hoverText;
    toolkit::ObjectPtr m_dragLayer;
    std::function<std::string()> m_hoverTextFn;
    bool m_hoverShown = false;
};

// Background image window and single window: content with bleed and the
// drag layer.
class ImageWindowRoot final : public toolkit::Widget {
public:
    ImageWindowRoot(toolkit::ObjectPtr content, toolkit::ObjectPtr dragLayer);
    const toolkit::ObjectPtr& content() const { return m_content; }
    const toolkit::ObjectPtr& dragLayer() const { return m_dragLayer; }

    static constexpr float bleedLeft = 6, bleedTop = 16, bleedRight = 6, bleedBottom = 6;

protected:
    std::unique_ptr<toolkit::WidgetRenderer> createRenderer() override;

private:
    toolkit::ObjectPtr m_content;
    toolkit::ObjectPtr m_dragLayer;
};

// ---- background image ----
using ImagePtr = std::shared_ptr<const toolkit::RgbaImage>;

// The largest background picture file read: 16 bytes a pixel (RGBA of
// 32-bit samples) for the most pixels a picture may have.
inline constexpr std::uint64_t MaxBackgroundImageFileBytes = 16 * static_cast<std::uint64_t>(toolkit::MaxImagePixels);
// `mode` "平铺" tiles the image from the top-left corner; anything else
// stretches it (Catmull-Rom) onto the whole canvas. Straight alpha.
toolkit::RgbaImage composeBackgroundImage(const ImagePtr& image, const std::string& mode, int width, int height);

// Composes once per pixel size. Any thread.
class CachedBackgroundRaster {
public:
    using Composer = std::function<toolkit::RgbaImage(int width, int height)>;
    explicit CachedBackgroundRaster(Composer composer);
    ImagePtr Render(int width, int height);
    void Invalidate();

private:
    std::mutex m_mu;
    int m_lastW = 0, m_lastH = 0;
    ImagePtr m_cached;
    Composer m_composer;
};

} // namespace ui
