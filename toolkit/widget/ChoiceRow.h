#pragma once

#include <memory>
#include <string>

#include "toolkit/Shapes.h"
#include "toolkit/Text.h"
#include "toolkit/Theme.h"

namespace toolkit {

// The drawing shared by check boxes and radio options: a theme icon, then
// the caption, on a hover/focus highlight.
struct ChoiceRow {
    std::shared_ptr<Rectangle> highlight = std::make_shared<Rectangle>();
    std::shared_ptr<Icon> icon = std::make_shared<Icon>();
    std::shared_ptr<Text> text = std::make_shared<Text>();

    void style(const Theme& theme, const std::string& iconName, const std::string& caption, bool on, bool disabled,
        bool hovered, bool focused);
    std::vector<ObjectPtr> objects() const { return { highlight, icon, text }; }
    Size minSize() const;
    void layout(Position at, Size size);
};

} // namespace toolkit
