/*
 * Shows a row of header buttons over a set of pages, of which only the selected one is visible. A
 * press on a header calls select, which stores the index and refreshes; the renderer then matches
 * headers to items, shows or hides the pages and hands over the list of objects to draw. Size and
 * layout work from the same headers and items, so they rely on a refresh after the items change.
 */
#include "toolkit/widget/Tabs.h"

#include "toolkit/Shapes.h"
#include "toolkit/Theme.h"
#include "toolkit/widget/Button.h"

namespace toolkit {

namespace {

class TabsRenderer : public SimpleRenderer {
public:
    explicit TabsRenderer(Tabs& t)
        : m_tabs(t)
    {
    }
    void refresh() override
    {
        auto theme = currentTheme();
        const auto& items = m_tabs.items();
        while (m_headers.size() < items.size()) {
            int i = int(m_headers.size());
            // The headers belong to the tabs through the renderer, so their handlers hold a weak
            // reference to avoid a cycle. shared_from_this needs the tabs to be owned by a
            // shared_ptr by now.
            std::weak_ptr<Tabs> self = std::static_pointer_cast<Tabs>(m_tabs.shared_from_this());
            // Each button is tied to its position, not to an item; titles are set again below at
            // every refresh.
            m_headers.push_back(Button::make("", [self, i] {
                if (auto t = self.lock())
                    t->select(i);
            }));
        }
        m_headers.resize(items.size());
        std::vector<ObjectPtr> objs;
        for (size_t i = 0; i < items.size(); ++i) {
            auto& h = m_headers[i];
            h->setText(items[i].title);
            h->setImportance(Importance::Low);
            objs.push_back(h);
        }
        m_underline->fillColor = theme->color(colors::Primary);
        m_divider->fillColor = theme->color(colors::Separator);
        objs.push_back(m_divider);
        objs.push_back(m_underline);
        for (size_t i = 0; i < items.size(); ++i) {
            // An item without content keeps its header but adds no page.
            auto& c = items[i].content;
            if (!c)
                continue;
            if (int(i) == m_tabs.selectedIndex())
                c->show();
            else
                c->hide();
            objs.push_back(c);
        }
        setObjects(std::move(objs));
    }
    float headerHeight() const
    {
        float h = 0;
        for (auto& b : m_headers)
            h = std::max(h, b->minSize().height);
        return h;
    }
    Size minSize() const override
    {
        float pad = currentTheme()->size(sizes::Padding);
        float w = 0;
        for (auto& b : m_headers)
            w += b->minSize().width;
        Size content;
        // Hidden pages count too, which keeps the minimum size the same whichever tab is selected.
        for (auto& item : m_tabs.items())
            if (item.content)
                content = content.max(item.content->minSize());
        return { std::max(w, content.width), headerHeight() + pad + content.height };
    }
    void layout(Size size) override
    {
        float pad = currentTheme()->size(sizes::Padding);
        float hh = headerHeight(), x = 0;
        for (size_t i = 0; i < m_headers.size(); ++i) {
            float w = m_headers[i]->minSize().width;
            m_headers[i]->move({ x, 0 });
            m_headers[i]->resize({ w, hh });
            if (int(i) == m_tabs.selectedIndex()) {
                // For headers 40 high the underline covers 38 to 40 and the divider 39 to 40, so
                // they overlap under the selected header.
                m_underline->move({ x, hh - 2 });
                m_underline->resize({ w, 2 });
            }
            x += w;
        }
        m_divider->move({ 0, hh - 1 });
        m_divider->resize({ size.width, 1 });
        for (auto& item : m_tabs.items()) {
            if (!item.content)
                continue;
            // Hidden pages are placed as well, all in the same area below the headers.
            item.content->move({ 0, hh + pad });
            item.content->resize({ size.width, std::max(0.f, size.height - hh - pad) });
        }
    }
    std::shared_ptr<Button> header(int i) const
    {
        return i >= 0 && i < int(m_headers.size()) ? m_headers[size_t(i)] : nullptr;
    }

private:
    Tabs& m_tabs;
    std::vector<std::shared_ptr<Button>> m_headers;
    std::shared_ptr<Rectangle> m_underline = std::make_shared<Rectangle>(), m_divider = std::make_shared<Rectangle>();
};

} // namespace

Tabs::Tabs(std::vector<TabItem> items)
    : m_items(std::move(items))
{
}

void Tabs::append(TabItem item)
{
    m_items.push_back(std::move(item));
    refresh();
}

void Tabs::select(int index)
{
    if (index < 0 || index >= int(m_items.size()) || index == m_selected)
        return;
    // Set before the refresh, which reads it to choose the visible page, and before the handler,
    // which can then query the new state.
    m_selected = index;
    refresh();
    if (auto fn = m_onSelected)
        fn(index);
}

// The cast relies on createRenderer making a TabsRenderer. renderer() builds and refreshes it on
// first use, so headers exist even before any layout.
std::shared_ptr<Button> Tabs::header(int i) const { return static_cast<TabsRenderer&>(renderer()).header(i); }

std::unique_ptr<WidgetRenderer> Tabs::createRenderer() { return std::make_unique<TabsRenderer>(*this); }

} // namespace toolkit
