#pragma once

#include <set>
#include <string>
#include <vector>

// The state and layout rules of the target-language picker that the button
// "多选" opens: one check box per target label over a working copy of the
// selection, confirmed by "确定", discarded by closing. The pop-up widget
// builds itself from these rules.
namespace ui {

class LanguageState;

class TargetLanguagePicker {
public:
    // The "多选" button: closes an open picker (the working set is dropped)
    // and returns false; otherwise opens it over a copy of the selection and
    // returns true.
    bool toggle(const LanguageState& languages);
    void close();
    bool isOpen() const { return m_open; }

    // One box per target label, in list order.
    const std::vector<std::string>& labels() const { return m_labels; }
    bool checked(const std::string& label) const { return m_working.contains(label); }
    void setChecked(const std::string& label, bool on);
    const std::set<std::string>& workingSet() const { return m_working; }

    // Layout: 4 columns below 24 boxes, else 3; box k goes into column
    // k mod columns, so a row reads in list order.
    static int columnsFor(int boxes);
    static int columnOf(int index, int columns);
    // 2 plus the first box's minimum height, or 38 when that is not positive.
    static float rowHeight(float firstBoxMinHeight);
    // Row height times the rows (clamped to 4..10) plus 24.
    static float scrollMinHeight(int boxes, float firstBoxMinHeight);

    // The opaque backing colour and the gap below the "多选" button.
    static constexpr unsigned char background[4] = { 27, 31, 44, 255 };
    static constexpr float gapBelowButton = 4;
    static constexpr float boxSpacing = 2;

private:
    bool m_open = false;
    std::vector<std::string> m_labels;
    std::set<std::string> m_working;
};

} // namespace ui
