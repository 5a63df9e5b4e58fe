/*
 * Checks the encoders and parsers for SHA-256, Base64 and RFC 3339 times against fixed results and
 * round trips. Hashing in pieces must agree with hashing in one go. Base64 decoding has to refuse
 * near misses instead of repairing them. Times are parsed to a nanosecond time point and formatted
 * back in UTC with whole seconds, and the later tests work at the two ends of the range that such
 * a time point can hold.
 */
#include <gtest/gtest.h>

#include "internal/core/Base64.h"
#include "internal/core/Rfc3339.h"
#include "internal/core/Sha256.h"

namespace {

TEST(Sha256, PiecesGiveTheDigestOfTheWhole)
{
    EXPECT_EQ(core::sha256Hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(core::sha256Hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    std::string text(100000, 'x');
    // Since 7 is odd, i * 7 runs through all 256 byte values before it repeats, zero bytes
    // included.
    for (std::size_t i = 0; i < text.size(); ++i)
        text[i] = static_cast<char>(i * 7);
    core::Sha256 h;
    // 4093 is not a multiple of SHA-256's 64-byte block, so pieces end inside blocks and the
    // remainder has to carry over. The last of the 25 pieces is shorter, 1768 bytes, as substr
    // stops at the end.
    for (std::size_t i = 0; i < text.size(); i += 4093)
        h.update(std::string_view(text).substr(i, 4093));
    EXPECT_EQ(h.hexDigest(), core::sha256Hex(text));
    // A finished digest starts over.
    h.update("abc");
    EXPECT_EQ(h.hexDigest(), core::sha256Hex("abc"));
}

TEST(Base64, RoundTripAndStrictDecoding)
{
    // The lengths cover no padding, one "=" and two. The last string needs its explicit length,
    // because it starts with a zero byte that would otherwise end it.
    for (std::string s : { std::string(), std::string("f"), std::string("fo"), std::string("foo"), std::string("foob"), std::string("\0\xff\x10", 3) }) {
        auto enc = core::base64Encode(s);
        auto dec = core::base64Decode(enc);
        ASSERT_TRUE(dec) << enc;
        EXPECT_EQ(*dec, s);
    }
    EXPECT_EQ(core::base64Encode("foob"), "Zm9vYg==");
    // In order: padding too short, a space, the URL-safe alphabet, padding in the middle, padding
    // in front, and padding too long.
    for (std::string_view bad : { "Zm9vYg=", "Zm9v Yg==", "Zm9vYg-_", "Zm=vYg==", "=Zm9", "Zg===" })
        EXPECT_FALSE(core::base64Decode(bad)) << bad;
}

TEST(Rfc3339, ParsesZonesAndFractions)
{
    using namespace std::chrono;
    auto at = [](int y, unsigned m, unsigned d, int h, int mi, int s) {
        return core::SysTime(sys_days(year(y) / month(m) / day(d)) + hours(h) + minutes(mi) + seconds(s));
    };
    // An offset is subtracted to reach UTC: 09:30 at +08:00 is 01:30, and 00:10 at -05:30 is
    // 05:40. The letters T and Z may be lower case, and a fraction may have up to nine digits.
    struct Case {
        std::string_view text;
        core::SysTime want;
    } good[] = {
        { "2026-03-01T09:30:00Z", at(2026, 3, 1, 9, 30, 0) },
        { "2026-03-01t09:30:00z", at(2026, 3, 1, 9, 30, 0) },
        { "2026-03-01T09:30:00+08:00", at(2026, 3, 1, 1, 30, 0) },
        { "2026-03-01T00:10:00-05:30", at(2026, 3, 1, 5, 40, 0) },
        { "2024-02-29T23:59:59.5Z", at(2024, 2, 29, 23, 59, 59) + milliseconds(500) },
        { "2026-01-01T00:00:00.123456789+00:00", at(2026, 1, 1, 0, 0, 0) + nanoseconds(123456789) },
    };
    for (const auto& c : good) {
        auto t = core::parseRfc3339(c.text);
        ASSERT_TRUE(t) << c.text << ": " << t.error().message();
        EXPECT_EQ(*t, c.want) << c.text;
    }
    // Among these are a 29 February outside a leap year, a leap second, a fraction with no digits
    // or with ten, an offset without its colon, and text after the zone.
    for (std::string_view bad : { "", "2026-03-01", "2026-03-01T09:30:00", "2026-03-01 09:30:00Z", "2025-02-29T00:00:00Z",
             "2026-13-01T00:00:00Z", "2026-03-01T24:00:00Z", "2026-03-01T09:60:00Z", "2026-03-01T09:30:60Z",
             "2026-03-01T09:30:00.Z", "2026-03-01T09:30:00.1234567890Z", "2026-03-01T09:30:00+0800",
             "2026-03-01T09:30:00+24:00", "2026-03-01T09:30:00Zjunk" })
        EXPECT_FALSE(core::parseRfc3339(bad)) << bad;
    // The fraction is cut off, not rounded: 30.9 s prints as 30.
    EXPECT_EQ(core::formatRfc3339(at(2026, 3, 1, 1, 30, 0) + milliseconds(900)), "2026-03-01T01:30:00Z");
}

// Moments past either end of what the time point holds clamp to that end;
// the last and first representable ones read exactly.
TEST(Rfc3339, ClampsOutsideTheTimePointsRange)
{
    const auto max = core::SysTime::max(), min = core::SysTime::min();
    // The range check has to follow the offset: 01:47:17 at +02:00 is 23:47:17 UTC the day before,
    // less than a second past the end, and so clamps to max.
    struct Case {
        std::string_view text;
        core::SysTime want;
    } cases[] = {
        { "9999-12-31T23:59:59Z", max },
        { "2300-01-01T00:00:00Z", max },
        { "2262-04-11T23:47:16.854775807Z", max },
        { "2262-04-11T23:47:16.854775808Z", max },
        { "2262-04-12T01:47:17+02:00", max },
        { "2262-04-11T23:47:16.854775806Z", max - std::chrono::nanoseconds(1) },
        { "1677-09-21T00:12:43.145224192Z", min },
        { "1677-09-21T00:12:43.145224193Z", min + std::chrono::nanoseconds(1) },
        { "1677-09-21T00:12:43.145224191Z", min },
        { "1677-09-21T00:12:42Z", min },
        { "0000-01-01T00:00:00Z", min },
    };
    for (const auto& c : cases) {
        auto t = core::parseRfc3339(c.text);
        ASSERT_TRUE(t) << c.text << ": " << t.error().message();
        // Compared as raw tick counts, so being a single nanosecond away from either end shows.
        EXPECT_EQ(t->time_since_epoch().count(), c.want.time_since_epoch().count()) << c.text;
    }
    EXPECT_EQ(core::formatRfc3339(max), "2262-04-11T23:47:16Z");
}

// Whatever the parser returns formats, the ends it clamps to included, and
// reads back within the same second.
TEST(Rfc3339, FormatsEveryTimePointTheParserReturns)
{
    // Formatting must round down, also before 1970: one nanosecond before the epoch prints as
    // 23:59:59 of the day before, where cutting towards zero would give 1970.
    struct Case {
        std::string_view text;
        std::string_view want;
    } cases[] = {
        // Found by fuzzing: it clamps to the first time point, whose day
        // starts before it.
        { "1323-02-21t23:24:23-12:24", "1677-09-21T00:12:43Z" },
        { "0000-01-01T00:00:00Z", "1677-09-21T00:12:43Z" },
        { "1677-09-21T00:12:43.145224193Z", "1677-09-21T00:12:43Z" },
        { "1677-09-21T00:12:44Z", "1677-09-21T00:12:44Z" },
        { "1969-12-31T23:59:59.999999999Z", "1969-12-31T23:59:59Z" },
        { "1970-01-01T00:00:00Z", "1970-01-01T00:00:00Z" },
        { "2262-04-11T23:47:16.854775807Z", "2262-04-11T23:47:16Z" },
        { "9999-12-31T23:59:59Z", "2262-04-11T23:47:16Z" },
    };
    for (const auto& c : cases) {
        auto t = core::parseRfc3339(c.text);
        ASSERT_TRUE(t) << c.text << ": " << t.error().message();
        const std::string text = core::formatRfc3339(*t);
        EXPECT_EQ(text, c.want) << c.text;
        // The text for the first time point has lost its fraction and so names a moment just
        // before the range; parsing clamps it back to min, which lies in the same second.
        auto back = core::parseRfc3339(text);
        ASSERT_TRUE(back) << text;
        EXPECT_EQ(std::chrono::floor<std::chrono::seconds>(*back), std::chrono::floor<std::chrono::seconds>(*t)) << c.text;
    }
    EXPECT_EQ(core::formatRfc3339(core::SysTime::min()), "1677-09-21T00:12:43Z");
}

} // namespace
