/*
 * Keeps the picker's open state with a working set of ticked languages, and computes its grid
 * layout. Opening copies the current selection from LanguageState; ticks change only that copy,
 * and closing clears it, so a choice must be read before close.
 */
#include "internal/ui/TargetLanguagePicker.h"

#include <algorithm>

#include "internal/ui/LanguageState.h"

namespace ui {

bool targetLanguagePicker::toggle(const LanguageState& languages)
{
    if (m_open) {
        close();
        return false;
    }
    m_labels = languages.targetList();
    const auto selected = languages.selectedTargetLanguages();
    m_working = std::set<std::string>(selected.begin(), selected.end());
    m_open = true;
    return true;
}

void targetLanguagePicker::close()
{
    m_open = false;
    m_working.clear();
}

void targetLanguagePicker::setChecked(const std::string& label, bool on)
{
    if (on)
        m_working.insert(label);
    else
        m_working.erase(label);
}

int targetLanguagePicker::columnsFor(int boxes) { return boxes < 24 ? 4 : 3; }

int targetLanguagePicker::columnOf(int index, int columns) { return columns > 0 ? index % columns : 0; }

float targetLanguagePicker::rowHeight(float firstBoxMinHeight)
{
    return firstBoxMinHeight > 0 ? 2 + firstBoxMinHeight : 38;
}

// Rows round up and are held between 4 and 10: 25 boxes take 3 columns and 9 rows, and without a
// measured box height that gives 38 * 9 + 24 = 366.
float targetLanguagePicker::scrollMinHeight(int boxes, float firstBoxMinHeight)
{
    const int columns = columnsFor(boxes);
    const int rows = (boxes + columns - 1) / columns;
    return rowHeight(firstBoxMinHeight) * static_cast<float>(std::clamp(rows, 4, 10)) + 24;
}

} // namespace ui
