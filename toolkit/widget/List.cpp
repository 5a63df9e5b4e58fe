/*
 * Shows a long list through a small pool of row objects that are reused as it scrolls. List holds
 * the selection, the scroll offset and a generation number; its methods change these and call
 * refresh. The renderer's layout then works out which indexes are in view, fills the rows that are
 * out of date and places them. Taps, the wheel and the scroll bar thumb all come back to List,
 * which clamps the offset. Row height comes from a template object, so it must exist before
 * positions mean anything.
 */
#include "toolkit/widget/List.h"

#include <algorithm>
#include <cmath>

#include "toolkit/Container.h"
#include "toolkit/Shapes.h"
#include "toolkit/Theme.h"
#include "toolkit/widget/ScrollBar.h"

namespace toolkit {

// One row: a highlight behind the caller's object; a tap on it (outside any
// button of the object) selects the row.
class ListRow : public CanvasObject, public Tappable, public Hoverable {
public:
    ListRow(List& list, ObjectPtr item)
        : m_list(list)
        , m_item(std::move(item))
    {
        // The item is used at once, so the list's create function must not return null.
        m_item->setParent(this);
        m_background->setParent(this);
    }
    void onTapped(const PointEvent&) override
    {
        if (m_index >= 0)
            m_list.select(m_index);
    }
    void onMouseIn(const PointEvent&) override
    {
        m_hovered = true;
        style();
        refresh();
    }
    void onMouseOut() override
    {
        m_hovered = false;
        style();
        refresh();
    }
    std::vector<ObjectPtr> children() const override { return { m_background, m_item }; }
    void resize(Size s) override
    {
        CanvasObject::resize(s);
        m_background->resize(s);
        m_item->move({});
        m_item->resize(s);
    }
    void style()
    {
        auto theme = currentTheme();
        // Selection wins over hover, and a row that is neither gets an empty colour.
        m_background->fillColor = m_index == m_list.selected() ? theme->color(colors::Selection)
            : m_hovered                                         ? theme->color(colors::Hover)
                                                                : Color {};
        m_background->cornerRadius = theme->size(sizes::SelectionRadius);
    }

    const ObjectPtr& item() const { return m_item; }
    // The list index shown now, or -1 while the row is out of use; a tap on such a row does
    // nothing.
    int m_index = -1;
    // The list's generation when the row was last filled. The list starts at 1, so a new row
    // counts as out of date.
    uint64_t m_generation = 0;

private:
    List& m_list;
    ObjectPtr m_item;
    std::shared_ptr<Rectangle> m_background = std::make_shared<Rectangle>();
    bool m_hovered = false;
};

class ListRenderer : public SimpleRenderer {
public:
    explicit ListRenderer(List& l)
        : m_list(l)
    {
        m_clip->setParent(&l);
        m_thumb->onDrag = [this](float d) { m_list.scrollToOffset(m_list.m_offset + d); };
        m_objects = { m_clip, m_thumb };
    }

    void refresh() override
    {
        // Made once and used for measuring alone: it is neither shown nor passed to update. Every
        // row gets this height, whatever update puts in it.
        if (!m_template && m_list.m_create)
            m_template = m_list.m_create();
    }

    // At least 1, because layout divides by it.
    float rowHeight() const { return m_template ? std::max(1.f, m_template->minSize().height) : 1.f; }

    Size minSize() const override
    {
        Size t = m_template ? m_template->minSize() : Size {};
        return { t.width, rowHeight() };
    }

    void layout(Size size) override
    {
        m_clip->move({});
        m_clip->resize(size);
        const float rh = rowHeight();
        const int n = m_list.length();
        const float maxOffset = std::max(0.f, float(n) * rh - size.height);
        // Clamped here as well as in scrollToOffset, since the list may have become shorter or the
        // view taller in between.
        m_list.m_offset = std::clamp(m_list.m_offset, 0.f, maxOffset);
        const int first = std::min(n, int(std::floor(m_list.m_offset / rh)));
        // One row more than fits, as both edges can cut through a row. With rows of 20, a height
        // of 90 and offset 55, first is 2 and count is 6: rows 2 to 7 cover 40 to 160, while the
        // view is 55 to 145.
        const int count = std::min(n - first, int(std::ceil(size.height / rh)) + 1);
        // The pool grows to the largest count needed and does not shrink.
        while (int(m_pool.size()) < count && m_list.m_create)
            m_pool.push_back(std::make_shared<ListRow>(m_list, m_list.m_create()));
        std::vector<ObjectPtr> shown;
        for (int i = 0; i < count && i < int(m_pool.size()); ++i) {
            auto& row = m_pool[size_t(i)];
            int index = first + i;
            // A slot shows first + i, so a scroll within one row moves objects without filling
            // them, while passing a row boundary refills them. The update function must overwrite
            // whatever the object showed for its former index.
            if (row->m_index != index || row->m_generation != m_list.m_generation) {
                row->m_index = index;
                row->m_generation = m_list.m_generation;
                if (m_list.m_update)
                    m_list.m_update(index, row->item());
            }
            row->style();
            row->setParent(m_clip.get());
            row->move({ 0, float(index) * rh - m_list.m_offset });
            row->resize({ size.width, rh });
            shown.push_back(row);
        }
        // Rows left over forget their index, so they are filled again when they come back into
        // use.
        for (size_t i = size_t(std::max(0, count)); i < m_pool.size(); ++i)
            m_pool[i]->m_index = -1;
        // The rows were already moved in place, so the clip needs a new list just when the set of
        // rows differs.
        if (shown != m_clip->objects())
            m_clip->setObjects(std::move(shown));
        m_thumb->place(size.height, float(n) * rh, m_list.m_offset, { size.width - 7, 1, 5, size.height - 2 });
    }

    std::vector<std::pair<int, ObjectPtr>> visible() const
    {
        std::vector<std::pair<int, ObjectPtr>> out;
        for (auto& o : m_clip->objects()) {
            auto row = std::static_pointer_cast<ListRow>(o);
            out.emplace_back(row->m_index, row->item());
        }
        return out;
    }

private:
    List& m_list;
    ObjectPtr m_template;
    std::vector<std::shared_ptr<ListRow>> m_pool;
    std::shared_ptr<Clip> m_clip = std::make_shared<Clip>();
    std::shared_ptr<ScrollBarThumb> m_thumb = std::make_shared<ScrollBarThumb>(true);
};

List::List(LengthFn length, CreateFn create, UpdateFn update)
    : m_length(std::move(length))
    , m_create(std::move(create))
    , m_update(std::move(update))
{
}

float List::rowHeight() const { return static_cast<ListRenderer&>(renderer()).rowHeight(); }

// The selection is changed before the handlers run, so they see the new row in selected(). The
// unselect handler runs first. Selecting the current row again does nothing.
void List::select(int index)
{
    if (index < 0 || index >= length())
        return;
    if (index == m_selected)
        return;
    int old = m_selected;
    m_selected = index;
    if (old >= 0)
        if (auto fn = m_onUnselected)
            fn(old);
    scrollTo(index);
    refresh();
    if (auto fn = m_onSelected)
        fn(index);
}

void List::unselect(int index)
{
    // With nothing selected, unselectAll passes -1 and stops here.
    if (index != m_selected || index < 0)
        return;
    m_selected = -1;
    refresh();
    if (auto fn = m_onUnselected)
        fn(index);
}

void List::unselectAll() { unselect(m_selected); }

void List::setSelectedQuietly(int index)
{
    // An index out of range clears the highlight.
    if (index < 0 || index >= length())
        index = -1;
    if (index == m_selected)
        return;
    m_selected = index;
    refresh();
}

void List::scrollToOffset(float y)
{
    float rh = rowHeight();
    // Content no taller than the view gives 0, which pins the list to the top.
    float max = std::max(0.f, float(length()) * rh - size().height);
    y = std::clamp(y, 0.f, max);
    if (y == m_offset)
        return;
    m_offset = y;
    refresh();
}

void List::scrollTo(int index)
{
    if (index < 0 || index >= length() || size().height <= 0)
        return;
    float rh = rowHeight(), top = float(index) * rh;
    // With rows of 20, a height of 90 and offset 50, row 1 moves the offset to 20 and row 7 moves
    // it to 70. Row 3 lies fully in view and moves nothing.
    if (top < m_offset)
        scrollToOffset(top);
    else if (top + rh > m_offset + size().height)
        scrollToOffset(top + rh - size().height);
}

// The full content height is past the last valid offset; scrollToOffset clamps it.
void List::scrollToBottom() { scrollToOffset(float(length()) * rowHeight()); }

void List::refreshItems()
{
    // Makes each pooled row out of date, so layout fills it again even at the same index.
    ++m_generation;
    // A selection past the new end is dropped without running the unselect handler.
    if (m_selected >= length())
        m_selected = -1;
    refresh();
}

// Reports the rows placed by the latest layout, so a change of offset shows here after the next
// one.
std::vector<std::pair<int, ObjectPtr>> List::visibleItems() const
{
    return static_cast<ListRenderer&>(renderer()).visible();
}

// A positive delta moves towards the top.
void List::onScrolled(const ScrollEvent& e) { scrollToOffset(m_offset - e.delta.y); }

std::unique_ptr<WidgetRenderer> List::createRenderer() { return std::make_unique<ListRenderer>(*this); }

} // namespace toolkit
