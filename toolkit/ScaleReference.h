#pragma once

#include <mutex>

#include "toolkit/Display.h"
#include "toolkit/Geometry.h"

namespace toolkit {

class Window;

// The largest scale at which a reference window of minimum size `minSize`
// (units) plus its frame fits 90 % of the work area's height and 95 % of its
// width, in steps of 0.05 and never below 0.8. 0 means "no cap".
float fitScale(int workWidth, int workHeight, const FrameExtents& frame, Size minSize);

// The driver-wide scale reference: the window whose minimum size decides how
// far decorated windows may be scaled on small screens.
class ScaleReference {
public:
    // Makes `w` the reference with its current minimum size (null clears).
    void set(const Window* w, Size minSize);
    // The reference and its recorded minimum size.
    std::pair<const Window*, Size> get() const;
    // Run when `w` is fitted to its content with minimum size `now`. True
    // when `w` is the reference and its size moved by more than 2 % of the
    // recorded size in either direction (the new size is then recorded and
    // the decorated windows need their scales reloaded).
    bool checkScaleReference(const Window* w, Size now);

private:
    mutable std::mutex m_mu;
    const Window* m_window = nullptr;
    Size m_size;
};

} // namespace toolkit
