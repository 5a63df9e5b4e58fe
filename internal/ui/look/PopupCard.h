#pragma once

#include <array>
#include <functional>
#include <memory>
#include <string>

#include "toolkit/Container.h"
#include "toolkit/Input.h"
#include "toolkit/Shapes.h"
#include "toolkit/UiContext.h"
#include "toolkit/Window.h"
#include "toolkit/widget/Button.h"
#include "toolkit/widget/PopUp.h"

namespace ui {

// The program's small dialogs are dark rounded cards with a soft shadow,
// floating over the window that opened them. All of this runs on the UI
// thread.

// The words on the toolkit's own dialogs (file and folder pickers, colour
// picker, message boxes) in the program's language.
inline toolkit::DialogTexts programDialogTexts()
{
    return { .openFile = "打开文件", .openFolder = "选择文件夹", .open = "打开", .choose = "选择", .cancel = "取消",
        .ok = "确定", .yes = "是", .no = "否", .error = "错误" };
}

inline constexpr toolkit::Color CardFill { 0x1B, 0x1F, 0x2C, 255 };
inline constexpr toolkit::Color CardBorder { 0x3D, 0x43, 0x52, 255 };
inline constexpr toolkit::Color CardShadow { 0, 0, 0, 30 };
inline constexpr float CardRadius = 14;
inline constexpr float CardInset = 14;
inline constexpr float CardShadowDrop = 4;
inline constexpr int CardShadowLayers = 7;
// The card object is this much wider and higher than its body.
inline constexpr toolkit::Size CardExtra { 2 * CardInset, 2 * CardInset + CardShadowDrop };

// The card's background: a rounded rectangle that swallows taps, so a tap on
// the card never reaches the pop-up behind it (which would close).
class PopupTapSink : public toolkit::Widget, public toolkit::Tappable, public toolkit::SecondaryTappable {
public:
    void onTapped(const toolkit::PointEvent&) override { }
    void onTappedSecondary(const toolkit::PointEvent&) override { }

protected:
    std::unique_ptr<toolkit::WidgetRenderer> createRenderer() override;
};

// Places the card body (the container's last object) inset 14 from the
// sides and top, 28 narrower and 32 lower than the card, and the seven
// shadow layers around it, each wider and rounder, shifted 4 down.
class CardShadowLayout : public toolkit::Layout {
public:
    CardShadowLayout();
    std::array<std::shared_ptr<toolkit::Rectangle>, CardShadowLayers> layers;

    void layout(const std::vector<toolkit::ObjectPtr>& objects, toolkit::Size size) override;
    toolkit::Size minSize(const std::vector<toolkit::ObjectPtr>& objects) override;
};

// The card around `content`: shadow layers 1 to 7, then the body (the tap
// sink under the content in the theme's padding).
std::shared_ptr<toolkit::Container> newPopupCard(toolkit::ObjectPtr content);

// A non-modal pop-up without a frame holding the card, centred on the
// window's canvas (never at a negative position). contentWidth above 0 makes
// the card contentWidth + 28 wide. A tap beyond the card closes it.
std::shared_ptr<toolkit::PopUp> showLightPopup(toolkit::Window& window, toolkit::ObjectPtr content, float contentWidth);
// A modal pop-up holding the card, without dimming and without a frame;
// only the content's own buttons close it.
std::shared_ptr<toolkit::PopUp> showModalCard(toolkit::Window& window, toolkit::ObjectPtr content, float contentWidth);
// Centres a shown, non-modal pop-up again after its content changed size.
void recenterLightPopup(toolkit::Window& window, const std::shared_ptr<toolkit::PopUp>& popup, float contentWidth);
// Gives a pop-up the height its content now needs, keeping its width.
void refitPopupHeight(const std::shared_ptr<toolkit::PopUp>& popup);

// A button in the danger style, for a dialog's close or cancel button.
std::shared_ptr<toolkit::Button> newDismissButton(std::string text, std::function<void()> onTap);
// A short notice: bold centred title, separator, wrapped message and a
// "知道了" button, on a light pop-up 360 wide. A message that would make the
// card taller than the window scrolls inside it.
std::shared_ptr<toolkit::PopUp> showLightInformation(toolkit::Window& window, const std::string& title,
    const std::string& message);

} // namespace ui
