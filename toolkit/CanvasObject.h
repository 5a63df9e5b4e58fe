#pragma once

#include <memory>
#include <vector>

#include "toolkit/Geometry.h"

namespace toolkit {

class Canvas;
class Painter;

// Anything that sits on a window's canvas: a drawing primitive, a container
// or a widget. Objects are owned through shared_ptr by their container (or the
// window, for the content root) and are touched on the UI thread only.
class CanvasObject : public std::enable_shared_from_this<CanvasObject> {
public:
    CanvasObject();
    virtual ~CanvasObject();
    CanvasObject(const CanvasObject&) = delete;
    CanvasObject& operator=(const CanvasObject&) = delete;

    // Position relative to the parent, in toolkit units.
    Position position() const { return m_position; }
    virtual void move(Position p);
    Size size() const { return m_size; }
    virtual void resize(Size s);

    // The smallest size the object needs. Plain primitives report what was
    // set with setMinSize; containers and widgets compute theirs.
    virtual Size minSize() const { return m_minSize; }
    void setMinSize(Size s) { m_minSize = s; }

    bool visible() const { return m_visible; }
    virtual void show();
    virtual void hide();

    // Asks for the window holding this object to be laid out and repainted at
    // the next frame. Cheap and coalesced: call it after any change.
    virtual void refresh();

    // Child objects in drawing order (the last is on top).
    virtual std::vector<std::shared_ptr<CanvasObject>> children() const { return {}; }

    // Draws this object whose top-left corner is at `origin` (canvas units).
    // Children are drawn by the painter's walk, after their parent.
    virtual void draw(Painter&, Position origin) { }
    // Containers that cut their children to their bounds say so here.
    virtual bool clipsChildren() const { return false; }

    CanvasObject* parent() const { return m_parent; }
    // Set by containers, widgets and windows when they take the object in.
    void setParent(CanvasObject* p) { m_parent = p; }
    // The canvas of the window this object is shown in, if any.
    Canvas* canvas() const;
    void setRootCanvas(Canvas* c) { m_rootCanvas = c; }
    // Position relative to the canvas' top-left corner.
    Position absolutePosition() const;

    // A process-unique id that never repeats: caches key on it rather than on
    // the address, which a later object may reuse.
    uint64_t id() const { return m_id; }

    // Set by the painter: whatever it holds on the GPU for this object is
    // released when the object (and so the ticket) goes.
    void setTextureTicket(std::shared_ptr<void> ticket) { m_textureTicket = std::move(ticket); }

private:
    Position m_position;
    Size m_size;
    Size m_minSize;
    bool m_visible = true;
    CanvasObject* m_parent = nullptr;
    Canvas* m_rootCanvas = nullptr;
    uint64_t m_id;
    std::shared_ptr<void> m_textureTicket;
};

using ObjectPtr = std::shared_ptr<CanvasObject>;

} // namespace toolkit
