#pragma once

#include <optional>

#include "toolkit/Container.h"

namespace toolkit {

// Rows of (caption, field) pairs, taken from the objects two at a time: the
// captions in a column as wide as the widest caption, the fields filling the
// rest. A row whose field is hidden takes no room; a row whose caption is
// hidden gives its field the whole width. Hide a caption together with its
// field: the layout skips the row but does not hide what it does not place.
class FormLayout : public Layout {
public:
    explicit FormLayout(std::optional<float> padding = std::nullopt)
        : m_padding(padding)
    {
    }
    void layout(const std::vector<ObjectPtr>& objects, Size size) override;
    Size minSize(const std::vector<ObjectPtr>& objects) override;

private:
    float captionWidth(const std::vector<ObjectPtr>& objects) const;
    std::optional<float> m_padding;
};

} // namespace toolkit
