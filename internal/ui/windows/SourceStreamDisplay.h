#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "internal/ui/stream/SourceStreamModel.h"
#include "toolkit/Container.h"
#include "toolkit/Driver.h"
#include "toolkit/Image.h"
#include "toolkit/Input.h"
#include "toolkit/Shapes.h"
#include "toolkit/ShownText.h"
#include "toolkit/widget/Widget.h"

namespace ui {

// The toolkit driver's frame callbacks.
class ToolkitStreamFrames final : public StreamFrames {
public:
    explicit ToolkitStreamFrames(toolkit::Driver& driver)
        : m_driver(driver)
    {
    }
    core::Subscription addFrameCallback(std::function<void()> fn) override
    {
        return m_driver.addFrameCallback(std::move(fn));
    }

private:
    toolkit::Driver& m_driver;
};

// One painted display line; it tells the test driver its text.
class SourceStreamLineImage final : public toolkit::Image, public toolkit::ShownText {
public:
    std::string shownText() const override { return translucency < 1 ? text : std::string(); }
    std::string text;
};

// Holds the line images and swallows the wheel, so scrolling over a subtitle
// reaches nothing behind it.
class SourceStreamClip final : public toolkit::Clip, public toolkit::Scrollable {
public:
    void onScrolled(const toolkit::ScrollEvent&) override { }
};

// The streaming subtitle display: a toolkit widget over SourceStreamModel.
// UI thread only; a creator on another thread hands over with
// toolkit::runOnMainAndWait.
class SourceStreamDisplay final : public toolkit::Widget, public toolkit::Scrollable {
public:
    SourceStreamDisplay(SourceStreamParts ctx, std::string placeholder);

    void SetStyle(SourceStreamStyle style) { m_model.SetStyle(std::move(style)); }
    SourceStreamStyle GetStyle() const { return m_model.GetStyle(); }
    void SetSmooth(bool smooth) { m_model.SetSmooth(smooth); }
    void SetReveal(bool reveal) { m_model.SetReveal(reveal); }
    void SetPlaceholder(std::string_view text) { m_model.SetPlaceholder(text); }
    void SetStreaming(std::string_view committed, std::string_view live) { m_model.SetStreaming(committed, live); }
    void SetStreamingLockedCues(const std::vector<std::string>& cues, std::string_view live)
    {
        m_model.SetStreamingLockedCues(cues, live);
    }
    void setDiagName(std::string name) { m_model.setDiagName(std::move(name)); }
    float lineHeight() const { return m_model.lineHeight(); }

    SourceStreamModel& model() { return m_model; }
    const SourceStreamModel& model() const { return m_model; }

    void onScrolled(const toolkit::ScrollEvent&) override { }
    void refresh() override;
    // A typed character or a step of the glide, from the model's frame
    // callback: lays the display out and repaints, without a window layout.
    void refreshContent();

    // Counters for benchmarks: line images painted and handed to the GPU.
    struct Counters {
        std::uint64_t layouts = 0;
        std::uint64_t linesRendered = 0;
    };
    const Counters& counters() const { return m_counters; }

protected:
    std::unique_ptr<toolkit::WidgetRenderer> createRenderer() override;

private:
    friend class SourceStreamRenderer;
    SourceStreamModel m_model;
    Counters m_counters;
};

std::shared_ptr<SourceStreamDisplay> newSourceStreamDisplay(SourceStreamParts ctx, std::string placeholder);

} // namespace ui
