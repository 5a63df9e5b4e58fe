/*
 * Draws a check box through a ChoiceRow and flips it on a tap or Space. Both inputs go through
 * setChecked, which stores the state, redraws and then runs the change handler.
 */
#include "toolkit/widget/Check.h"

#include "toolkit/widget/ChoiceRow.h"

namespace toolkit {

namespace {

class CheckRenderer : public SimpleRenderer {
public:
    explicit CheckRenderer(Check& c)
        : m_check(c)
    {
    }
    void refresh() override
    {
        m_row.style(*currentTheme(), m_check.checked() ? "checkbox-checked" : "checkbox", m_check.text(),
            m_check.checked(), m_check.disabled(), m_check.hovered(), m_check.focused());
        setObjects(m_row.objects());
    }
    Size minSize() const override { return m_row.minSize(); }
    void layout(Size size) override { m_row.layout({}, size); }

private:
    Check& m_check;
    ChoiceRow m_row;
};

} // namespace

void Check::setText(std::string text)
{
    m_text = std::move(text);
    refresh();
}

void Check::setChecked(bool checked)
{
    // An equal value stops here, so a handler that sets the same state again does not recurse.
    if (checked == m_checked)
        return;
    m_checked = checked;
    refresh();
    // Runs a copy, so a handler may replace itself through setChangeHandler while it runs.
    if (auto fn = m_onChanged)
        fn(checked);
}

void Check::onTapped(const PointEvent&)
{
    if (!disabled())
        setChecked(!m_checked);
}

void Check::onTypedKey(const KeyEvent& e)
{
    if (e.name == "Space" && !disabled())
        setChecked(!m_checked);
}

std::unique_ptr<WidgetRenderer> Check::createRenderer() { return std::make_unique<CheckRenderer>(*this); }

} // namespace toolkit
