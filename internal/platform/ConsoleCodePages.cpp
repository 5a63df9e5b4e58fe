/*
 * Reads both pages before changing either, then asks for UTF-8 only where a page exists and
 * differs; the console supplied here reports none for both, so its setters are not reached.
 */
#include "internal/platform/ConsoleCodePages.h"

namespace platform {

namespace {

class NoConsoleCodePages final : public ConsoleCodePages {
public:
    unsigned outputCodePage() const override { return codePageNone; }
    unsigned inputCodePage() const override { return codePageNone; }
    bool setOutputCodePage(unsigned) override { return false; }
    bool setInputCodePage(unsigned) override { return false; }
};

bool needsSwitch(unsigned page)
{
    // Page 1252 needs a switch; 0 and 65001 do not.
    return page != codePageNone && page != codePageUTF8;
}

} // namespace

std::unique_ptr<ConsoleCodePages> systemConsoleCodePages()
{
    return std::make_unique<NoConsoleCodePages>();
}

void ensureConsoleEncoding(ConsoleCodePages& console)
{
    const unsigned out = console.outputCodePage();
    const unsigned in = console.inputCodePage();
    if (needsSwitch(out))
        (void)console.setOutputCodePage(codePageUTF8);
    if (needsSwitch(in))
        (void)console.setInputCodePage(codePageUTF8);
}

} // namespace platform
