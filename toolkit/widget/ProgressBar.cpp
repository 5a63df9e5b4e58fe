/*
 * Draws a value within a range as a filled bar with a percentage over it. setValue and setRange
 * clamp the value and call refresh; the renderer's refresh fetches colours and text, while its
 * layout sizes the fill from fraction.
 */
#include "toolkit/widget/ProgressBar.h"

#include <algorithm>
#include <cmath>

#include "toolkit/Shapes.h"
#include "toolkit/Text.h"
#include "toolkit/Theme.h"
#include "toolkit/text/TextLayout.h"

namespace toolkit {

namespace {

class ProgressRenderer : public SimpleRenderer {
public:
    explicit ProgressRenderer(ProgressBar& p)
        : m_bar(p)
    {
        m_text->alignment = TextAlign::Center;
        m_objects = { m_track, m_fill, m_text };
    }
    void refresh() override
    {
        auto theme = currentTheme();
        m_track->fillColor = theme->color(colors::InputBackground);
        m_track->cornerRadius = theme->size(sizes::InputRadius);
        m_fill->fillColor = theme->color(colors::Primary);
        m_fill->cornerRadius = m_track->cornerRadius;
        m_text->text = m_bar.text();
        m_text->color = theme->color(colors::Foreground);
    }
    Size minSize() const override
    {
        float pad = currentTheme()->size(sizes::InnerPadding);
        // Measured with the full percentage, so the minimum width stays the same as the value
        // grows.
        return { textWidth("100%", m_text->effectiveSize(), {}) + 2 * pad,
            lineHeight(m_text->effectiveSize(), {}) + pad };
    }
    void layout(Size size) override
    {
        m_track->move({});
        m_track->resize(size);
        m_fill->move({});
        m_fill->resize({ float(size.width * m_bar.fraction()), size.height });
        m_text->move({});
        m_text->resize(size);
    }

private:
    ProgressBar& m_bar;
    std::shared_ptr<Rectangle> m_track = std::make_shared<Rectangle>(), m_fill = std::make_shared<Rectangle>();
    std::shared_ptr<Text> m_text = std::make_shared<Text>();
};

} // namespace

void ProgressBar::setValue(double v)
{
    // Clamping comes before the comparison, so going further past an end already reached causes no
    // refresh.
    v = std::clamp(v, m_min, m_max);
    if (v == m_value)
        return;
    m_value = v;
    refresh();
}

void ProgressBar::setRange(double min, double max)
{
    m_min = min;
    // An inverted range collapses to its minimum, since clamp needs min <= max: 5 to 3 becomes 5
    // to 5, and fraction then returns 0.
    m_max = std::max(min, max);
    m_value = std::clamp(m_value, m_min, m_max);
    refresh();
}

double ProgressBar::fraction() const { return m_max > m_min ? (m_value - m_min) / (m_max - m_min) : 0; }

// Rounds down, so 99.9 percent still reads 99%. The small addend makes up for binary rounding:
// 0.29 * 100 comes out just below 29 and would otherwise show 28%.
std::string ProgressBar::text() const { return std::to_string(int(std::floor(fraction() * 100 + 1e-9))) + "%"; }

std::unique_ptr<WidgetRenderer> ProgressBar::createRenderer() { return std::make_unique<ProgressRenderer>(*this); }

} // namespace toolkit
