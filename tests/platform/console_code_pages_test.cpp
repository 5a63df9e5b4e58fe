/*
 * Tests that ensureConsoleEncoding switches a console's output and input code pages to UTF-8
 * (65001) only where needed. A fake console keeps both pages in memory and logs attempted
 * switches, so the table checks which calls are made and in what order. The last test passes in
 * the system's own console object instead.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "internal/platform/ConsoleCodePages.h"

namespace {

// Pages as a console would report them; records every set call.
class FakeConsole final : public platform::ConsoleCodePages {
public:
    FakeConsole(unsigned out, unsigned in, bool refuse)
        : m_out(out)
        , m_in(in)
        , m_refuse(refuse)
    {
    }
    unsigned outputCodePage() const override { return m_out; }
    unsigned inputCodePage() const override { return m_in; }
    bool setOutputCodePage(unsigned page) override { return set("out", page, m_out); }
    bool setInputCodePage(unsigned page) override { return set("in", page, m_in); }
    std::vector<std::string> calls;

private:
    // Logs before the refusal check, so a refused switch still shows up in calls. The cell refers
    // to m_out or m_in, so an accepted page is what later reads return.
    bool set(const char* which, unsigned page, unsigned& cell)
    {
        calls.push_back(std::string(which) + "=" + std::to_string(page));
        if (m_refuse)
            return false;
        cell = page;
        return true;
    }
    unsigned m_out, m_in;
    bool m_refuse;
};

TEST(ConsoleCodePages, DecisionTable)
{
    struct Case {
        unsigned out, in;
        bool refuse;
        std::vector<std::string> calls;
    };
    // Each direction is judged by itself: 936 with 0 switches the output alone, since 0 means
    // there is no input page to change.
    const Case cases[] = {
        { 0, 0, false, {} },                               // no console: untouched
        { 65001, 65001, false, {} },                       // already UTF-8
        { 936, 936, false, { "out=65001", "in=65001" } },  // GBK console, output first
        { 437, 65001, false, { "out=65001" } },
        { 65001, 1252, false, { "in=65001" } },
        { 936, 0, false, { "out=65001" } },
        { 936, 437, true, { "out=65001", "in=65001" } },   // a refused switch does not stop the other
    };
    for (const auto& c : cases) {
        FakeConsole console(c.out, c.in, c.refuse);
        platform::ensureConsoleEncoding(console);
        // Comparing whole vectors also fails on a wrong order or an extra call.
        EXPECT_EQ(console.calls, c.calls) << c.out << "/" << c.in;
    }
}

TEST(ConsoleCodePages, LinuxHasNoConsolePages)
{
    auto console = platform::systemConsoleCodePages();
    EXPECT_EQ(console->outputCodePage(), platform::codePageNone);
    EXPECT_EQ(console->inputCodePage(), platform::codePageNone);
    // Nothing is asserted here; the call just has to return normally when neither page exists.
    platform::ensureConsoleEncoding(*console);
}

} // namespace
