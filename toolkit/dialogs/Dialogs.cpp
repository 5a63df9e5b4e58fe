/*
 * Puts ready-made dialogs together from Dialog::make(), captions, content and an answer callback.
 * The variants build on each other: showError() goes through showInformation(), and newConfirm()
 * through newCustomConfirm(). Those two show the dialog themselves; the new... functions return it
 * for the caller to show. Empty captions are replaced by the context's texts only in
 * showInformation() and newConfirm().
 */
#include "toolkit/dialogs/Dialogs.h"

#include "toolkit/UiContext.h"
#include "toolkit/widget/Label.h"

namespace toolkit {

namespace {

std::shared_ptr<Label> messageLabel(const std::string& message)
{
    auto l = Label::make(message);
    l->setWrapping(TextWrap::Word);
    return l;
}

// Returns a reference to one of its arguments, so both must outlive the use of the result. The
// callers here use it within the same expression.
const std::string& orText(const std::string& text, const std::string& fallback)
{
    return text.empty() ? fallback : text;
}

} // namespace

std::shared_ptr<Dialog> showInformation(const std::string& title, const std::string& message, Window& parent,
    const std::string& dismissText)
{
    auto d = Dialog::make(title, messageLabel(message), parent);
    d->setDismissText(orText(dismissText, currentUiContext().dialogTexts().ok));
    d->resize({ 360, 0 });
    d->show();
    return d;
}

std::shared_ptr<Dialog> showError(const core::Error& err, Window& parent)
{
    // The dismiss text stays empty here, so the button gets the context's "ok" caption.
    return showInformation(currentUiContext().dialogTexts().error, err.message(), parent);
}

std::shared_ptr<Dialog> newConfirm(const std::string& title, const std::string& message,
    std::function<void(bool)> callback, Window& parent, const std::string& confirmText, const std::string& dismissText)
{
    const DialogTexts& texts = currentUiContext().dialogTexts();
    auto d = newCustomConfirm(title, orText(confirmText, texts.yes), orText(dismissText, texts.no),
        messageLabel(message), std::move(callback), parent);
    d->resize({ 360, 0 });
    return d;
}

// Captions are taken as given: unlike in newConfirm(), an empty one is passed on empty.
std::shared_ptr<Dialog> newCustomConfirm(const std::string& title, const std::string& confirmText,
    const std::string& dismissText, ObjectPtr content, std::function<void(bool)> callback, Window& parent)
{
    auto d = Dialog::make(title, std::move(content), parent);
    d->setDismissText(dismissText);
    d->setConfirmText(confirmText);
    d->setCallback(std::move(callback));
    return d;
}

std::shared_ptr<Dialog> newCustom(const std::string& title, const std::string& dismissText, ObjectPtr content,
    Window& parent)
{
    auto d = Dialog::make(title, std::move(content), parent);
    d->setDismissText(dismissText);
    return d;
}

std::shared_ptr<Dialog> newCustomWithoutButtons(const std::string& title, ObjectPtr content, Window& parent)
{
    return Dialog::make(title, std::move(content), parent);
}

} // namespace toolkit
