#pragma once

#include <functional>

#include "toolkit/widget/Disableable.h"

namespace toolkit {

// A horizontal slider over [min, max] in steps of `step` (0: any value).
// Dragging or tapping the track moves it; Left and Right (and Home, End)
// move it a step while focused. The change handler runs when the value
// really changes, from the user or from setValue.
class Slider : public InteractiveWidget, public Tappable, public Draggable {
public:
    Slider(double min, double max, double step = 1)
        : m_min(min)
        , m_max(std::max(min, max))
        , m_step(step)
        , m_value(min)
    {
    }
    static std::shared_ptr<Slider> make(double min, double max, double step = 1)
    {
        return std::make_shared<Slider>(min, max, step);
    }

    double value() const { return m_value; }
    // Snapped to the step and clamped to the range.
    void setValue(double v);
    double min() const { return m_min; }
    double max() const { return m_max; }
    double step() const { return m_step; }
    const std::function<void(double)>& changeHandler() const { return m_onChanged; }
    void setChangeHandler(std::function<void(double)> fn) { m_onChanged = std::move(fn); }
    // Runs after a drag ends (or a tap or key) with the final value.
    void setChangeEndedHandler(std::function<void(double)> fn) { m_onChangeEnded = std::move(fn); }

    // The value for a point along the widget (widget coordinates).
    double valueAt(float x) const;
    // The thumb's centre for the current value.
    float thumbX() const;

    void onTapped(const PointEvent& e) override;
    void onDragged(const DragEvent& e) override;
    void onDragEnd() override;
    void onTypedKey(const KeyEvent& e) override;
    bool acceptsKey(const KeyEvent& e) const override;

protected:
    std::unique_ptr<WidgetRenderer> createRenderer() override;

private:
    double snap(double v) const;
    void ended();

    double m_min, m_max, m_step, m_value;
    std::function<void(double)> m_onChanged, m_onChangeEnded;
};

} // namespace toolkit
