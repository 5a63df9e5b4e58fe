#pragma once

#include <string>

namespace toolkit {

// The desktop clipboard (UTF-8 text) through the running application; a
// process-local stand-in when there is none, so widgets work in tests
// without a display.
std::string clipboardText();
void setClipboardText(const std::string& text);

} // namespace toolkit
