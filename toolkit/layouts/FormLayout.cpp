/*
 * Arranges objects as rows of caption and field, reading the list by even and odd index. Both
 * passes take the shared column width from captionWidth() and skip the same rows, so the reported
 * minimum matches what layout() places. An unpaired last object is neither measured nor placed.
 */
#include "toolkit/layouts/FormLayout.h"

#include "toolkit/Layouts.h"

namespace toolkit {

// Counts a caption only when its field is visible as well, so skipped rows cannot widen the
// column. Returns 0 when no row has both.
float FormLayout::captionWidth(const std::vector<ObjectPtr>& objects) const
{
    float w = 0;
    for (size_t i = 0; i + 1 < objects.size(); i += 2)
        if (objects[i + 1]->visible() && objects[i]->visible())
            w = std::max(w, objects[i]->minSize().width);
    return w;
}

void FormLayout::layout(const std::vector<ObjectPtr>& objects, Size size)
{
    const float pad = spacingOr(m_padding);
    const float capW = captionWidth(objects);
    // With captions 40 and 60 wide and padding 4, every captioned field starts at 64. Without
    // caption width there is no gap either.
    const float fieldX = capW > 0 ? capW + pad : 0;
    float y = 0;
    for (size_t i = 0; i + 1 < objects.size(); i += 2) {
        auto& caption = objects[i];
        auto& field = objects[i + 1];
        if (!field->visible())
            continue;
        if (!caption->visible()) {
            float h = field->minSize().height;
            field->move({ 0, y });
            field->resize({ size.width, h });
            y += h + pad;
            continue;
        }
        // Caption and field share the taller of their two minimum heights.
        float h = std::max(caption->minSize().height, field->minSize().height);
        caption->move({ 0, y });
        caption->resize({ capW, h });
        field->move({ fieldX, y });
        field->resize({ std::max(0.f, size.width - fieldX), h });
        y += h + pad;
    }
}

Size FormLayout::minSize(const std::vector<ObjectPtr>& objects)
{
    const float pad = spacingOr(m_padding);
    const float capW = captionWidth(objects);
    float fieldW = 0, spanW = 0, h = 0;
    int rows = 0;
    for (size_t i = 0; i + 1 < objects.size(); i += 2) {
        auto& caption = objects[i];
        auto& field = objects[i + 1];
        if (!field->visible())
            continue;
        Size f = field->minSize();
        if (caption->visible()) {
            fieldW = std::max(fieldW, f.width);
            h += std::max(caption->minSize().height, f.height);
        } else {
            // Fields without a caption are tracked apart, because they start at 0 and need no room
            // for the caption column.
            spanW = std::max(spanW, f.width);
            h += f.height;
        }
        ++rows;
    }
    // Padding goes between rows only: three rows add two gaps, and none or one adds nothing.
    if (rows > 1)
        h += pad * float(rows - 1);
    float w = capW > 0 ? capW + pad + fieldW : fieldW;
    return { std::max(w, spanW), h };
}

} // namespace toolkit
