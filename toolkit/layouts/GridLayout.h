#pragma once

#include <optional>

#include "toolkit/Container.h"

namespace toolkit {

// `columns` equal columns and as many equal rows as the visible objects
// need, filled row by row, `padding` between cells (theme padding by default).
// Each cell is as large as the largest visible object needs.
class GridLayout : public Layout {
public:
    explicit GridLayout(int columns, std::optional<float> padding = std::nullopt)
        : m_columns(std::max(1, columns))
        , m_padding(padding)
    {
    }
    void layout(const std::vector<ObjectPtr>& objects, Size size) override;
    Size minSize(const std::vector<ObjectPtr>& objects) override;
    int columns() const { return m_columns; }

private:
    int m_columns;
    std::optional<float> m_padding;
};

// Cells of one fixed size, as many per row as the width holds (at least
// one), wrapping onto more rows. The minimum width is one cell; the minimum
// height covers the rows of the last layout. Each container needs its own
// instance, because the row count is remembered.
class GridWrapLayout : public Layout {
public:
    explicit GridWrapLayout(Size cell, std::optional<float> padding = std::nullopt)
        : m_cell(cell)
        , m_padding(padding)
    {
    }
    void layout(const std::vector<ObjectPtr>& objects, Size size) override;
    Size minSize(const std::vector<ObjectPtr>& objects) override;
    Size cellSize() const { return m_cell; }
    void setCellSize(Size s) { m_cell = s; }

private:
    Size m_cell;
    std::optional<float> m_padding;
    int m_rows = 1;
};

std::shared_ptr<Container> newGrid(int columns, std::vector<ObjectPtr> objects, std::optional<float> padding = std::nullopt);
std::shared_ptr<Container> newGridWrap(Size cell, std::vector<ObjectPtr> objects, std::optional<float> padding = std::nullopt);

} // namespace toolkit
