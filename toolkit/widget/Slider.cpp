/*
 * Maps between a value range and positions along a track. Taps and drags turn a position into a
 * value with valueAt, keys add or subtract a step, and both end in setValue, which snaps, redraws
 * and reports real changes. The renderer asks thumbX for the way back, from value to position. A
 * separate handler marks the end of a tap, a drag or a handled key.
 */
#include "toolkit/widget/Slider.h"

#include <algorithm>
#include <cmath>

#include "toolkit/Shapes.h"
#include "toolkit/Theme.h"

namespace toolkit {

namespace {

float thumbSize() { return currentTheme()->size(sizes::InlineIcon) * 0.8f; }

class SliderRenderer : public SimpleRenderer {
public:
    explicit SliderRenderer(Slider& s)
        : m_slider(s)
    {
        m_objects = { m_track, m_active, m_thumb };
    }
    void refresh() override
    {
        auto theme = currentTheme();
        bool off = m_slider.disabled();
        m_track->fillColor = theme->color(colors::InputBorder);
        m_active->fillColor = off ? theme->color(colors::Disabled) : theme->color(colors::Primary);
        m_thumb->fillColor = m_active->fillColor;
        m_thumb->strokeColor = m_slider.focused() ? theme->color(colors::Focus)
            : m_slider.hovered() && !off          ? theme->color(colors::Hover)
                                                  : Color {};
        m_thumb->strokeWidth = m_thumb->strokeColor.a ? 4 : 0;
    }
    Size minSize() const override
    {
        float pad = currentTheme()->size(sizes::InnerPadding);
        float t = thumbSize();
        return { t * 4 + 2 * pad, t + pad };
    }
    void layout(Size size) override
    {
        float t = thumbSize(), cy = size.height / 2, track = 4;
        // thumbX reads the slider's own size, not the argument, so that size must be set before
        // layout runs; Widget::resize does it in this order.
        float x = m_slider.thumbX();
        float pad = t / 2;
        m_track->move({ pad, cy - track / 2 });
        m_track->resize({ std::max(0.f, size.width - 2 * pad), track });
        m_track->cornerRadius = track / 2;
        m_active->move({ pad, cy - track / 2 });
        m_active->resize({ std::max(0.f, x - pad), track });
        m_active->cornerRadius = track / 2;
        m_thumb->move({ x - t / 2, cy - t / 2 });
        m_thumb->resize({ t, t });
        m_thumb->cornerRadius = t / 2;
    }

private:
    Slider& m_slider;
    std::shared_ptr<Rectangle> m_track = std::make_shared<Rectangle>(), m_active = std::make_shared<Rectangle>(),
                               m_thumb = std::make_shared<Rectangle>();
};

} // namespace

double Slider::snap(double v) const
{
    v = std::clamp(v, m_min, m_max);
    // Steps count from the minimum, and the second clamp keeps the end reachable: over 0 to 10 in
    // steps of 4, 9 becomes 8, while 10 rounds up to 12 and is clamped to 10.
    if (m_step > 0)
        v = std::clamp(m_min + std::round((v - m_min) / m_step) * m_step, m_min, m_max);
    return v;
}

void Slider::setValue(double v)
{
    v = snap(v);
    if (v == m_value)
        return;
    m_value = v;
    refresh();
    if (auto fn = m_onChanged)
        fn(v);
}

double Slider::valueAt(float x) const
{
    float pad = thumbSize() / 2;
    float w = size().width - 2 * pad;
    // With no track length or an empty range the division below has no meaning, so the minimum is
    // returned.
    if (w <= 0 || m_max <= m_min)
        return m_min;
    return snap(m_min + double((x - pad) / w) * (m_max - m_min));
}

float Slider::thumbX() const
{
    float pad = thumbSize() / 2;
    float w = std::max(0.f, size().width - 2 * pad);
    // The inverse of valueAt: with a thumb of 20 in a width of 120, value 5 of 0 to 10 gives 10 +
    // 0.5 * 100 = 60.
    double f = m_max > m_min ? (m_value - m_min) / (m_max - m_min) : 0;
    return pad + float(f) * w;
}

void Slider::ended()
{
    if (auto fn = m_onChangeEnded)
        fn(m_value);
}

void Slider::onTapped(const PointEvent& e)
{
    if (disabled())
        return;
    setValue(valueAt(e.position.x));
    // Runs even if the tap left the value as it was, unlike the change handler.
    ended();
}

void Slider::onDragged(const DragEvent& e)
{
    if (!disabled())
        setValue(valueAt(e.position.x));
}

void Slider::onDragEnd()
{
    if (!disabled())
        ended();
}

bool Slider::acceptsKey(const KeyEvent& e) const
{
    return e.name == "Left" || e.name == "Right" || e.name == "Up" || e.name == "Down" || e.name == "Home"
        || e.name == "End";
}

void Slider::onTypedKey(const KeyEvent& e)
{
    if (disabled())
        return;
    // A slider without steps moves by a hundredth of its range per key.
    double step = m_step > 0 ? m_step : (m_max - m_min) / 100;
    if (e.name == "Left" || e.name == "Down")
        setValue(m_value - step);
    else if (e.name == "Right" || e.name == "Up")
        setValue(m_value + step);
    else if (e.name == "Home")
        setValue(m_min);
    else if (e.name == "End")
        setValue(m_max);
    else
        return;
    ended();
}

std::unique_ptr<WidgetRenderer> Slider::createRenderer() { return std::make_unique<SliderRenderer>(*this); }

} // namespace toolkit
