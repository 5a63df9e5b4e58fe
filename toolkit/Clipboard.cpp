/*
 * Looks up the current UiContext on each call, so nothing is cached here.
 */
#include "toolkit/Clipboard.h"

#include "toolkit/UiContext.h"

namespace toolkit {

std::string clipboardText() { return currentUiContext().clipboardText(); }

void setClipboardText(const std::string& text) { currentUiContext().setClipboardText(text); }

} // namespace toolkit
