#pragma once

#include <functional>

#include "toolkit/Input.h"
#include "toolkit/widget/Widget.h"

namespace toolkit {

class ListRow;

// A long list that makes objects only for the rows in view: `create` makes a
// row object (the first one made sets the row height), `update` fills one
// for an index, `length` says how many rows there are. Tapping a row
// selects it; the wheel and the scroll bar scroll. Call refreshItems after
// the data changed.
class List : public Widget, public Scrollable {
public:
    using LengthFn = std::function<int()>;
    using CreateFn = std::function<ObjectPtr()>;
    using UpdateFn = std::function<void(int, const ObjectPtr&)>;

    List(LengthFn length, CreateFn create, UpdateFn update);
    static std::shared_ptr<List> make(LengthFn length, CreateFn create, UpdateFn update)
    {
        return std::make_shared<List>(std::move(length), std::move(create), std::move(update));
    }

    int length() const { return m_length ? std::max(0, m_length()) : 0; }
    int selected() const { return m_selected; }
    // Selects a row (scrolling it into view) and runs the handler.
    void select(int index);
    void unselect(int index);
    void unselectAll();
    // Moves the highlight to a row, or to none with -1, without running the
    // handlers or scrolling: the rows moved under the chosen one.
    void setSelectedQuietly(int index);
    void setOnSelected(std::function<void(int)> fn) { m_onSelected = std::move(fn); }
    void setOnUnselected(std::function<void(int)> fn) { m_onUnselected = std::move(fn); }

    float rowHeight() const;
    float offset() const { return m_offset; }
    void scrollToOffset(float y);
    // Scrolls just enough to show the row.
    void scrollTo(int index);
    void scrollToTop() { scrollToOffset(0); }
    void scrollToBottom();
    // Runs update again for every row in view (and rereads the length).
    void refreshItems();

    // The rows in view: their index and object.
    std::vector<std::pair<int, ObjectPtr>> visibleItems() const;

    void onScrolled(const ScrollEvent& e) override;

protected:
    std::unique_ptr<WidgetRenderer> createRenderer() override;

private:
    friend class ListRenderer;
    friend class ListRow;
    LengthFn m_length;
    CreateFn m_create;
    UpdateFn m_update;
    std::function<void(int)> m_onSelected, m_onUnselected;
    int m_selected = -1;
    float m_offset = 0;
    uint64_t m_generation = 1;
};

} // namespace toolkit
