#include <gtest/gtest.h>

#include "internal/core/Format.h"

using namespace std::chrono_literals;

TEST(Format, QuoteEscapesLikeGo)
{
    struct Case {
        std::string in, want;
    };
    const Case cases[] = {
        { "", R"("")" },
        { "plain", R"("plain")" },
        { "a\"b\\c", R"("a\"b\\c")" },
        { "l1\nl2\r\t", R"("l1\nl2\r\t")" },
        { "投屏开关", "\"投屏开关\"" },
        { std::string("\x01\x7f", 2), R"("\x01\x7f")" },
        { "\xff ok", R"("\xff ok")" },
        { "\u200b", R"("\u200b")" },
        { "emoji 😀", "\"emoji 😀\"" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(core::quote(c.in), c.want) << c.in;
}

TEST(Format, DurationLikeGo)
{
    struct Case {
        core::Duration d;
        const char* want;
    };
    const Case cases[] = {
        { 0ns, "0s" },
        { 1ns, "1ns" },
        { 1500ns, "1.5µs" },
        { 153456789ns, "153.456789ms" },
        { 1250ms, "1.25s" },
        { 1500ms, "1.5s" },
        { 123250ms, "2m3.25s" },
        { 1h, "1h0m0s" },
        { -2s, "-2s" },
        { 30s, "30s" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(core::formatDuration(c.d), c.want);
}

TEST(Format, SprintfVerbs)
{
    EXPECT_EQ(core::sprintf("ui_action button=%q", "投屏开关"), "ui_action button=\"投屏开关\"");
    EXPECT_EQ(core::sprintf("n=%d ok=%t f=%.2f", 42, true, 1.005), "n=42 ok=true f=1.00");
    EXPECT_EQ(core::sprintf("err=%v", core::Error("boom")), "err=boom");
    EXPECT_EQ(core::sprintf("took=%s", 1250ms), "took=1.25s");
    EXPECT_EQ(core::sprintf("langs=%v", std::vector<std::string> { "中文", "英语" }), "langs=[中文 英语]");
    EXPECT_EQ(core::sprintf("%s e=%d x=%d d=%d", std::string("asr"), 3u, 2u, 0u), "asr e=3 x=2 d=0");
    EXPECT_EQ(core::sprintf("100%% [%5d] [%-3s]", 7, "a"), "100% [    7] [a  ]");
    EXPECT_EQ(core::sprintf("%d"), "%!d(MISSING)");
    EXPECT_EQ(core::sprintf("x", 1), "x%!(EXTRA)");
    EXPECT_EQ(core::sprintf("%v", 0.5), "0.5");
    // File modes read in octal.
    EXPECT_EQ(core::sprintf("(mode %04o) %o", 0644, 8), "(mode 0644) 10");
}
