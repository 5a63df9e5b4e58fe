#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "toolkit/CanvasObject.h"

namespace toolkit {

// Places a container's objects. Hidden objects take no room: layouts skip
// them both when measuring and when placing.
class Layout {
public:
    virtual ~Layout() = default;
    virtual void layout(const std::vector<ObjectPtr>& objects, Size size) = 0;
    virtual Size minSize(const std::vector<ObjectPtr>& objects) = 0;
};

// A group of objects placed by a layout (or left where they are, without one).
class Container : public CanvasObject {
public:
    Container() = default;
    explicit Container(std::shared_ptr<Layout> layout, std::vector<ObjectPtr> objects = {});

    const std::vector<ObjectPtr>& objects() const { return m_objects; }
    void add(ObjectPtr o);
    void remove(const ObjectPtr& o);
    void removeAll();
    // Replaces every object at once (a rebuilt list, a swapped page).
    void setObjects(std::vector<ObjectPtr> objects);
    void setLayout(std::shared_ptr<Layout> layout);

    Size minSize() const override;
    void resize(Size s) override;
    void refresh() override;
    std::vector<ObjectPtr> children() const override { return m_objects; }

    // Runs the layout at the current size.
    void relayout();

private:
    std::shared_ptr<Layout> m_layout;
    std::vector<ObjectPtr> m_objects;
};

// A container that cuts what its objects draw to its own bounds.
class Clip : public Container {
public:
    using Container::Container;
    bool clipsChildren() const override { return true; }
};

template<class... Objs>
std::shared_ptr<Container> makeContainer(std::shared_ptr<Layout> layout, Objs... objs)
{
    return std::make_shared<Container>(std::move(layout), std::vector<ObjectPtr> { objs... });
}

} // namespace toolkit
