#pragma once

#include <functional>

#include "toolkit/Canvas.h"
#include "toolkit/Input.h"
#include "toolkit/widget/Widget.h"

namespace toolkit {

// Content floating above a canvas. A plain pop-up closes when the user taps
// outside its content; a modal one is centred and ignores such taps. Either
// way nothing behind it receives input while it is shown.
//
// NoFrame drops the panel behind the content and its shadow; NoDim leaves the
// canvas behind a modal pop-up undimmed (it stays modal). Both are read when
// the renderer is made and at every refresh.
class PopUp : public Widget, public Tappable, public KeyHandler {
public:
    PopUp(ObjectPtr content, Canvas& canvas, bool modal);
    static std::shared_ptr<PopUp> make(ObjectPtr content, Canvas& canvas)
    {
        return std::make_shared<PopUp>(std::move(content), canvas, false);
    }
    static std::shared_ptr<PopUp> makeModal(ObjectPtr content, Canvas& canvas)
    {
        return std::make_shared<PopUp>(std::move(content), canvas, true);
    }

    bool NoDim = false;
    bool NoFrame = false;

    bool modal() const { return m_modal; }
    // The canvas the pop-up shows on.
    Canvas& hostCanvas() const { return m_canvas; }
    const ObjectPtr& content() const { return m_content; }
    void show() override;
    // Shows a plain pop-up with its content's top-left corner at `p`.
    void showAtPosition(Position p);
    void hide() override;
    bool shown() const { return m_shown; }
    // The content's position (ignored for modal pop-ups, which are centred)
    // and inner size (0 means the content's minimum size).
    void setContentPosition(Position p);
    void setContentSize(Size s);

    // Shadow depth: 0 without a frame, else 8 (plain) or 24 (modal).
    float elevation() const;

    void onTapped(const PointEvent&) override;

    // Keys nothing focused took: the handler first; then Escape hides a
    // plain pop-up (a modal one only closes through its handler).
    std::function<bool(const KeyEvent&)> keyHandler;
    bool onUnhandledKey(const KeyEvent& e) override;
    // Runs after the pop-up was hidden (by code, an outside tap or Escape).
    std::function<void()> onHidden;

protected:
    std::unique_ptr<WidgetRenderer> createRenderer() override;

private:
    friend class PopUpRenderer;
    ObjectPtr m_content;
    Canvas& m_canvas;
    bool m_modal;
    bool m_shown = false;
    Position m_contentPos;
    Size m_contentSize;
};

} // namespace toolkit
