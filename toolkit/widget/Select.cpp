/*
 * Draws a drop-down and runs its menu. The chosen value is kept as text, not as an index, so it
 * survives a reordering of the options. Opening builds a new menu list, wraps it in a scroll
 * container if it is too tall, and shows it in a popup. A pick comes back as an index, is turned
 * into a value and goes through setSelected to choose, which updates the drawing and runs the
 * change handler. The renderer's refresh picks colours and text; its layout cuts that text to the
 * width.
 */
#include "toolkit/widget/Select.h"

#include <algorithm>

#include "toolkit/Shapes.h"
#include "toolkit/Text.h"
#include "toolkit/Theme.h"
#include "toolkit/text/TextLayout.h"
#include "toolkit/widget/MenuList.h"
#include "toolkit/widget/PopUp.h"
#include "toolkit/widget/Scroll.h"

namespace toolkit {

namespace {

class SelectRenderer : public SimpleRenderer {
public:
    explicit SelectRenderer(Select& s)
        : m_select(s)
    {
        m_objects = { m_background, m_text, m_arrow };
    }
    void refresh() override
    {
        auto theme = currentTheme();
        bool off = m_select.disabled();
        m_background->fillColor = off ? theme->color(colors::DisabledButton)
            : m_select.hovered()       ? theme->color(colors::Hover)
                                       : theme->color(colors::InputBackground);
        if (!off && m_select.hovered()) {
            // Hover lightens the input background rather than replacing it.
            Color base = theme->color(colors::InputBackground), h = theme->color(colors::Hover);
            // Weighs the hover colour by its alpha: base 200 and hover 0 at alpha 51 give 200 *
            // 204 / 255 = 160.
            auto mix = [&](uint8_t b, uint8_t o) { return uint8_t((b * (255 - h.a) + o * h.a) / 255); };
            m_background->fillColor = { mix(base.r, h.r), mix(base.g, h.g), mix(base.b, h.b), base.a };
        }
        m_background->cornerRadius = theme->size(sizes::InputRadius);
        m_background->strokeColor = m_select.focused() ? theme->color(colors::Primary) : theme->color(colors::InputBorder);
        m_background->strokeWidth = m_select.focused() ? 2 : theme->size(sizes::InputBorder);
        bool empty = m_select.selected().empty();
        // The full text is kept apart from m_text, which layout overwrites with the cut version,
        // so a wider select can show more again.
        m_shownText = empty ? m_select.placeholder() : m_select.selected();
        m_text->color = off ? theme->color(colors::Disabled) : empty ? theme->color(colors::Placeholder) : theme->color(colors::Foreground);
        m_arrow->name = "menu-drop-down";
        m_arrow->color = off ? theme->color(colors::Disabled) : theme->color(colors::Foreground);
    }
    Size minSize() const override
    {
        float pad = Select::innerPadding();
        return { Select::widthForText(m_select.placeholder()), lineHeight(m_text->effectiveSize(), {}) + pad };
    }
    void layout(Size size) override
    {
        float pad = Select::innerPadding(), icon = Select::arrowWidth();
        m_background->move({});
        m_background->resize(size);
        float lh = lineHeight(m_text->effectiveSize(), {});
        // Three pads: before the text, between text and arrow, and after the arrow. widthForText
        // counts four, which leaves one spare.
        float room = std::max(0.f, size.width - 3 * pad - icon);
        m_text->text = ellipsize(m_shownText, room, m_text->effectiveSize(), {});
        m_text->move({ pad, (size.height - lh) / 2 });
        m_text->resize({ room, lh });
        m_arrow->move({ size.width - pad - icon, (size.height - icon) / 2 });
        m_arrow->resize({ icon, icon });
    }

private:
    Select& m_select;
    std::shared_ptr<Rectangle> m_background = std::make_shared<Rectangle>();
    std::shared_ptr<Text> m_text = std::make_shared<Text>();
    std::shared_ptr<Icon> m_arrow = std::make_shared<Icon>();
    std::string m_shownText;
};

} // namespace

float Select::innerPadding() { return currentTheme()->size(sizes::InnerPadding); }

float Select::arrowWidth() { return currentTheme()->size(sizes::InlineIcon); }

float Select::widthForText(std::string_view text)
{
    return textWidth(text, currentTheme()->size(sizes::Text), {}) + 4 * innerPadding() + arrowWidth();
}

void Select::setOptions(std::vector<std::string> options)
{
    m_options = std::move(options);
    if (std::find(m_options.begin(), m_options.end(), m_selected) == m_options.end())
        m_selected.clear();
    // An open menu reports picks as indexes into the options it was built from, so it must not
    // outlive them.
    closeMenu();
    refresh();
}

int Select::selectedIndex() const
{
    auto it = std::find(m_options.begin(), m_options.end(), m_selected);
    // Duplicate options give the first index, and an empty selection gives -1 even if "" is itself
    // an option.
    return it == m_options.end() || m_selected.empty() ? -1 : int(it - m_options.begin());
}

void Select::choose(const std::string& value, bool notify)
{
    if (!value.empty() && std::find(m_options.begin(), m_options.end(), value) == m_options.end())
        return;
    m_selected = value;
    refresh();
    // The handler is copied before the call, so it can replace itself through setChangeHandler
    // while it runs.
    if (notify)
        if (auto fn = m_onChanged)
            fn(m_selected);
}

void Select::setSelected(const std::string& value)
{
    if (value.empty())
        return;
    choose(value, true);
}

void Select::setSelectedIndex(int index)
{
    if (index >= 0 && index < int(m_options.size()))
        setSelected(m_options[size_t(index)]);
}

void Select::setSelectedQuietly(const std::string& value) { choose(value, false); }

void Select::setPlaceholder(std::string p)
{
    m_placeholder = std::move(p);
    refresh();
}

std::shared_ptr<MenuList> Select::menuList() const
{
    if (!m_popup)
        return nullptr;
    auto content = m_popup->content();
    // openMenu puts a long list inside a Scroll, so that has to be unwrapped first.
    if (auto scroll = std::dynamic_pointer_cast<Scroll>(content))
        content = scroll->content();
    return std::dynamic_pointer_cast<MenuList>(content);
}

// Only closeMenu empties m_popup. A popup that was hidden in another way is still held, so its
// shown state has to be checked too.
bool Select::menuOpen() const { return m_popup && m_popup->shown(); }

void Select::openMenu()
{
    auto c = canvas();
    if (disabled() || !c || m_options.empty())
        return;
    closeMenu();
    // Weak, because the select owns the popup and the popup holds onHidden; a strong reference
    // there would keep the select alive through itself.
    std::weak_ptr<Select> self = std::static_pointer_cast<Select>(shared_from_this());
    auto menu = std::make_shared<MenuList>(m_options, [self](int i) {
        auto s = self.lock();
        if (!s)
            return;
        // The value is copied out because the change handler may replace the options. The menu is
        // closed first, so menuOpen() is already false when the handler runs.
        auto value = s->m_options[size_t(i)];
        s->closeMenu();
        s->setSelected(value);
    });
    menu->setCurrent(selectedIndex());
    menu->setHighlighted(selectedIndex());
    // Below the select, as wide as it; a long menu scrolls within the canvas.
    float pad = innerPadding();
    Position at = absolutePosition();
    Size need = menu->minSize();
    float width = std::max(size().width, need.width);
    float below = c->size().height - (at.y + size().height) - pad;
    float above = at.y - pad;
    float height = need.height;
    float y = at.y + size().height;
    // Opens upwards only if the list doesn't fit below and there is more room above. On a canvas
    // 600 high, with a pad of 10 and a select 40 high at y 500, below is 50 and above is 490, so a
    // list of 300 goes to y 200.
    if (height > below && above > below) {
        height = std::min(height, above);
        y = at.y - height;
    } else {
        height = std::min(height, std::max(below, 1.f));
    }
    ObjectPtr content = menu;
    if (height < need.height) {
        auto scroll = Scroll::make(menu);
        content = scroll;
    }
    m_popup = PopUp::make(content, *c);
    m_popup->setContentSize({ width, height });
    // However the menu closes (a pick, Escape, a tap beside it), the
    // keyboard comes back to the select.
    std::weak_ptr<MenuList> weakMenu = menu;
    m_popup->onHidden = [self, weakMenu] {
        auto s = self.lock();
        auto c = s ? s->canvas() : nullptr;
        if (!c || s->disabled())
            return;
        // Focus is taken back only from the menu or from nowhere; if something else has it by now,
        // it stays there.
        if (!c->focused() || c->focused() == weakMenu.lock())
            c->focus(s);
    };
    // Shifts the menu left to keep its right edge on the canvas; one wider than the canvas starts
    // at 0.
    m_popup->showAtPosition({ std::max(0.f, std::min(at.x, c->size().width - width)), std::max(0.f, y) });
    c->focus(menu);
}

void Select::closeMenu()
{
    if (!m_popup)
        return;
    // m_popup is emptied before hiding, so a closeMenu call made from onHidden finds nothing to
    // do, while p keeps the popup alive until hide returns.
    auto p = std::move(m_popup);
    p->hide();
}

void Select::onTapped(const PointEvent&)
{
    if (!disabled())
        openMenu();
}

bool Select::acceptsKey(const KeyEvent& e) const
{
    return e.name == "Space" || e.name == "Return" || e.name == "Enter" || e.name == "Down";
}

void Select::onTypedKey(const KeyEvent& e)
{
    if (acceptsKey(e))
        openMenu();
}

std::unique_ptr<WidgetRenderer> Select::createRenderer() { return std::make_unique<SelectRenderer>(*this); }

} // namespace toolkit
