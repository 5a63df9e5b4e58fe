#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "toolkit/Container.h"
#include "toolkit/Layouts.h"
#include "toolkit/Shapes.h"
#include "toolkit/Text.h"
#include "toolkit/widget/Button.h"
#include "toolkit/widget/Select.h"

namespace ui {

// The theme icon of "隐藏译文窗口": a ticked box while languages are hidden,
// an empty one otherwise, so the button reads as the switch it is.
inline std::string_view hideTranslationIcon(int hidden) { return hidden > 0 ? "checkbox-checked" : "checkbox"; }

// The small building blocks that lay out the control window compactly.

// An invisible widget `width` wide and 1 high: a fixed gap in a row.
class FixedSpacer : public toolkit::Widget {
public:
    explicit FixedSpacer(float w)
        : width(w)
    {
    }
    float width;

protected:
    std::unique_ptr<toolkit::WidgetRenderer> createRenderer() override;
};

std::shared_ptr<FixedSpacer> newFixedSpacer(float width);

// Boxes with a chosen gap between visible children instead of the theme's
// padding; children get their minimum height (width) and the full width
// (height). Hidden children take no room and no gap.
class TightVBoxLayout : public toolkit::BoxLayout {
public:
    explicit TightVBoxLayout(float gap)
        : toolkit::BoxLayout(false, gap, false)
    {
    }
};

class TightHBoxLayout : public toolkit::BoxLayout {
public:
    explicit TightHBoxLayout(float gap)
        : toolkit::BoxLayout(true, gap, false)
    {
    }
};

std::shared_ptr<toolkit::Container> newTightVBox(float gap, std::vector<toolkit::ObjectPtr> objects);
std::shared_ptr<toolkit::Container> newTightHBox(float gap, std::vector<toolkit::ObjectPtr> objects);

// The width a select needs to show the widest of `labels` (measured at the
// theme's text size), with the select's inner padding and arrow.
float selectWidthForLabels(const std::vector<std::string>& labels);
// The select in a one-cell box `width` wide and as high as the select needs.
std::shared_ptr<toolkit::Container> newFixedWidthSelect(std::shared_ptr<toolkit::Select> select, float width);

// A field caption: plain text, size 13, colour #7AAEFF.
inline constexpr toolkit::Color FieldCaptionColor { 122, 174, 255, 255 };
std::shared_ptr<toolkit::Text> newFieldLabel(std::string text);

// A button of low importance on a rounded rectangle that gives it its colour.
struct RoundedButton {
    std::shared_ptr<toolkit::Container> Container; // the stack the caller places
    std::shared_ptr<toolkit::Button> Button;
    std::shared_ptr<toolkit::Rectangle> bg;

    void SetColor(toolkit::Color c);
};

// Puts an existing button on a rounded rectangle of that colour; a button
// hidden at that moment hides the whole stack.
RoundedButton wrapRoundedButton(std::shared_ptr<toolkit::Button> button, toolkit::Color color, float radius);

// A low-importance button on a rounded rectangle with an active look.
struct RoundedToggleButton {
    std::shared_ptr<toolkit::Container> Container;
    std::shared_ptr<toolkit::Button> Button;
    std::shared_ptr<toolkit::Rectangle> bg;
    float radius = 0;

    // Active: filled (66, 135, 245) without border; inactive: (58, 64, 85)
    // with a 1-unit (61, 67, 82) border.
    void SetActive(bool active);
};

inline constexpr toolkit::Color ToggleActiveFill { 66, 135, 245, 255 };
inline constexpr toolkit::Color ToggleInactiveFill { 58, 64, 85, 255 };
inline constexpr toolkit::Color ToggleInactiveBorder { 61, 67, 82, 255 };

// The rectangle starts fully transparent, until the first SetActive.
RoundedToggleButton newRoundedToggleButton(std::string text, std::function<void()> onTapped, float radius);

} // namespace ui
