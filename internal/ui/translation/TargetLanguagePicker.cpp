/*
 * Keeps the ticked labels in a scratch set apart from the live selection, so setChecked changes
 * nothing outside until a caller reads workingSet, which must happen before close clears it. The
 * label list is taken at opening and stays in place after closing.
 */
#include "internal/ui/translation/TargetLanguagePicker.h"

#include <algorithm>

#include "internal/ui/translation/LanguageState.h"

namespace ui {

bool TargetLanguagePicker::toggle(const LanguageState& languages)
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

void TargetLanguagePicker::close()
{
    m_open = false;
    m_working.clear();
}

void TargetLanguagePicker::setChecked(const std::string& label, bool on)
{
    if (on)
        m_working.insert(label);
    else
        m_working.erase(label);
}

int TargetLanguagePicker::columnsFor(int boxes) { return boxes < 24 ? 4 : 3; }

int TargetLanguagePicker::columnOf(int index, int columns) { return columns > 0 ? index % columns : 0; }

float TargetLanguagePicker::rowHeight(float firstBoxMinHeight)
{
    return firstBoxMinHeight > 0 ? 2 + firstBoxMinHeight : 38;
}

float TargetLanguagePicker::scrollMinHeight(int boxes, float firstBoxMinHeight)
{
    const int columns = columnsFor(boxes);
    // Rounds up, so a part-filled row counts: 25 boxes in 3 columns give (25 + 2) / 3 = 9 rows.
    // With no boxes the clamp still reserves 4 rows, 4 * 38 + 24 = 176 at the default row height.
    const int rows = (boxes + columns - 1) / columns;
    return rowHeight(firstBoxMinHeight) * static_cast<float>(std::clamp(rows, 4, 10)) + 24;
}

} // namespace ui
