#include "toolkit/Clipboard.h"

#include "toolkit/Application.h"

namespace toolkit {

namespace {
std::string& localClipboard()
{
    static std::string text;
    return text;
}
}

std::string clipboardText()
{
    if (auto app = Application::current())
        return app->clipboardText();
    return localClipboard();
}

void setClipboardText(const std::string& text)
{
    if (auto app = Application::current())
        app->setClipboardText(text);
    else
        localClipboard() = text;
}

} // namespace toolkit
