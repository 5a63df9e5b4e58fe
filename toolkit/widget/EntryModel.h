#pragma once

#include <string>
#include <string_view>
#include <utility>

namespace toolkit {

// The editing state of an entry, without any drawing: the text, the cursor
// and the selection anchor (byte offsets on character-cluster boundaries),
// and the edits keys and the clipboard make. A single-line model turns line
// breaks in inserted text into spaces.
class EntryModel {
public:
    explicit EntryModel(bool multiLine = false)
        : m_multiLine(multiLine)
    {
    }

    const std::string& text() const { return m_text; }
    // Replaces the text; the cursor goes to its end, the selection is dropped.
    void setText(std::string text);
    bool multiLine() const { return m_multiLine; }
    void setMultiLine(bool m);

    size_t cursor() const { return m_cursor; }
    size_t anchor() const { return m_anchor; }
    bool hasSelection() const { return m_anchor != m_cursor; }
    // The selected bytes, start before end.
    std::pair<size_t, size_t> selection() const;
    std::string selectedText() const;
    // Moves the cursor (snapped to a cluster boundary); with `extend` the
    // anchor stays, otherwise it follows.
    void setCursor(size_t offset, bool extend = false);
    void select(size_t anchor, size_t cursor);
    void selectAll() { select(0, m_text.size()); }
    void clearSelection() { m_anchor = m_cursor; }

    // Edits; each returns true when the text changed.
    bool insert(std::string_view text);
    bool deleteSelection();
    bool backspace(bool word = false);
    bool deleteForward(bool word = false);

    // Cursor moves by character or word; without `extend` a selection
    // collapses to its edge first.
    void moveLeft(bool extend, bool word = false);
    void moveRight(bool extend, bool word = false);

private:
    std::string clean(std::string_view in) const;
    size_t snap(size_t offset) const;

    std::string m_text;
    size_t m_cursor = 0;
    size_t m_anchor = 0;
    bool m_multiLine;
};

} // namespace toolkit
