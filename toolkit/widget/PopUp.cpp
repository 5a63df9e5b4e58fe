/*
 * Shows content as an overlay on a canvas, at a given position or centred when modal, above an
 * underlay that fills the whole widget. show registers the pop-up with the canvas and hide removes
 * it, and the shown flag keeps either from happening twice in a row. An outside tap or Escape on a
 * plain pop-up goes through the same hide. The renderer reads frame, dimming, position and size
 * from the pop-up when it refreshes or lays out.
 */
#include "toolkit/widget/PopUp.h"

#include "toolkit/Shapes.h"
#include "toolkit/Theme.h"

namespace toolkit {

class PopUpRenderer : public SimpleRenderer {
public:
    explicit PopUpRenderer(PopUp& p)
        : m_popup(p)
    {
        m_underlay = std::make_shared<Rectangle>();
        m_background = std::make_shared<Rectangle>();
        for (auto& s : m_shadow)
            s = std::make_shared<Rectangle>();
    }

    void refresh() override
    {
        auto theme = currentTheme();
        m_underlay->fillColor = m_popup.modal() && !m_popup.NoDim ? theme->color(colors::Shadow) : Color {};
        m_background->fillColor = m_popup.NoFrame ? Color {} : theme->color(colors::OverlayBackground);
        m_background->cornerRadius = theme->size(sizes::InputRadius);
        // The content goes last, after everything that forms its backdrop. Without elevation the
        // shadow layers are left out of the list, though layout still places them.
        std::vector<ObjectPtr> objs { m_underlay };
        if (m_popup.elevation() > 0)
            for (auto& s : m_shadow)
                objs.push_back(s);
        objs.push_back(m_background);
        objs.push_back(m_popup.content());
        setObjects(std::move(objs));
    }

    Size minSize() const override { return m_popup.content()->minSize(); }

    void layout(Size size) override
    {
        m_underlay->move({});
        m_underlay->resize(size);
        // The width alone tells whether a size was set. The result is then combined with the
        // content's minimum, so a small setting cannot squeeze the content.
        Size inner = m_popup.m_contentSize.width > 0 ? m_popup.m_contentSize : m_popup.content()->minSize();
        inner = inner.max(m_popup.content()->minSize());
        Position pos = m_popup.m_contentPos;
        if (m_popup.modal())
            pos = { (size.width - inner.width) / 2, (size.height - inner.height) / 2 };
        m_popup.content()->move(pos);
        m_popup.content()->resize(inner);
        m_background->move(pos);
        m_background->resize(inner);
        // A soft shadow: layers of translucent black, wider and fainter out.
        float e = m_popup.elevation();
        for (size_t i = 0; i < m_shadow.size(); ++i) {
            // With elevation 8 the three layers grow by about 1.3, 2.7 and 4 units, with alpha 40,
            // 20 and 13. Moving up by only half the growth leaves the outermost layer 2 units
            // above the panel and 6 below.
            float grow = e * float(i + 1) / float(m_shadow.size()) / 2;
            auto& s = m_shadow[i];
            s->fillColor = { 0, 0, 0, uint8_t(40 / (i + 1)) };
            s->cornerRadius = grow + m_background->cornerRadius;
            s->move({ pos.x - grow, pos.y - grow / 2 });
            s->resize({ inner.width + 2 * grow, inner.height + 2 * grow });
        }
    }

private:
    PopUp& m_popup;
    std::shared_ptr<Rectangle> m_underlay, m_background;
    std::array<std::shared_ptr<Rectangle>, 3> m_shadow;
};

PopUp::PopUp(ObjectPtr content, Canvas& canvas, bool modal)
    : m_content(std::move(content))
    , m_canvas(canvas)
    , m_modal(modal)
{
}

float PopUp::elevation() const
{
    if (NoFrame)
        return 0;
    return m_modal ? 24 : 8;
}

void PopUp::show()
{
    CanvasObject::show();
    if (m_shown)
        return;
    m_shown = true;
    m_canvas.addOverlay(shared_from_this());
    refresh();
}

void PopUp::showAtPosition(Position p)
{
    m_contentPos = p;
    show();
}

void PopUp::hide()
{
    if (!m_shown)
        return;
    m_shown = false;
    // The canvas may have held the last reference: the pop-up stays until
    // its own handler has run.
    auto self = shared_from_this();
    m_canvas.removeOverlay(self);
    // The flag is cleared and the overlay removed by now, so the handler may show the pop-up
    // again. It runs as a copy, so it may also replace onHidden.
    if (auto fn = onHidden)
        fn();
}

bool PopUp::onUnhandledKey(const KeyEvent& e)
{
    // The handler comes first and can consume Escape, which keeps even a plain pop-up open.
    if (keyHandler && keyHandler(e))
        return true;
    if (e.name == "Escape" && !m_modal) {
        hide();
        return true;
    }
    return false;
}

void PopUp::setContentPosition(Position p)
{
    m_contentPos = p;
    refresh();
}

void PopUp::setContentSize(Size s)
{
    m_contentSize = s;
    refresh();
}

void PopUp::onTapped(const PointEvent&)
{
    // Only taps outside the content arrive here (the content's own tappable
    // objects take theirs). A modal pop-up ignores them.
    if (!m_modal)
        hide();
}

std::unique_ptr<WidgetRenderer> PopUp::createRenderer() { return std::make_unique<PopUpRenderer>(*this); }

} // namespace toolkit
