/*
 * Draws colour squares and passes a tap on to the row they belong to. A swatch holds no selected
 * state: its renderer asks the row for the chosen colour and compares it with the swatch's own.
 * After a choice the swatches therefore need a refresh, which refreshSwatches gives to a whole
 * list.
 */
#include "internal/ui/look/ColorSwatch.h"

#include <algorithm>

#include "toolkit/Shapes.h"

namespace ui {

using namespace toolkit;

namespace {

class ColorSwatchRenderer : public SimpleRenderer {
public:
    explicit ColorSwatchRenderer(ColorSwatch& s)
        : m_swatch(s)
    {
        // The border comes first, so the fill lies over it and leaves just the rim visible.
        m_objects = { m_border, m_fill };
    }
    void refresh() override
    {
        m_fill->fillColor = m_swatch.value;
        m_border->fillColor = m_swatch.selectedNow() ? SwatchSelectedBorderColor : SwatchBorderColor;
    }
    Size minSize() const override { return { 28, 28 }; }
    void layout(Size size) override
    {
        m_border->move({});
        m_border->resize(size);
        float inset = m_swatch.selectedNow() ? 4 : 2;
        m_fill->move({ inset, inset });
        // At 28 by 28 the fill is 24 wide, or 20 when selected. A swatch narrower than twice the
        // inset gets a fill of width 0 instead of a negative one.
        m_fill->resize({ std::max(0.f, size.width - 2 * inset), std::max(0.f, size.height - 2 * inset) });
    }

private:
    // Held by reference: the swatch must outlive its renderer.
    ColorSwatch& m_swatch;
    std::shared_ptr<Rectangle> m_border = std::make_shared<Rectangle>(), m_fill = std::make_shared<Rectangle>();
};

} // namespace

void ColorSwatch::Tapped()
{
    if (row)
        row->choose(value);
}

std::unique_ptr<WidgetRenderer> ColorSwatch::createRenderer() { return std::make_unique<ColorSwatchRenderer>(*this); }

std::shared_ptr<ColorSwatch> newColorSwatch(uint8_t r, uint8_t g, uint8_t b, uint8_t a, std::shared_ptr<SwatchRowPort> row)
{
    return std::make_shared<ColorSwatch>(RGBA { r, g, b, a }, std::move(row));
}

std::vector<RGBA> colorPalette(uint8_t alpha)
{
    static constexpr uint8_t rgb[10][3] = {
        { 230, 57, 70 }, { 244, 126, 32 }, { 245, 196, 0 }, { 66, 165, 96 }, { 0, 172, 193 },
        { 25, 118, 210 }, { 126, 87, 194 }, { 255, 255, 255 }, { 158, 158, 158 }, { 0, 0, 0 },
    };
    std::vector<RGBA> out;
    for (auto& c : rgb)
        out.push_back({ c[0], c[1], c[2], alpha });
    return out;
}

RGBA defaultColorOrWhite(const std::optional<RGBA>& c) { return c ? *c : RGBA { 255, 255, 255, 255 }; }

void refreshSwatches(const std::vector<std::shared_ptr<ColorSwatch>>& swatches)
{
    for (auto& s : swatches)
        if (s)
            s->refresh();
}

} // namespace ui
