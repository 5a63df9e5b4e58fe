#pragma once

#include "toolkit/CanvasObject.h"

namespace toolkit {

// A filled and/or stroked rectangle with optional rounded corners. The
// stroke is centred on the edge. A square, unstroked, opaque rectangle is
// painted with exact colours (no blending, no smoothing at its edges) so a
// colour key painted with it reaches the screen unchanged.
class Rectangle : public CanvasObject {
public:
    Rectangle() = default;
    explicit Rectangle(Color fill)
        : fillColor(fill)
    {
    }
    static std::shared_ptr<Rectangle> make(Color fill) { return std::make_shared<Rectangle>(fill); }

    Color fillColor;
    Color strokeColor;
    float strokeWidth = 0;
    float cornerRadius = 0;

    void draw(Painter&, Position origin) override;
};

// A straight line from the object's position to position + size (so a
// negative width or height is not needed: lines run top-left to bottom-right
// of their box, or along one edge when one side is 0).
class Line : public CanvasObject {
public:
    Line() = default;
    explicit Line(Color c)
        : strokeColor(c)
    {
    }
    Color strokeColor;
    float strokeWidth = 1;

    void draw(Painter&, Position origin) override;
};

} // namespace toolkit
