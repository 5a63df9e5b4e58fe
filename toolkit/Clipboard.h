#pragma once

#include <string>

namespace toolkit {

// The clipboard (UTF-8 text) of the calling thread's UiContext: the
// desktop's once its application's driver runs, else text the context
// keeps, so widgets work in tests without a display.
std::string clipboardText();
void setClipboardText(const std::string& text);

} // namespace toolkit
