#pragma once

#include <memory>

// The console's output and input code pages. Terminals on Linux are UTF-8
// already, so the system console reports "no console" and sets nothing; the
// decision of ensureConsoleEncoding is kept for consoles that do have pages.
namespace platform {

inline constexpr unsigned codePageNone = 0; // the process has no console
inline constexpr unsigned codePageUTF8 = 65001;

class ConsoleCodePages {
public:
    virtual ~ConsoleCodePages() = default;
    virtual unsigned outputCodePage() const = 0;
    virtual unsigned inputCodePage() const = 0;
    // False when the console refused.
    virtual bool setOutputCodePage(unsigned page) = 0;
    virtual bool setInputCodePage(unsigned page) = 0;
};

// The program's console: no code pages on Linux.
std::unique_ptr<ConsoleCodePages> systemConsoleCodePages();

// Switches each page that exists and is not UTF-8 to UTF-8, output first;
// a refused switch is ignored.
void ensureConsoleEncoding(ConsoleCodePages& console);

} // namespace platform
