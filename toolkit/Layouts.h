#pragma once

#include "toolkit/Container.h"

namespace toolkit {

// Objects one below the other, each as wide as the container and as tall as
// its minimum, with `gap` units between visible objects.
class VBoxLayout : public Layout {
public:
    explicit VBoxLayout(float gap = 0)
        : m_gap(gap)
    {
    }
    void layout(const std::vector<ObjectPtr>& objects, Size size) override;
    Size minSize(const std::vector<ObjectPtr>& objects) override;

private:
    float m_gap;
};

// Objects side by side, each as tall as the container and as wide as its
// minimum, with `gap` units between visible objects.
class HBoxLayout : public Layout {
public:
    explicit HBoxLayout(float gap = 0)
        : m_gap(gap)
    {
    }
    void layout(const std::vector<ObjectPtr>& objects, Size size) override;
    Size minSize(const std::vector<ObjectPtr>& objects) override;

private:
    float m_gap;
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
