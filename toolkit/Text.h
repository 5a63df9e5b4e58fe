#pragma once

#include <string>

#include "toolkit/CanvasObject.h"
#include "toolkit/text/TextStyle.h"

namespace toolkit {

// Text as a widget keeps and shows it: valid UTF-8, where bytes that make no
// character are replaced (core::utf8::toValid). Texts reach widgets from
// files, paths and peers' messages, which may hold any bytes; what a window
// shows is text, for whoever reads it as for the painter.
std::string shownTextOf(std::string text);

// One line of text drawn with the toolkit's text painter. Its minimum size
// is the measured size of the text; alignment places it within a wider box.
class Text : public CanvasObject {
public:
    Text() = default;
    Text(std::string t, Color c)
        : text(std::move(t))
        , color(c)
    {
    }

    std::string text;
    Color color;
    float textSize = 0; // 0: the theme's text size
    TextStyle style;
    TextAlign alignment = TextAlign::Leading;

    float effectiveSize() const;
    Size minSize() const override;
    void draw(Painter&, Position origin) override;
};

// A theme icon (a glyph of the icon font) drawn square at the object's size.
class Icon : public CanvasObject {
public:
    Icon() = default;
    Icon(std::string n, Color c)
        : name(std::move(n))
        , color(c)
    {
    }
    std::string name;
    Color color;

    Size minSize() const override;
    void draw(Painter&, Position origin) override;
};

} // namespace toolkit
