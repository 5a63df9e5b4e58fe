/*
 * Builds small pieces for the control window: a spacer, tight boxes, selects of fixed width,
 * captions and buttons on a coloured rounded rectangle. The button structs share their rectangle
 * with the stack that is placed in the window, so a colour set through the struct reaches the
 * placed button. A new toggle has neither its active nor its inactive look until SetActive is
 * called.
 */
#include "internal/ui/look/ControlWidgets.h"

#include <algorithm>

namespace ui {

using namespace toolkit;

namespace {

class FixedSpacerRenderer : public SimpleRenderer {
public:
    explicit FixedSpacerRenderer(FixedSpacer& s)
        : m_spacer(s)
    {
        m_objects = { m_rect };
    }
    void refresh() override { m_rect->fillColor = {}; }
    Size minSize() const override { return { m_spacer.width, 1 }; }
    void layout(Size size) override
    {
        m_rect->move({});
        m_rect->resize(size);
    }

private:
    FixedSpacer& m_spacer;
    std::shared_ptr<Rectangle> m_rect = std::make_shared<Rectangle>();
};

} // namespace

std::unique_ptr<WidgetRenderer> FixedSpacer::createRenderer() { return std::make_unique<FixedSpacerRenderer>(*this); }

std::shared_ptr<FixedSpacer> newFixedSpacer(float width) { return std::make_shared<FixedSpacer>(width); }

std::shared_ptr<Container> newTightVBox(float gap, std::vector<ObjectPtr> objects)
{
    return std::make_shared<Container>(std::make_shared<TightVBoxLayout>(gap), std::move(objects));
}

std::shared_ptr<Container> newTightHBox(float gap, std::vector<ObjectPtr> objects)
{
    return std::make_shared<Container>(std::make_shared<TightHBoxLayout>(gap), std::move(objects));
}

float selectWidthForLabels(const std::vector<std::string>& labels)
{
    // Starting from the empty text gives an empty list the width of a select that shows nothing.
    float w = Select::widthForText("");
    for (auto& l : labels)
        w = std::max(w, Select::widthForText(l));
    return w;
}

std::shared_ptr<Container> newFixedWidthSelect(std::shared_ptr<Select> select, float width)
{
    // Read before the select is moved into the box below, and taken once: the cell keeps this
    // height afterwards.
    float h = select->minSize().height;
    return newGridWrap({ width, h }, { std::move(select) });
}

std::shared_ptr<Text> newFieldLabel(std::string text)
{
    auto t = std::make_shared<Text>(std::move(text), FieldCaptionColor);
    t->textSize = 13;
    return t;
}

void RoundedButton::SetColor(Color c)
{
    bg->fillColor = c;
    // The fill is a plain field, so the refresh is needed to have the new colour drawn.
    bg->refresh();
}

RoundedButton wrapRoundedButton(std::shared_ptr<toolkit::Button> button, Color color, float radius)
{
    button->setImportance(Importance::Low);
    button->refresh();
    auto bg = std::make_shared<Rectangle>(color);
    bg->cornerRadius = radius;
    auto stack = newStack({ bg, button });
    // The rectangle is an object of its own, so a hidden button alone would leave an empty
    // coloured shape behind. The state is looked at once, here; hiding or showing the button later
    // does not carry over to the stack through this code.
    if (!button->visible())
        stack->hide();
    return { stack, std::move(button), bg };
}

void RoundedToggleButton::SetActive(bool active)
{
    // Width 0 takes the border away while active, so its colour can stay as it is. The inactive
    // branch sets both colour and width, so the look does not depend on the state before.
    if (active) {
        bg->fillColor = ToggleActiveFill;
        bg->strokeWidth = 0;
    } else {
        bg->fillColor = ToggleInactiveFill;
        bg->strokeColor = ToggleInactiveBorder;
        bg->strokeWidth = 1;
    }
    bg->refresh();
}

RoundedToggleButton newRoundedToggleButton(std::string text, std::function<void()> onTapped, float radius)
{
    auto button = toolkit::Button::make(std::move(text), std::move(onTapped));
    button->setImportance(Importance::Low);
    auto bg = std::make_shared<Rectangle>();
    bg->cornerRadius = radius;
    return { newStack({ bg, button }), button, bg, radius };
}

} // namespace ui
