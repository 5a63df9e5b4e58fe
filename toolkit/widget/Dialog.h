#pragma once

#include <functional>
#include <optional>
#include <string>

#include "toolkit/Container.h"
#include "toolkit/Window.h"
#include "toolkit/widget/Button.h"
#include "toolkit/widget/PopUp.h"

namespace toolkit {

// A modal card on a window: a bold title, the content, and a row of
// buttons. A dismiss button answers false, a confirm button true; a dialog
// made without either (a custom dialog) closes only from code. Escape
// answers like the dismiss button and Return like the confirm button (or the
// dismiss button when it is the only one); a dialog without a dismiss button
// ignores Escape.
//
// A dialog made with make() keeps itself alive while it is shown, so
// callers need not hold it. A dialog still shown when its window closes
// closes with it, without a response.
class Dialog : public std::enable_shared_from_this<Dialog> {
public:
    Dialog(std::string title, ObjectPtr content, Window& parent);
    ~Dialog();
    static std::shared_ptr<Dialog> make(std::string title, ObjectPtr content, Window& parent)
    {
        return std::make_shared<Dialog>(std::move(title), std::move(content), parent);
    }

    // Adds the dismiss button (answers false) with this caption.
    void setDismissText(std::string text);
    // Adds the confirm button (answers true) with this caption.
    void setConfirmText(std::string text);
    const std::shared_ptr<Button>& dismissButton() const { return m_dismiss; }
    const std::shared_ptr<Button>& confirmButton() const { return m_confirm; }
    // Further buttons, placed before the dismiss and confirm buttons.
    void addButton(std::shared_ptr<Button> b);

    // The callback gets the response when the dialog closes with one.
    void setCallback(std::function<void(bool)> fn) { m_callback = std::move(fn); }
    // Registers a function for the close. Earlier registrations and the
    // callback are kept: at the close on-closed functions run first (in
    // registration order), then the callback with the response.
    void setOnClosed(std::function<void()> fn);

    // The size of the card (0: its minimum).
    void resize(Size size);
    void show();
    // Closes without a response.
    void hide();
    // Closes with a response.
    void respond(bool response);
    bool shown() const { return m_popup->shown(); }
    const std::shared_ptr<PopUp>& popUp() const { return m_popup; }
    const ObjectPtr& content() const { return m_content; }
    Window& parent() const { return m_parent; }

private:
    void close(std::optional<bool> response);
    void rebuildButtons();
    bool onKey(const KeyEvent& e);

    Window& m_parent;
    ObjectPtr m_content;
    std::shared_ptr<Container> m_buttonRow;
    std::shared_ptr<PopUp> m_popup;
    std::shared_ptr<Button> m_dismiss, m_confirm;
    std::vector<std::shared_ptr<Button>> m_extra;
    std::function<void(bool)> m_callback;
    std::vector<std::function<void()>> m_onClosed;
    std::shared_ptr<Dialog> m_self;
    bool m_closing = false;
};

} // namespace toolkit
