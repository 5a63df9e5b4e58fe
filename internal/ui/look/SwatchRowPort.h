#pragma once

#include "internal/ui/look/Colors.h"

namespace ui {

// The colour a row of swatches sets: a tap chooses its swatch's colour, and
// the swatch showing the chosen one is drawn selected. UI thread.
class SwatchRowPort {
public:
    virtual ~SwatchRowPort() = default;
    virtual void choose(RGBA colour) = 0;
    virtual RGBA chosen() const = 0;
};

} // namespace ui
