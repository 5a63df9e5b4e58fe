/*
 * Draws a separator as one rectangle stretched over the whole widget, coloured from the current
 * theme at each refresh.
 */
#include "toolkit/widget/Separator.h"

#include "toolkit/Shapes.h"
#include "toolkit/Theme.h"

namespace toolkit {

namespace {

class SeparatorRenderer : public SimpleRenderer {
public:
    SeparatorRenderer() { m_objects = { m_line }; }
    void refresh() override { m_line->fillColor = currentTheme()->color(colors::Separator); }
    Size minSize() const override
    {
        float t = currentTheme()->size(sizes::SeparatorThickness);
        // The same thickness both ways, so the line needs no direction to fit a row or a column.
        return { t, t };
    }
    void layout(Size size) override
    {
        m_line->move({});
        m_line->resize(size);
    }

private:
    std::shared_ptr<Rectangle> m_line = std::make_shared<Rectangle>();
};

} // namespace

std::unique_ptr<WidgetRenderer> Separator::createRenderer() { return std::make_unique<SeparatorRenderer>(); }

} // namespace toolkit
