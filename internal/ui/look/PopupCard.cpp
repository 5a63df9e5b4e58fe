/*
 * Builds the rounded, shadowed cards and shows them in pop-ups. newPopupCard puts the content on a
 * tap-swallowing background inside a CardShadowLayout container, and the show functions measure
 * that card before placing it. Callers give body widths, so CardExtra is added on the way in and
 * taken off again by the layout. After the content of an open pop-up changes, refitPopupHeight
 * sets its height and recenterLightPopup its position.
 */
#include "internal/ui/look/PopupCard.h"

#include <algorithm>
#include <utility>

#include "toolkit/Layouts.h"
#include "toolkit/Theme.h"
#include "toolkit/widget/Label.h"
#include "toolkit/widget/Scroll.h"
#include "toolkit/widget/Separator.h"

namespace ui {

using namespace toolkit;

namespace {

class PopupTapSinkRenderer : public SimpleRenderer {
public:
    PopupTapSinkRenderer()
    {
        m_rect->fillColor = CardFill;
        m_rect->strokeColor = CardBorder;
        m_rect->strokeWidth = 1;
        m_rect->cornerRadius = CardRadius;
        m_objects = { m_rect };
    }
    void refresh() override { }
    // The background asks for no room of its own, so the content above it decides the body's size.
    Size minSize() const override { return {}; }
    void layout(Size size) override
    {
        m_rect->move({});
        m_rect->resize(size);
    }

private:
    std::shared_ptr<Rectangle> m_rect = std::make_shared<Rectangle>();
};

// The card's minimum size after laying it out at `width`, so wrapped text
// inside it counts with the lines it really takes.
Size cardMinAt(const std::shared_ptr<Container>& card, float width)
{
    if (width > 0) {
        // Wrapped text knows its line count only once it has a width. The first pass hands the
        // width down while still using the old height; the second uses the height that resulted.
        card->resize({ width, card->minSize().height });
        card->resize({ width, card->minSize().height });
    }
    return card->minSize();
}

Position centred(Size canvas, float w, float h)
{
    // For a card 388 wide, a canvas of 1000 gives x 306; a canvas of 300 would give -44 and is
    // held at 0, so the card's left edge stays in view.
    return { std::max(0.f, (canvas.width - w) / 2), std::max(0.f, (canvas.height - h) / 2) };
}

} // namespace

std::unique_ptr<WidgetRenderer> PopupTapSink::createRenderer() { return std::make_unique<PopupTapSinkRenderer>(); }

CardShadowLayout::CardShadowLayout()
{
    for (auto& l : layers)
        l = std::make_shared<Rectangle>(CardShadow);
}

void CardShadowLayout::layout(const std::vector<ObjectPtr>& objects, Size size)
{
    if (objects.empty())
        return;
    auto& body = objects.back();
    body->move({ CardInset, CardInset });
    body->resize({ std::max(0.f, size.width - CardExtra.width), std::max(0.f, size.height - CardExtra.height) });
    for (int i = 1; i <= CardShadowLayers; ++i) {
        // The spread a grows by 2 per layer: layer 1 has a = 2, radius 16 and starts at (12, 16);
        // layer 7 has a = 14, radius 28 and starts at (0, 4), its lower edge just meeting the
        // card's. The translucent layers overlap most next to the body, so the shadow fades
        // outwards.
        float a = CardInset * float(i) / float(CardShadowLayers);
        auto& layer = layers[size_t(i - 1)];
        layer->cornerRadius = CardRadius + a;
        layer->move({ CardInset - a, CardInset - a + CardShadowDrop });
        layer->resize({ std::max(0.f, size.width - CardExtra.width + 2 * a),
            std::max(0.f, size.height - CardExtra.height + 2 * a) });
    }
}

Size CardShadowLayout::minSize(const std::vector<ObjectPtr>& objects)
{
    Size body = objects.empty() ? Size {} : objects.back()->minSize();
    return { body.width + CardExtra.width, body.height + CardExtra.height };
}

std::shared_ptr<Container> newPopupCard(ObjectPtr content)
{
    auto layout = std::make_shared<CardShadowLayout>();
    auto body = newStack({ std::make_shared<PopupTapSink>(), newPadded({ std::move(content) }) });
    std::vector<ObjectPtr> objects(layout->layers.begin(), layout->layers.end());
    objects.push_back(body);
    return std::make_shared<Container>(layout, std::move(objects));
}

std::shared_ptr<PopUp> showLightPopup(Window& window, ObjectPtr content, float contentWidth)
{
    auto card = newPopupCard(std::move(content));
    auto popup = PopUp::make(card, window.canvas());
    popup->NoFrame = true;
    float w = contentWidth > 0 ? contentWidth + CardExtra.width : 0;
    // A contentWidth of 0 skips the layout in cardMinAt and sets no size on the pop-up; the card's
    // minimum width then serves only for centring.
    Size min = cardMinAt(card, w);
    if (contentWidth > 0)
        popup->setContentSize({ w, min.height });
    else
        w = min.width;
    popup->showAtPosition(centred(window.canvas().size(), w, min.height));
    return popup;
}

std::shared_ptr<PopUp> showModalCard(Window& window, ObjectPtr content, float contentWidth)
{
    auto card = newPopupCard(std::move(content));
    auto popup = PopUp::makeModal(card, window.canvas());
    popup->NoDim = true;
    popup->NoFrame = true;
    if (contentWidth > 0) {
        float w = contentWidth + CardExtra.width;
        popup->setContentSize({ w, cardMinAt(card, w).height });
    }
    popup->show();
    return popup;
}

void recenterLightPopup(Window& window, const std::shared_ptr<PopUp>& popup, float contentWidth)
{
    if (!popup || !popup->shown() || popup->modal())
        return;
    const auto& content = popup->content();
    // The content is the whole card, so its minimum already includes CardExtra, while contentWidth
    // does not. The larger counts: a card that outgrew the asked width is centred by its real one.
    float w = content->minSize().width;
    if (contentWidth > 0)
        w = std::max(w, contentWidth + CardExtra.width);
    popup->setContentPosition(centred(window.canvas().size(), w, content->minSize().height));
    popup->refresh();
}

void refitPopupHeight(const std::shared_ptr<PopUp>& popup)
{
    if (!popup)
        return;
    // The pop-up takes its content's size as it is: no inner padding is
    // added here, because this toolkit's pop-ups take none off around it.
    const auto& content = popup->content();
    popup->setContentSize({ content->size().width, content->minSize().height });
    popup->refresh();
}

std::shared_ptr<Button> newDismissButton(std::string text, std::function<void()> onTap)
{
    auto b = Button::make(std::move(text), std::move(onTap));
    b->setImportance(Importance::Danger);
    return b;
}

std::shared_ptr<PopUp> showLightInformation(Window& window, const std::string& title, const std::string& message)
{
    // The button needs the pop-up, which needs the content: join them late.
    auto holder = std::make_shared<std::weak_ptr<PopUp>>();
    // `scrolledHeight` above 0 puts the message in a scroll that high.
    auto build = [&](float scrolledHeight) {
        auto heading = Label::make(title);
        heading->setStyle({ .bold = true });
        heading->setAlignment(TextAlign::Center);
        auto body = Label::make(message);
        body->setWrapping(TextWrap::Word);
        ObjectPtr middle = body;
        if (scrolledHeight > 0) {
            auto scroll = Scroll::make(body);
            scroll->setMinSize({ 0, scrolledHeight });
            middle = scroll;
        }
        auto ok = Button::make("知道了", [holder] {
            // The weak pointer stops the pop-up's own button from keeping it alive. Until holder
            // is filled at the end, lock gives null and a tap does nothing.
            if (auto p = holder->lock())
                p->hide();
        });
        ok->setImportance(Importance::Success);
        return std::pair { newVBox({ heading, Separator::make(), middle, ok }), body };
    };
    constexpr float width = 360;
    auto [content, body] = build(0);
    auto popup = showLightPopup(window, content, width);
    // A message taller than the window (a long list of files) scrolls
    // inside the card, so the card and its button stay within the window.
    const float overflow = popup->content()->minSize().height - window.canvas().size().height;
    if (overflow > 0) {
        // The overflow comes off the message alone: a card of 900 in a window of 600 with a
        // message of 700 gets a scroll of 400. In a very low window the message still keeps a
        // quarter of its height.
        const float bodyHeight = body->minSize().height;
        popup->hide();
        popup = showLightPopup(window, build(std::max(bodyHeight - overflow, bodyHeight / 4)).first, width);
    }
    *holder = popup;
    return popup;
}

} // namespace ui
