/*
 * Keeps a text with a cursor and an anchor, and changes them in step so that offsets never point
 * past the text. Incoming text passes through clean before it is stored, and requested positions
 * pass through snap. Edits first remove a selection if there is one, then act at the cursor and
 * end with cursor and anchor equal.
 */
#include "toolkit/widget/EntryModel.h"

#include <algorithm>

#include "internal/core/Utf8.h"
#include "toolkit/text/TextLayout.h"

namespace toolkit {

// Carriage returns are dropped, so "\r\n" becomes a single "\n", or a single space when the model
// has one line.
std::string EntryModel::clean(std::string_view in) const
{
    std::string out;
    out.reserve(in.size());
    for (char c : core::utf8::toValid(in)) {
        if (c == '\r')
            continue;
        if (c == '\n' && !m_multiLine)
            c = ' ';
        out.push_back(c);
    }
    return out;
}

// Finds the first boundary past the offset and steps back one. With boundaries 0, 3 and 6, offset
// 4 finds 6 and returns 3. Offsets past the end are clamped first.
size_t EntryModel::snap(size_t offset) const
{
    offset = std::min(offset, m_text.size());
    auto b = clusterBoundaries(m_text);
    auto it = std::upper_bound(b.begin(), b.end(), offset);
    return it == b.begin() ? 0 : *(it - 1);
}

void EntryModel::setText(std::string text)
{
    m_text = clean(text);
    m_cursor = m_anchor = m_text.size();
}

void EntryModel::setMultiLine(bool m)
{
    m_multiLine = m;
    if (!m) {
        // Cleaning can change the text, so both offsets have to be snapped to the new one.
        m_text = clean(m_text);
        m_cursor = snap(m_cursor);
        m_anchor = snap(m_anchor);
    }
}

std::pair<size_t, size_t> EntryModel::selection() const
{
    return { std::min(m_anchor, m_cursor), std::max(m_anchor, m_cursor) };
}

std::string EntryModel::selectedText() const
{
    auto [a, b] = selection();
    return m_text.substr(a, b - a);
}

void EntryModel::setCursor(size_t offset, bool extend)
{
    m_cursor = snap(offset);
    if (!extend)
        m_anchor = m_cursor;
}

void EntryModel::select(size_t anchor, size_t cursor)
{
    m_anchor = snap(anchor);
    m_cursor = snap(cursor);
}

bool EntryModel::deleteSelection()
{
    if (!hasSelection())
        return false;
    auto [a, b] = selection();
    m_text.erase(a, b - a);
    m_cursor = m_anchor = a;
    return true;
}

bool EntryModel::insert(std::string_view text)
{
    std::string add = clean(text);
    // Deleting leaves the cursor at the start of the removed range, which is where the new text
    // goes. Inserting nothing over a selection still counts as a change.
    bool changed = deleteSelection();
    if (add.empty())
        return changed;
    m_text.insert(m_cursor, add);
    m_cursor += add.size();
    m_anchor = m_cursor;
    return true;
}

bool EntryModel::backspace(bool word)
{
    // A selection is the whole edit: nothing before it is removed, even with `word` set.
    if (deleteSelection())
        return true;
    if (m_cursor == 0)
        return false;
    size_t from = word ? previousWordStart(m_text, m_cursor) : previousCluster(m_text, m_cursor);
    m_text.erase(from, m_cursor - from);
    m_cursor = m_anchor = from;
    return true;
}

bool EntryModel::deleteForward(bool word)
{
    if (deleteSelection())
        return true;
    if (m_cursor >= m_text.size())
        return false;
    size_t to = word ? nextWordEnd(m_text, m_cursor) : nextCluster(m_text, m_cursor);
    m_text.erase(m_cursor, to - m_cursor);
    m_anchor = m_cursor;
    return true;
}

void EntryModel::moveLeft(bool extend, bool word)
{
    // A word move skips this collapse and starts from the cursor, even with a selection.
    if (!extend && hasSelection() && !word) {
        setCursor(selection().first);
        return;
    }
    setCursor(word ? previousWordStart(m_text, m_cursor) : previousCluster(m_text, m_cursor), extend);
}

void EntryModel::moveRight(bool extend, bool word)
{
    if (!extend && hasSelection() && !word) {
        setCursor(selection().second);
        return;
    }
    setCursor(word ? nextWordEnd(m_text, m_cursor) : nextCluster(m_text, m_cursor), extend);
}

} // namespace toolkit
