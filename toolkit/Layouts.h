#pragma once

#include <optional>

#include "toolkit/Container.h"

namespace toolkit {

// The gap or inset a layout uses: a fixed number of units, or (nullopt) the
// theme's padding as it is when the layout runs, so a theme change respaces
// every box without rebuilding it.
float spacingOr(const std::optional<float>& units);

// Takes the free room of a box layout along the box's direction; several
// share it equally, and a pair of them centres what lies between. Elsewhere
// it is an invisible object of no size.
class Spacer : public CanvasObject {
public:
    static std::shared_ptr<Spacer> make() { return std::make_shared<Spacer>(); }
};

// Objects in a row or a column, each as long as its minimum along the
// direction and filling the container across it, with `gap` units between
// visible objects. Spacers take the room that is left over and no gap,
// unless `expandSpacers` is off: then they are objects like any other.
class BoxLayout : public Layout {
public:
    BoxLayout(bool horizontal, std::optional<float> gap, bool expandSpacers = true)
        : m_horizontal(horizontal)
        , m_gap(gap)
        , m_expandSpacers(expandSpacers)
    {
    }
    void layout(const std::vector<ObjectPtr>& objects, Size size) override;
    Size minSize(const std::vector<ObjectPtr>& objects) override;
    bool horizontal() const { return m_horizontal; }
    float gap() const { return spacingOr(m_gap); }

private:
    bool isExpanding(const ObjectPtr& o) const;
    bool m_horizontal;
    std::optional<float> m_gap;
    bool m_expandSpacers;
};

// Objects one below the other, the theme's padding between them unless a
// gap is given.
class VBoxLayout : public BoxLayout {
public:
    explicit VBoxLayout(std::optional<float> gap = std::nullopt)
        : BoxLayout(false, gap)
    {
    }
};

// Objects side by side.
class HBoxLayout : public BoxLayout {
public:
    explicit HBoxLayout(std::optional<float> gap = std::nullopt)
        : BoxLayout(true, gap)
    {
    }
};

// Every object fills the whole container, later ones on top.
class StackLayout : public Layout {
public:
    void layout(const std::vector<ObjectPtr>& objects, Size size) override;
    Size minSize(const std::vector<ObjectPtr>& objects) override;
};

// Like StackLayout, inset by `padding` on every side (the theme's padding
// when none is given).
class PaddedLayout : public Layout {
public:
    explicit PaddedLayout(std::optional<float> padding = std::nullopt)
        : m_padding(padding)
    {
    }
    void layout(const std::vector<ObjectPtr>& objects, Size size) override;
    Size minSize(const std::vector<ObjectPtr>& objects) override;

private:
    std::optional<float> m_padding;
};

// Every object at its minimum size in the middle of the container.
class CenterLayout : public Layout {
public:
    void layout(const std::vector<ObjectPtr>& objects, Size size) override;
    Size minSize(const std::vector<ObjectPtr>& objects) override;
};

} // namespace toolkit

#include "toolkit/layouts/BorderLayout.h"
#include "toolkit/layouts/FormLayout.h"
#include "toolkit/layouts/GridLayout.h"
#include "toolkit/layouts/Make.h"
