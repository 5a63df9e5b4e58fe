#include "toolkit/widget/Dialog.h"

#include "toolkit/Layouts.h"
#include "toolkit/Theme.h"
#include "toolkit/widget/Entry.h"
#include "toolkit/widget/Label.h"

namespace toolkit {

Dialog::Dialog(std::string title, ObjectPtr content, Window& parent)
    : m_parent(parent)
    , m_content(std::move(content))
{
    auto heading = Label::make(std::move(title));
    heading->setStyle({ .bold = true });
    m_buttonRow = newHBox({});
    m_buttonRow->hide();
    auto body = newVBox({ heading, m_content, m_buttonRow });
    auto padded = newPadded({ body }, currentTheme()->size(sizes::InnerPadding));
    m_popup = PopUp::makeModal(padded, parent.canvas());
    m_popup->keyHandler = [this](const KeyEvent& e) { return onKey(e); };
    // Hidden from outside, as when its window closes: closed without a
    // response, and no longer kept alive.
    m_popup->onHidden = [this] {
        if (m_closing)
            return;
        auto keep = std::move(m_self);
        for (auto& fn : m_onClosed)
            fn();
    };
}

Dialog::~Dialog()
{
    // Its buttons point back here: they must not stay on the canvas.
    if (m_popup->shown())
        m_popup->hide();
}

void Dialog::rebuildButtons()
{
    std::vector<ObjectPtr> row { Spacer::make() };
    for (auto& b : m_extra)
        row.push_back(b);
    if (m_dismiss)
        row.push_back(m_dismiss);
    if (m_confirm)
        row.push_back(m_confirm);
    m_buttonRow->setObjects(std::move(row));
    if (m_dismiss || m_confirm || !m_extra.empty())
        m_buttonRow->show();
}

void Dialog::setDismissText(std::string text)
{
    if (!m_dismiss) {
        m_dismiss = Button::make("", [this] { respond(false); });
        m_dismiss->setIcon("cancel");
    }
    m_dismiss->setText(std::move(text));
    rebuildButtons();
}

void Dialog::setConfirmText(std::string text)
{
    if (!m_confirm) {
        m_confirm = Button::make("", [this] { respond(true); });
        m_confirm->setIcon("confirm");
        m_confirm->setImportance(Importance::High);
    }
    m_confirm->setText(std::move(text));
    rebuildButtons();
}

void Dialog::addButton(std::shared_ptr<Button> b)
{
    if (!b)
        return;
    m_extra.push_back(std::move(b));
    rebuildButtons();
}

void Dialog::setOnClosed(std::function<void()> fn)
{
    if (fn)
        m_onClosed.push_back(std::move(fn));
}

void Dialog::resize(Size size) { m_popup->setContentSize(size); }

void Dialog::show()
{
    if (m_popup->shown())
        return;
    // Held while shown: the buttons' handlers reach the dialog through
    // `this`. A dialog on the stack simply is not held.
    m_self = weak_from_this().lock();
    m_popup->show();
    // An entry in the dialog takes the keyboard at once.
    auto& canvas = m_parent.canvas();
    for (auto& o : canvas.focusChain())
        if (std::dynamic_pointer_cast<Entry>(o)) {
            canvas.focus(o);
            break;
        }
}

void Dialog::hide() { close(std::nullopt); }

void Dialog::respond(bool response) { close(response); }

bool Dialog::onKey(const KeyEvent& e)
{
    if (e.name == "Escape") {
        if (m_dismiss && !m_dismiss->disabled())
            m_dismiss->tap();
        return true; // a dialog never lets Escape through to the window
    }
    if (e.name == "Return" || e.name == "Enter") {
        if (m_confirm) {
            m_confirm->tap();
            return true;
        }
        if (m_dismiss && m_extra.empty()) {
            m_dismiss->tap();
            return true;
        }
    }
    return false;
}

void Dialog::close(std::optional<bool> response)
{
    if (!m_popup->shown())
        return;
    // Kept alive until the hooks have run, even when they drop the last
    // outside reference.
    auto keep = std::move(m_self);
    m_closing = true;
    m_popup->hide();
    m_closing = false;
    for (auto& fn : m_onClosed)
        fn();
    if (response && m_callback)
        m_callback(*response);
}

} // namespace toolkit
