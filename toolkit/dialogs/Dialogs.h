#pragma once

#include <functional>
#include <memory>
#include <string>

#include "internal/core/Error.h"
#include "toolkit/widget/Dialog.h"

namespace toolkit {

// Ready-made dialogs on a window. Each returns the dialog, already shown
// where the name says "show", so callers can add close hooks or resize it.
// Captions left empty are the context's dialog texts (UiContext).

// A title and a wrapped message with one dismiss button ("OK").
std::shared_ptr<Dialog> showInformation(const std::string& title, const std::string& message, Window& parent,
    const std::string& dismissText = {});
// An error's message under the title "Error" (the context's word for it).
std::shared_ptr<Dialog> showError(const core::Error& err, Window& parent);

// A question with confirm and dismiss buttons; `callback` gets the answer.
std::shared_ptr<Dialog> newConfirm(const std::string& title, const std::string& message,
    std::function<void(bool)> callback, Window& parent, const std::string& confirmText = {},
    const std::string& dismissText = {});
// The same around any content.
std::shared_ptr<Dialog> newCustomConfirm(const std::string& title, const std::string& confirmText,
    const std::string& dismissText, ObjectPtr content, std::function<void(bool)> callback, Window& parent);
// Content with only a dismiss button.
std::shared_ptr<Dialog> newCustom(const std::string& title, const std::string& dismissText, ObjectPtr content,
    Window& parent);
// Content without any button: it closes only from code (a mandatory update
// notice, a progress card).
std::shared_ptr<Dialog> newCustomWithoutButtons(const std::string& title, ObjectPtr content, Window& parent);

} // namespace toolkit
