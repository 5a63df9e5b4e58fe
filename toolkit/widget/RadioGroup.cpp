/*
 * Lays out one row per option and remembers the choice by its text. Taps and keys end in
 * setSelected, which checks the value, refreshes and then runs the change handler. The renderer
 * builds its rows in refresh and records their rectangles in layout; the widget asks it for those
 * rectangles to find the option under a point, so a hit test reflects the last layout and not a
 * later change.
 */
#include "toolkit/widget/RadioGroup.h"

#include <algorithm>

#include "toolkit/widget/ChoiceRow.h"

namespace toolkit {

namespace {

class RadioRenderer : public WidgetRenderer {
public:
    explicit RadioRenderer(RadioGroup& g)
        : m_group(g)
    {
    }
    void refresh() override
    {
        auto theme = currentTheme();
        m_rows.resize(m_group.options().size());
        for (size_t i = 0; i < m_rows.size(); ++i) {
            const auto& opt = m_group.options()[i];
            bool on = opt == m_group.selected();
            // The last flag goes to the chosen row, or to the first one while nothing is chosen,
            // so a focused group still has a row to mark.
            m_rows[i].style(*theme, on ? "radio-button-checked" : "radio-button", opt, on, m_group.disabled(),
                m_group.hoveredIndex() == int(i), m_group.focused() && (on || (m_group.selected().empty() && i == 0)));
        }
    }
    std::vector<ObjectPtr> objects() const override
    {
        std::vector<ObjectPtr> out;
        for (auto& r : m_rows)
            for (auto& o : r.objects())
                out.push_back(o);
        return out;
    }
    Size minSize() const override
    {
        Size m;
        for (auto& r : m_rows) {
            Size s = r.minSize();
            // Widths add up in a row, heights in a column: options of 80 x 20 and 100 x 20 need
            // 180 x 20 in a row and 100 x 40 in a column.
            if (m_group.horizontal())
                m = { m.width + s.width, std::max(m.height, s.height) };
            else
                m = { std::max(m.width, s.width), m.height + s.height };
        }
        return m;
    }
    void layout(Size size) override
    {
        m_rects.clear();
        float at = 0;
        for (auto& r : m_rows) {
            Size s = r.minSize();
            // The rectangle takes the group's full size across the direction of the rows, so a
            // point beside a short label still hits its option.
            Rect rect = m_group.horizontal() ? Rect { at, 0, s.width, size.height } : Rect { 0, at, size.width, s.height };
            r.layout({ rect.x, rect.y }, { rect.width, rect.height });
            m_rects.push_back(rect);
            at += m_group.horizontal() ? s.width : s.height;
        }
    }
    int optionAt(Position p) const
    {
        for (size_t i = 0; i < m_rects.size(); ++i)
            if (m_rects[i].contains(p))
                return int(i);
        return -1;
    }
    Rect optionRect(int i) const { return i >= 0 && size_t(i) < m_rects.size() ? m_rects[size_t(i)] : Rect {}; }

private:
    RadioGroup& m_group;
    std::vector<ChoiceRow> m_rows;
    std::vector<Rect> m_rects;
};

} // namespace

void RadioGroup::setOptions(std::vector<std::string> options)
{
    m_options = std::move(options);
    // A choice that is also in the new list is kept; otherwise it is cleared without running the
    // change handler.
    if (std::find(m_options.begin(), m_options.end(), m_selected) == m_options.end())
        m_selected.clear();
    refresh();
}

void RadioGroup::setSelected(const std::string& value)
{
    if (value == m_selected)
        return;
    if (!value.empty() && std::find(m_options.begin(), m_options.end(), value) == m_options.end())
        return;
    m_selected = value;
    refresh();
    if (auto fn = m_onChanged)
        fn(m_selected);
}

void RadioGroup::setRequired(bool r)
{
    m_required = r;
    refresh();
}

void RadioGroup::setHorizontal(bool h)
{
    m_horizontal = h;
    refresh();
}

int RadioGroup::optionAt(Position p) const { return static_cast<RadioRenderer&>(renderer()).optionAt(p); }

Rect RadioGroup::optionRect(int i) const { return static_cast<RadioRenderer&>(renderer()).optionRect(i); }

void RadioGroup::onTapped(const PointEvent& e)
{
    if (disabled())
        return;
    int i = optionAt(e.position);
    if (i < 0)
        return;
    const auto& opt = m_options[size_t(i)];
    if (opt == m_selected) {
        // The flag is checked here and not in setSelected, so code can still clear a required
        // group.
        if (!m_required)
            setSelected("");
        return;
    }
    setSelected(opt);
}

void RadioGroup::onMouseMoved(const PointEvent& e)
{
    int i = optionAt(e.position);
    if (i == m_hoveredIndex)
        return;
    m_hoveredIndex = i;
    refresh();
}

void RadioGroup::onMouseOut()
{
    m_hoveredIndex = -1;
    setHovered(false);
}

bool RadioGroup::acceptsKey(const KeyEvent& e) const
{
    return e.name == "Up" || e.name == "Down" || e.name == "Left" || e.name == "Right" || e.name == "Space";
}

void RadioGroup::onTypedKey(const KeyEvent& e)
{
    if (disabled() || m_options.empty())
        return;
    auto it = std::find(m_options.begin(), m_options.end(), m_selected);
    int cur = it == m_options.end() ? -1 : int(it - m_options.begin());
    int n = int(m_options.size());
    if (e.name == "Space") {
        // Space makes a first choice; it neither moves nor clears an existing one.
        if (cur < 0)
            setSelected(m_options.front());
        return;
    }
    bool back = e.name == "Up" || e.name == "Left";
    // Adding n - 1 steps back without going negative: with 3 options, Up from 0 gives (0 + 2) % 3
    // = 2, and Down from 2 gives 0. With no choice yet, Down or Right starts at the first option
    // and Up or Left at the last.
    int next = cur < 0 ? (back ? n - 1 : 0) : (cur + (back ? n - 1 : 1)) % n;
    setSelected(m_options[size_t(next)]);
}

std::unique_ptr<WidgetRenderer> RadioGroup::createRenderer() { return std::make_unique<RadioRenderer>(*this); }

} // namespace toolkit
