#pragma once

#include <memory>
#include <vector>

#include "toolkit/CanvasObject.h"

namespace toolkit {

// Lays out and draws a widget with canvas objects. Widgets hold state; their
// renderer owns the look (colours, fonts and paddings come from the theme,
// read here and nowhere in the widget).
class WidgetRenderer {
public:
    virtual ~WidgetRenderer() = default;
    // Places the objects for the widget's size.
    virtual void layout(Size size) = 0;
    virtual Size minSize() const = 0;
    // Re-reads the widget's state into the objects (then lays them out).
    virtual void refresh() = 0;
    // The objects in drawing order; they may reach outside the widget.
    virtual std::vector<ObjectPtr> objects() const = 0;
    // Releases what the renderer holds beyond its objects (timers, pop-ups,
    // cached pixels). Runs once, when the widget goes away.
    virtual void destroy() { }
};

// The base of every widget: a canvas object whose drawing is its renderer's
// objects. The renderer is created on first use.
class Widget : public CanvasObject {
public:
    ~Widget() override;
    WidgetRenderer& renderer() const;

    Size minSize() const override;
    void resize(Size s) override;
    // Applies the widget's state to its renderer and repaints.
    void refresh() override;
    std::vector<ObjectPtr> children() const override;

protected:
    virtual std::unique_ptr<WidgetRenderer> createRenderer() = 0;

private:
    mutable std::unique_ptr<WidgetRenderer> m_renderer;
};

// A renderer for the common case: a fixed list of objects and two functions.
class SimpleRenderer : public WidgetRenderer {
public:
    std::vector<ObjectPtr> objects() const override { return m_objects; }
    void setObjects(std::vector<ObjectPtr> objects) { m_objects = std::move(objects); }

protected:
    std::vector<ObjectPtr> m_objects;
};

} // namespace toolkit
