/*
 * Shows a column of sections, each a header button with an optional detail below it that can be
 * folded away. The open flags in the accordion's items are the single state: a tap calls toggle,
 * which changes the flags and calls refresh, and the renderer then brings captions, icons and
 * visibility in line with them. Sizes and positions are worked out from the same flags in minSize
 * and layout, which have to agree.
 */
#include "toolkit/widget/Accordion.h"

#include "toolkit/Theme.h"
#include "toolkit/widget/Button.h"

namespace toolkit {

namespace {

class AccordionRenderer : public SimpleRenderer {
public:
    explicit AccordionRenderer(Accordion& a)
        : m_acc(a)
    {
    }
    void refresh() override
    {
        const auto& items = m_acc.items();
        // Headers are made once per index and reused, so a refresh just updates them. The captured
        // index stays right because items are added at the end and not removed or reordered.
        while (m_headers.size() < items.size()) {
            int i = int(m_headers.size());
            // Weak, because a strong pointer in the handler would let a header keep alive the
            // accordion it belongs to. shared_from_this also needs the accordion to be owned by a
            // shared_ptr already, as make() arranges.
            std::weak_ptr<Accordion> self = std::static_pointer_cast<Accordion>(m_acc.shared_from_this());
            auto b = Button::make("", [self, i] {
                if (auto a = self.lock())
                    a->toggle(i);
            });
            b->setImportance(Importance::Low);
            b->setAlignment(TextAlign::Leading);
            m_headers.push_back(b);
        }
        std::vector<ObjectPtr> objs;
        for (size_t i = 0; i < items.size(); ++i) {
            auto& h = m_headers[i];
            h->setText(items[i].title);
            h->setIcon(items[i].open ? "menu-collapse" : "menu-expand");
            objs.push_back(h);
            // A closed detail stays in the object list and is merely hidden; an item may also have
            // no detail.
            if (auto& d = items[i].detail) {
                if (items[i].open)
                    d->show();
                else
                    d->hide();
                objs.push_back(d);
            }
        }
        setObjects(std::move(objs));
    }
    // Adds up what layout will use. With padding 4, two headers of 30 and the first open on a
    // detail of 100, the height is 30 + 104 + 4 + 30 = 168; layout puts the detail at 34 and the
    // second header at 138, ending at 168 too.
    Size minSize() const override
    {
        float pad = currentTheme()->size(sizes::Padding);
        Size m;
        const auto& items = m_acc.items();
        for (size_t i = 0; i < items.size(); ++i) {
            Size h = m_headers[i]->minSize();
            m = { std::max(m.width, h.width), m.height + h.height };
            if (items[i].open && items[i].detail) {
                Size d = items[i].detail->minSize();
                m = { std::max(m.width, d.width), m.height + d.height + pad };
            }
            // Padding goes between items, so none follows the last one.
            if (i + 1 < items.size())
                m.height += pad;
        }
        return m;
    }
    void layout(Size size) override
    {
        float pad = currentTheme()->size(sizes::Padding);
        float y = 0;
        const auto& items = m_acc.items();
        for (size_t i = 0; i < items.size(); ++i) {
            float h = m_headers[i]->minSize().height;
            m_headers[i]->move({ 0, y });
            m_headers[i]->resize({ size.width, h });
            y += h + pad;
            if (items[i].open && items[i].detail) {
                float dh = items[i].detail->minSize().height;
                items[i].detail->move({ 0, y });
                items[i].detail->resize({ size.width, dh });
                y += dh + pad;
            }
        }
    }
    std::shared_ptr<Button> header(int i) const
    {
        return i >= 0 && i < int(m_headers.size()) ? m_headers[size_t(i)] : nullptr;
    }

private:
    Accordion& m_acc;
    // Runs parallel to the items. minSize and layout index it by item, so refresh must have run
    // since the last append.
    std::vector<std::shared_ptr<Button>> m_headers;
};

} // namespace

Accordion::Accordion(std::vector<AccordionItem> items)
    : m_items(std::move(items))
{
}

void Accordion::append(AccordionItem item)
{
    m_items.push_back(std::move(item));
    refresh();
}

bool Accordion::isOpen(int i) const { return i >= 0 && i < int(m_items.size()) && m_items[size_t(i)].open; }

// An index out of range returns before any section is closed. Otherwise, with multiOpen off, every
// flag is cleared first and the chosen one set after, so a section already open stays open.
void Accordion::open(int i)
{
    if (i < 0 || i >= int(m_items.size()))
        return;
    if (!m_multiOpen)
        for (auto& item : m_items)
            item.open = false;
    m_items[size_t(i)].open = true;
    refresh();
}

void Accordion::close(int i)
{
    if (i < 0 || i >= int(m_items.size()))
        return;
    m_items[size_t(i)].open = false;
    refresh();
}

// An index out of range counts as closed and goes to open(), which ignores it.
void Accordion::toggle(int i)
{
    if (isOpen(i))
        close(i);
    else
        open(i);
}

void Accordion::closeAll()
{
    for (auto& item : m_items)
        item.open = false;
    refresh();
}

// Null when there is no such header. The cast relies on createRenderer making an
// AccordionRenderer.
std::shared_ptr<Button> Accordion::header(int i) const
{
    return static_cast<AccordionRenderer&>(renderer()).header(i);
}

std::unique_ptr<WidgetRenderer> Accordion::createRenderer() { return std::make_unique<AccordionRenderer>(*this); }

} // namespace toolkit
