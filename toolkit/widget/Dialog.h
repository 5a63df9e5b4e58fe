#pragma once

#include <functional>
#include <optional>
#include <string>

#include "toolkit/Window.h"
#include "toolkit/widget/PopUp.h"

namespace toolkit {

// A modal card on a window: a title above the content. Answered with
// respond(); the buttons of the full widget set call it.
class Dialog {
public:
    Dialog(std::string title, ObjectPtr content, Window& parent);

    // The callback gets the response when the dialog closes with one.
    void setCallback(std::function<void(bool)> fn) { m_callback = std::move(fn); }
    // Registers a function for the close. Earlier registrations and the
    // callback are kept: at the close on-closed functions run first (in
    // registration order), then the callback with the response.
    void setOnClosed(std::function<void()> fn);

    void show();
    // Closes without a response.
    void hide();
    // Closes with a response.
    void respond(bool response);
    bool shown() const { return m_popup->shown(); }
    const std::shared_ptr<PopUp>& popUp() const { return m_popup; }

private:
    void close(std::optional<bool> response);
    std::shared_ptr<PopUp> m_popup;
    std::function<void(bool)> m_callback;
    std::vector<std::function<void()>> m_onClosed;
};

} // namespace toolkit
