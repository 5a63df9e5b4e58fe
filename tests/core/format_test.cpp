/*
 * Pins the text that quoting, duration printing and the printf-like formatter produce, following
 * Go's conventions. Tables feed quote and formatDuration directly, while sprintf is checked both
 * with literal formats and with formats wrapped by runtimeFormat, which show their faults in the
 * output. The static assertions call the compile-time checker itself, so a wrong verdict there
 * stops the build instead of failing a run.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>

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
    // Below a second the largest fitting unit is used with a fraction, so 1500ns gives 1.5µs. From
    // a minute up the smaller units follow: 123250ms is 2 minutes and 3.25 seconds, and a full
    // hour still shows its zero minutes and seconds.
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
    // 1.005 has no exact binary form and is stored slightly below, so two decimals give 1.00 and
    // not 1.01.
    EXPECT_EQ(core::sprintf("n=%d ok=%t f=%.2f", 42, true, 1.005), "n=42 ok=true f=1.00");
    EXPECT_EQ(core::sprintf("err=%v", core::Error("boom")), "err=boom");
    EXPECT_EQ(core::sprintf("took=%s", 1250ms), "took=1.25s");
    EXPECT_EQ(core::sprintf("langs=%v", std::vector<std::string> { "中文", "英语" }), "langs=[中文 英语]");
    EXPECT_EQ(core::sprintf("%s e=%d x=%d d=%d", std::string("asr"), 3u, 2u, 0u), "asr e=3 x=2 d=0");
    EXPECT_EQ(core::sprintf("100%% [%5d] [%-3s]", 7, "a"), "100% [    7] [a  ]");
    // Known only at run time, a format with a fault still shows it.
    EXPECT_EQ(core::sprintf(core::runtimeFormat("%d")), "%!d(MISSING)");
    EXPECT_EQ(core::sprintf(core::runtimeFormat("x"), 1), "x%!(EXTRA)");
    EXPECT_EQ(core::sprintf(core::runtimeFormat("%u"), 1u), "%!u(int)");
    EXPECT_EQ(core::sprintf("%v", 0.5), "0.5");
    // File modes read in octal.
    EXPECT_EQ(core::sprintf("(mode %04o) %o", 0644, 8), "(mode 0644) 10");
}

// Unsigned numbers take Go's %d; every verb is checked against its argument
// when the program is compiled, so "%u" or a verb too many never reaches a
// file name (the checks below are what a call's compilation runs).
TEST(Format, UnsignedNumbersAndTheCompileTimeCheck)
{
    EXPECT_EQ(core::sprintf(".%s.update-%d-%d", "a", 4242, 7u), ".a.update-4242-7");
    // This is 2^64 - 1, which would print as -1 if it passed through a signed 64-bit integer.
    EXPECT_EQ(core::sprintf("%d %x %o", std::uint64_t(18446744073709551615u), 255u, 8u),
        "18446744073709551615 ff 10");
    // An 8-bit unsigned value must print as a number, not as the character with that code.
    EXPECT_EQ(core::sprintf("%d %d", std::uint8_t(200), std::uint16_t(65535)), "200 65535");

    using core::fmtcheck::Problem;
    using core::fmtcheck::problemOf;
    static_assert(problemOf<unsigned>("%d") == Problem::None);
    static_assert(problemOf<unsigned>("%u") == Problem::VerbUnknownForItsArgument);
    static_assert(problemOf<int>("%s") == Problem::VerbUnknownForItsArgument);
    static_assert(problemOf<std::string>("%d") == Problem::VerbUnknownForItsArgument);
    static_assert(problemOf<bool>("%d") == Problem::VerbUnknownForItsArgument);
    static_assert(problemOf<double>("%.2f%%") == Problem::None);
    static_assert(problemOf<core::Error>("%w") == Problem::None);
    // The first verb suits a Duration, so the fault reported is the second verb, which has no
    // argument left.
    static_assert(problemOf<core::Duration>("%s %d") == Problem::MoreVerbsThanArguments);
    static_assert(problemOf<int, int>("%d") == Problem::MoreArgumentsThanVerbs);
    static_assert(problemOf<>("100%% done") == Problem::None);
    // Flag and width are read, but the format ends before a verb letter.
    static_assert(problemOf<int>("%-05") == Problem::EndsInsideAVerb);
    // A path would become a std::string that is gone before it is printed.
    static_assert(problemOf<std::filesystem::path>("%s") == Problem::ArgumentMustBeGivenAsText);
    static_assert(problemOf<const char*, std::string_view, char[3]>("%s %q %x") == Problem::None);
}
