/*
 * Draws a column of equally tall text rows and turns pointer positions and keys into row indexes.
 * The widget holds the items, the highlighted index and the current index; its setters store an
 * index and call refresh, and the renderer reads that state back through its reference to the
 * menu. Taps and the picking keys both end in pick. Drawing and hit testing share rowHeight, so
 * the row drawn and the row found agree.
 */
#include "toolkit/widget/MenuList.h"

#include "toolkit/Shapes.h"
#include "toolkit/Text.h"
#include "toolkit/Theme.h"
#include "toolkit/text/TextLayout.h"

namespace toolkit {

namespace {

float rowHeight()
{
    auto theme = currentTheme();
    return lineHeight(theme->size(sizes::Text), {}) + theme->size(sizes::InnerPadding);
}

class MenuRenderer : public SimpleRenderer {
public:
    explicit MenuRenderer(MenuList& m)
        : m_menu(m)
    {
    }
    void refresh() override
    {
        auto theme = currentTheme();
        m_highlight->fillColor = theme->color(colors::Hover);
        m_highlight->cornerRadius = theme->size(sizes::SelectionRadius);
        m_check->color = theme->color(colors::Primary);
        m_check->name = "check";
        // Text objects are rebuilt when the number of items differs from the last refresh;
        // otherwise they are kept and just get their string and colour again below.
        if (m_texts.size() != m_menu.items().size()) {
            m_texts.clear();
            for (auto& item : m_menu.items())
                m_texts.push_back(std::make_shared<Text>(item, Color {}));
        }
        for (size_t i = 0; i < m_texts.size(); ++i) {
            m_texts[i]->text = m_menu.items()[i];
            m_texts[i]->color = theme->color(colors::Foreground);
        }
        std::vector<ObjectPtr> objs { m_highlight, m_check };
        for (auto& t : m_texts)
            objs.push_back(t);
        setObjects(std::move(objs));
    }
    Size minSize() const override
    {
        auto theme = currentTheme();
        float pad = theme->size(sizes::InnerPadding);
        float w = 0;
        for (auto& t : m_texts)
            w = std::max(w, textWidth(t->text, t->effectiveSize(), {}));
        return { w + 2 * pad + theme->size(sizes::InlineIcon), rowHeight() * float(m_texts.size()) };
    }
    void layout(Size size) override
    {
        auto theme = currentTheme();
        float pad = theme->size(sizes::InnerPadding), icon = theme->size(sizes::InlineIcon), rh = rowHeight();
        for (size_t i = 0; i < m_texts.size(); ++i) {
            float lh = lineHeight(m_texts[i]->effectiveSize(), {});
            // The text starts after the check mark's column and leaves one padding at the right:
            // with padding 8, icon 20 and width 100 it spans 28 to 92.
            m_texts[i]->move({ pad / 2 + icon + pad / 2, float(i) * rh + (rh - lh) / 2 });
            m_texts[i]->resize({ std::max(0.f, size.width - icon - 2 * pad), lh });
        }
        int h = m_menu.highlighted();
        // The index may be -1 or past the end, as setHighlighted does not check it; the bar is
        // then hidden.
        if (h >= 0 && h < int(m_texts.size())) {
            m_highlight->show();
            m_highlight->move({ 0, float(h) * rh });
            m_highlight->resize({ size.width, rh });
        } else {
            m_highlight->hide();
        }
        int c = m_menu.current();
        if (c >= 0 && c < int(m_texts.size())) {
            m_check->show();
            m_check->move({ pad / 2, float(c) * rh + (rh - icon) / 2 });
            m_check->resize({ icon, icon });
        } else {
            m_check->hide();
        }
    }

private:
    MenuList& m_menu;
    std::shared_ptr<Rectangle> m_highlight = std::make_shared<Rectangle>();
    std::shared_ptr<Icon> m_check = std::make_shared<Icon>();
    std::vector<std::shared_ptr<Text>> m_texts;
};

} // namespace

void MenuList::setHighlighted(int i)
{
    if (i == m_highlighted)
        return;
    m_highlighted = i;
    refresh();
}

void MenuList::setCurrent(int i)
{
    m_current = i;
    refresh();
}

int MenuList::itemAt(Position p) const
{
    // A negative y needs its own test because the cast truncates towards zero, so a point just
    // above the list would count as row 0. With rows 30 high, y 65 gives row 2.
    if (p.x < 0 || p.x >= size().width || p.y < 0)
        return -1;
    int i = int(p.y / rowHeight());
    return i < int(m_items.size()) ? i : -1;
}

Rect MenuList::itemRect(int i) const
{
    float rh = rowHeight();
    return { 0, float(i) * rh, size().width, rh };
}

void MenuList::pick(int i)
{
    if (i < 0 || i >= int(m_items.size()))
        return;
    // Called through a copy, which stays alive even if the call destroys the menu.
    if (auto fn = m_onPicked)
        fn(i);
}

void MenuList::onTapped(const PointEvent& e) { pick(itemAt(e.position)); }

void MenuList::onMouseMoved(const PointEvent& e)
{
    int i = itemAt(e.position);
    // Outside the rows the last highlight stays, so the keys can go on from it.
    if (i >= 0)
        setHighlighted(i);
}

bool MenuList::acceptsKey(const KeyEvent& e) const
{
    return e.name == "Up" || e.name == "Down" || e.name == "Return" || e.name == "Enter" || e.name == "Space"
        || e.name == "Home" || e.name == "End";
}

void MenuList::onTypedKey(const KeyEvent& e)
{
    int n = int(m_items.size());
    if (n == 0)
        return;
    // Without a highlight the keys start from the current item: with 5 items and item 2 current,
    // Down highlights 3. With neither, Down takes the first and Up the last. The ends do not wrap.
    int h = m_highlighted < 0 ? m_current : m_highlighted;
    if (e.name == "Down")
        setHighlighted(h < 0 ? 0 : std::min(n - 1, h + 1));
    else if (e.name == "Up")
        setHighlighted(h < 0 ? n - 1 : std::max(0, h - 1));
    else if (e.name == "Home")
        setHighlighted(0);
    else if (e.name == "End")
        setHighlighted(n - 1);
    else
        pick(h);
}

std::unique_ptr<WidgetRenderer> MenuList::createRenderer() { return std::make_unique<MenuRenderer>(*this); }

} // namespace toolkit
