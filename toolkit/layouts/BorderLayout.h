#pragma once

#include <optional>

#include "toolkit/Container.h"

namespace toolkit {

// Top and bottom span the width at their minimum height; left and right sit
// between them at their minimum width; every other object fills the centre.
// Regions that are absent or hidden take no room; present ones are
// separated from the centre by `padding` (the theme's padding by default).
class BorderLayout : public Layout {
public:
    BorderLayout(ObjectPtr top, ObjectPtr bottom, ObjectPtr left, ObjectPtr right,
        std::optional<float> padding = std::nullopt)
        : m_top(std::move(top))
        , m_bottom(std::move(bottom))
        , m_left(std::move(left))
        , m_right(std::move(right))
        , m_padding(padding)
    {
    }
    void layout(const std::vector<ObjectPtr>& objects, Size size) override;
    Size minSize(const std::vector<ObjectPtr>& objects) override;

private:
    bool isEdge(const ObjectPtr& o) const { return o == m_top || o == m_bottom || o == m_left || o == m_right; }
    ObjectPtr m_top, m_bottom, m_left, m_right;
    std::optional<float> m_padding;
};

// A container with a border layout holding the given edges and centre objects.
std::shared_ptr<Container> newBorder(ObjectPtr top, ObjectPtr bottom, ObjectPtr left, ObjectPtr right,
    std::vector<ObjectPtr> centre = {}, std::optional<float> padding = std::nullopt);

} // namespace toolkit
