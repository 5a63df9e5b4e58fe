#pragma once

#include "toolkit/Container.h"

namespace toolkit {

// Objects in a row or a column, each as long as its minimum along the
// direction and filling the container across it, with `gap` units between
// visible objects.
class BoxLayout : public Layout {
public:
    BoxLayout(bool horizontal, float gap)
        : m_horizontal(horizontal)
        , m_gap(gap)
    {
    }
    void layout(const std::vector<ObjectPtr>& objects, Size size) override;
    Size minSize(const std::vector<ObjectPtr>& objects) override;

private:
    bool m_horizontal;
    float m_gap;
};

// Objects one below the other.
class VBoxLayout : public BoxLayout {
public:
    explicit VBoxLayout(float gap = 0)
        : BoxLayout(false, gap)
    {
    }
};

// Objects side by side.
class HBoxLayout : public BoxLayout {
public:
    explicit HBoxLayout(float gap = 0)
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

// Like StackLayout, inset by `padding` on every side.
class PaddedLayout : public Layout {
public:
    explicit PaddedLayout(float padding)
        : m_padding(padding)
    {
    }
    void layout(const std::vector<ObjectPtr>& objects, Size size) override;
    Size minSize(const std::vector<ObjectPtr>& objects) override;

private:
    float m_padding;
};

} // namespace toolkit
