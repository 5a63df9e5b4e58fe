#pragma once

#include "internal/ui/windows/WindowFrame.h"

namespace ui {

// What a window's drag layer tells the window's owner: a move by drag ended,
// the pointer came over the window or left it. The layer holds its owner
// weakly. UI thread.
class DragLayerPort {
public:
    virtual ~DragLayerPort() = default;
    virtual void dragEnded(WindowId) { }
    virtual void hovered(bool /*inside*/) { }
};

} // namespace ui
