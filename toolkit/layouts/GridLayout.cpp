/*
 * Lays visible objects out in rows of equal cells, in two ways. GridLayout fixes the column count
 * and divides the given size among the cells; GridWrapLayout fixes the cell and derives the
 * columns from the width. The latter's minSize() depends on the row count its last layout()
 * stored, so it is current only after a layout at the present width.
 */
#include "toolkit/layouts/GridLayout.h"

#include <cmath>

#include "toolkit/Layouts.h"

namespace toolkit {

namespace {

// Hidden objects take no cell, so rows are derived from this count and not from the list's size.
// Entries must not be null.
int visibleCount(const std::vector<ObjectPtr>& objects)
{
    int n = 0;
    for (auto& o : objects)
        n += o->visible();
    return n;
}

// Cell edges computed from the index rather than accumulated, so rounding
// never drifts along a long row.
float leading(float cell, float pad, int index) { return (cell + pad) * float(index); }

} // namespace

void GridLayout::layout(const std::vector<ObjectPtr>& objects, Size size)
{
    const float pad = spacingOr(m_padding);
    const int n = visibleCount(objects);
    // Rounds up: 5 objects in 3 columns give (5 + 2) / 3 = 2 rows. At least one row keeps the
    // division below valid when nothing is visible.
    const int rows = std::max(1, (n + m_columns - 1) / m_columns);
    const float cellW = (size.width - pad * float(m_columns - 1)) / float(m_columns);
    const float cellH = (size.height - pad * float(rows - 1)) / float(rows);
    int i = 0;
    for (auto& o : objects) {
        if (!o->visible())
            continue;
        int col = i % m_columns, row = i / m_columns;
        o->move({ leading(cellW, pad, col), leading(cellH, pad, row) });
        // Padding wider than the available space makes the computed cell negative, so the size is
        // clamped to zero.
        o->resize({ std::max(0.f, cellW), std::max(0.f, cellH) });
        ++i;
    }
}

Size GridLayout::minSize(const std::vector<ObjectPtr>& objects)
{
    const float pad = spacingOr(m_padding);
    const int n = visibleCount(objects);
    if (n == 0)
        return {};
    Size cell;
    for (auto& o : objects)
        if (o->visible())
            cell = cell.max(o->minSize());
    const int rows = (n + m_columns - 1) / m_columns;
    return { cell.width * float(m_columns) + pad * float(m_columns - 1), cell.height * float(rows) + pad * float(rows - 1) };
}

void GridWrapLayout::layout(const std::vector<ObjectPtr>& objects, Size size)
{
    const float pad = spacingOr(m_padding);
    int cols = 1;
    // One padding is added to the width because the last column has none after it. Cells of 50
    // with padding 10 in a width of 170 give 180 / 60 = 3 columns.
    if (size.width > m_cell.width)
        cols = std::max(1, int(std::floor((size.width + pad) / (m_cell.width + pad))));
    int i = 0;
    m_rows = 0;
    for (auto& o : objects) {
        if (!o->visible())
            continue;
        int col = i % cols, row = i / cols;
        if (col == 0)
            ++m_rows;
        o->move({ leading(m_cell.width, pad, col), leading(m_cell.height, pad, row) });
        o->resize(m_cell);
        ++i;
    }
    // Keeps minSize() at one cell's height when nothing is visible; zero rows would subtract a
    // padding there.
    m_rows = std::max(1, m_rows);
}

Size GridWrapLayout::minSize(const std::vector<ObjectPtr>&)
{
    const float pad = spacingOr(m_padding);
    return { m_cell.width, m_cell.height * float(m_rows) + pad * float(m_rows - 1) };
}

std::shared_ptr<Container> newGrid(int columns, std::vector<ObjectPtr> objects, std::optional<float> padding)
{
    return std::make_shared<Container>(std::make_shared<GridLayout>(columns, padding), std::move(objects));
}

std::shared_ptr<Container> newGridWrap(Size cell, std::vector<ObjectPtr> objects, std::optional<float> padding)
{
    return std::make_shared<Container>(std::make_shared<GridWrapLayout>(cell, padding), std::move(objects));
}

} // namespace toolkit
