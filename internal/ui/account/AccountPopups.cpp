/*
 * Builds the password-change and support popups, with the title and status label they use. The
 * content is made before its popup, so buttons and status line reach the popup through a weak
 * pointer filled in afterwards. A password change goes from the form check to a background call on
 * the client, and its outcome returns as a UI task that enables the submit button again and sets
 * the status text.
 */
#include "internal/ui/account/AccountPopups.h"

#include "internal/ui/account/AccountMessages.h"
#include "internal/ui/look/ControlWidgets.h"
#include "internal/ui/look/PopupCard.h"
#include "toolkit/Layouts.h"
#include "toolkit/MainThread.h"
#include "toolkit/layouts/GridLayout.h"
#include "toolkit/layouts/Make.h"
#include "toolkit/widget/Button.h"
#include "toolkit/widget/Entry.h"
#include "toolkit/widget/IconWidget.h"
#include "toolkit/widget/Separator.h"

namespace ui {

using namespace toolkit;

namespace {

std::shared_ptr<Entry> passwordEntry(std::string placeholder)
{
    auto e = Entry::makePassword();
    e->setPlaceholder(std::move(placeholder));
    return e;
}

} // namespace

std::shared_ptr<toolkit::Label> accountTitle(std::string text)
{
    auto l = toolkit::Label::make(std::move(text));
    l->setStyle(TextStyle { .bold = true });
    l->setAlignment(TextAlign::Center);
    return l;
}

PopupStatusLabel::PopupStatusLabel()
    : m_label(toolkit::Label::make(""))
{
    m_label->setWrapping(TextWrap::Word);
    m_label->setAlignment(TextAlign::Center);
    m_label->hide();
}

void PopupStatusLabel::set(const std::string& text)
{
    TOOLKIT_ASSERT_MAIN_THREAD();
    m_label->setText(text);
    if (text.empty())
        m_label->hide();
    else
        m_label->show();
    // The refit comes last because the text and visibility set above decide the height. Before
    // attach, or once the popup is gone, the lock fails and only the label changes.
    if (auto p = m_popup.lock())
        refitPopupHeight(p);
}

std::shared_ptr<PopUp> ShowChangePasswordDialog(Window& main, std::shared_ptr<billing::Client> client,
    std::shared_ptr<AccountCalls> calls, EnqueueUIFn enqueueUI)
{
    TOOLKIT_ASSERT_MAIN_THREAD();
    auto oldEntry = passwordEntry("请输入当前正在使用的密码");
    auto newEntry = passwordEntry("请输入新密码");
    auto confirmEntry = passwordEntry("请再输入一遍新密码");
    // The popup is made after its content; the label reaches it through this.
    auto holder = std::make_shared<std::weak_ptr<PopUp>>();
    auto status = std::make_shared<PopupStatusLabel>();
    auto submit = Button::make("提交");
    submit->setImportance(Importance::Success);
    // The popup's content holds this button, so a strong pointer to the popup in its handler would
    // keep the popup alive for good.
    auto dismiss = newDismissButton("关闭", [holder] {
        if (auto p = holder->lock())
            p->hide();
    });
    // The button stores the tap handler, so the handler may hold the button only weakly; a strong
    // copy would be a cycle.
    std::weak_ptr<Button> weakSubmit = submit;
    submit->setTapHandler([=] {
        // Copied out on the UI thread: the background work uses these strings and does not touch
        // the entries.
        const std::string oldPassword = oldEntry->text(), newPassword = newEntry->text(), confirm = confirmEntry->text();
        if (auto problem = changePasswordFormProblem(oldPassword, newPassword, confirm)) {
            status->set(*problem);
            return;
        }
        // Stays disabled until the result arrives, so a second tap cannot start another change
        // meanwhile.
        if (auto b = weakSubmit.lock())
            b->disable();
        status->set("正在提交...");
        calls->background("account_change_password", [=] {
            auto done = client->ChangePassword(oldPassword, newPassword);
            const core::Error err = done ? core::Error {} : done.error();
            // This may run after the popup has closed. The status label is held strongly, so
            // setting it still works, while the button is used only if it still exists. An empty
            // error becomes the success text, and the popup stays open to show it.
            enqueueUI("change_password_result", [weakSubmit, status, err] {
                if (auto b = weakSubmit.lock())
                    b->enable();
                status->set(changePasswordMessage(err));
            });
        });
    });
    auto buttons = std::make_shared<Container>(std::make_shared<GridLayout>(2), std::vector<ObjectPtr> { submit, dismiss });
    auto content = newTightVBox(3,
        { accountTitle("修改密码"), Separator::make(), toolkit::Label::make("旧密码（当前正在使用的密码）"), oldEntry, toolkit::Label::make("新密码"),
            newEntry, toolkit::Label::make("确认新密码（再输入一遍新密码）"), confirmEntry, status->label(), buttons });
    auto popup = showLightPopup(main, content, 360);
    *holder = popup;
    status->attach(popup);
    return popup;
}

std::shared_ptr<PopUp> ShowContactSupportDialog(Window& main, IconLoader& icons)
{
    TOOLKIT_ASSERT_MAIN_THREAD();
    auto holder = std::make_shared<std::weak_ptr<PopUp>>();
    std::vector<ObjectPtr> rows { accountTitle("联系客服"), Separator::make() };
    // A picture that cannot be loaded does not stop the popup: a line of text takes its place, and
    // the close button is added either way.
    if (auto picture = icons.loadEmojiButtonIconResource(SupportPictureFile)) {
        auto caption = toolkit::Label::make("微信扫码联系客服");
        caption->setAlignment(TextAlign::Center);
        rows.push_back(newTightVBox(3,
            { caption, newImageFromResource(picture, ImageFill::Contain, { SupportPictureSide, SupportPictureSide }) }));
    } else {
        auto missing = toolkit::Label::make("客服二维码图片缺失，请联系开发者补充");
        missing->setAlignment(TextAlign::Center);
        rows.push_back(missing);
    }
    rows.push_back(newDismissButton("关闭", [holder] {
        if (auto p = holder->lock())
            p->hide();
    }));
    auto popup = showLightPopup(main, newTightVBox(3, std::move(rows)), 0);
    *holder = popup;
    return popup;
}

} // namespace ui
