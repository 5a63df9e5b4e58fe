#pragma once

#include <string>

#include "toolkit/Geometry.h"

namespace toolkit {

// Pointer events carry the position relative to the receiving object and to
// the canvas, in toolkit units.
struct PointEvent {
    Position position;
    Position absolutePosition;
};

struct DragEvent : PointEvent {
    Position delta;
};

struct ScrollEvent : PointEvent {
    Position delta; // wheel steps scaled to units; positive y scrolls up
};

enum Modifier : unsigned {
    ModShift = 1,
    ModControl = 2,
    ModAlt = 4,
    ModSuper = 8,
};

// A key press. Names: "A".."Z", "0".."9", "F1".."F12", "Return", "Enter"
// (keypad), "Escape", "Tab", "BackSpace", "Delete", "Insert", "Space",
// "Left", "Right", "Up", "Down", "Home", "End", "Prior" (page up), "Next"
// (page down), and the punctuation characters themselves.
struct KeyEvent {
    std::string name;
    unsigned modifiers = 0;
    friend bool operator==(const KeyEvent&, const KeyEvent&) = default;
};

// What an object can receive, mixed into a canvas object. The canvas hands
// pointer events to the deepest visible object under the pointer that takes
// them, and key events to the focused object.
class Tappable {
public:
    virtual ~Tappable() = default;
    virtual void onTapped(const PointEvent&) = 0;
};

class SecondaryTappable {
public:
    virtual ~SecondaryTappable() = default;
    virtual void onTappedSecondary(const PointEvent&) = 0;
};

class Hoverable {
public:
    virtual ~Hoverable() = default;
    virtual void onMouseIn(const PointEvent&) { }
    virtual void onMouseMoved(const PointEvent&) { }
    virtual void onMouseOut() { }
};

// A press or release of any mouse button. Button 0 is the primary (left)
// button, 1 the secondary (right), 2 the middle one.
struct MouseEvent : PointEvent {
    int button = 0;
};

// Told of every press on the object and of the release that ends it (the
// release goes to the object that took the press, wherever the pointer is).
class MouseButtons {
public:
    virtual ~MouseButtons() = default;
    virtual void onMouseDown(const MouseEvent&) { }
    virtual void onMouseUp(const MouseEvent&) { }
};

// A press and release without movement is a tap, never a drag.
class Draggable {
public:
    virtual ~Draggable() = default;
    virtual void onDragged(const DragEvent&) = 0;
    virtual void onDragEnd() { }
};

class Scrollable {
public:
    virtual ~Scrollable() = default;
    virtual void onScrolled(const ScrollEvent&) = 0;
    // Whether a wheel turn of `delta` moves it. One that cannot move leaves
    // the turn to the scrollable around it, so a field with nothing to
    // scroll does not stop the page it sits in.
    virtual bool takesScroll(Position delta) const
    {
        (void)delta;
        return true;
    }
};

// Takes keyboard focus when tapped. Committed text from input methods arrives
// through onTypedRune, one character at a time.
class Focusable {
public:
    virtual ~Focusable() = default;
    virtual void onFocusGained() { }
    virtual void onFocusLost() { }
    virtual void onTypedRune(char32_t) { }
    virtual void onTypedKey(const KeyEvent&) { }
    // Key presses with Control, Alt or Super; return true when handled.
    virtual bool onShortcut(const KeyEvent&) { return false; }
    // Whether the object wants this key. Keys it declines (a single-line
    // entry declines Escape, for example) go to the pop-up or dialog on top,
    // then to the canvas. Tab and Shift+Tab always move the focus.
    virtual bool acceptsKey(const KeyEvent&) const { return true; }
};

// An overlay (a dialog, a pop-up) that answers the keys the focused object
// declines: Escape to dismiss, Return to confirm. Returns true when handled.
class KeyHandler {
public:
    virtual ~KeyHandler() = default;
    virtual bool onUnhandledKey(const KeyEvent&) = 0;
};

// Objects that can be disabled take no pointer or key input while disabled.
class Disableable {
public:
    virtual ~Disableable() = default;
    virtual bool disabled() const = 0;
};

} // namespace toolkit
