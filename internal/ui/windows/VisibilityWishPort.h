#pragma once

namespace ui {

// What the owner of a watched window wants of it: whether it is still to be
// shown (one the program has decided otherwise about meanwhile is left
// alone), and its placement applied again after a repair. Called off the
// main thread.
class VisibilityWishPort {
public:
    virtual ~VisibilityWishPort() = default;
    virtual bool stillWanted() const = 0;
    virtual void reapply() = 0;
};

} // namespace ui
