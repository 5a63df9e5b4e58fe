/*
 * Checks how version strings are ordered, with their dotted parts taken as numbers. A table runs
 * version::Compare over pairs in both directions, and further tests look at the split behind it
 * and at parts beyond 64 bits. Missing, empty and non-numeric parts count as 0, so odd input still
 * gets an order and no error.
 */
#include <gtest/gtest.h>

#include "internal/version/Compare.h"

namespace {

struct Case {
    const char* a;
    const char* b;
    int want;
};

TEST(Compare, Table)
{
    const Case cases[] = {
        { "1.1.17", "1.1.17", 0 },
        { "1.1.17", "1.1.18", -1 },
        { "1.2.0", "1.1.99", 1 },
        { "1.2", "1.2.0", 0 },
        { "1.2.0.0.0", "1.2", 0 },
        { "1.2.0.1", "1.2", 1 },
        { "1.10", "1.9", 1 },
        { "v1.1.17", "1.1.17", 0 },
        { "V2", "2.0.0", 0 },
        { "vv2", "2", -1 },         // only one "v" is dropped
        { "1.2.3-beta", "1.2.3", 0 },
        { "1.2.3-beta.4", "1.2.3", 1 },
        { "1.2.3rc1", "1.2.3", 0 },
        { "", "0", 0 },
        { "", "0.0", 0 },
        { "v", "0", 0 },
        { " 1.2", "1.0", -1 },      // the leading space makes the first part 0
        { "1..2", "1.0.2", 0 },
        { "1.", "1.0", 0 },
        { ".5", "0.5", 0 },
        { "1.x.3", "1.0.3", 0 },
        { "1.2", "1.-3", 1 },
        { "1.０", "1.0", 0 },        // full-width digits are not digits here
        { "007.1", "7.1", 0 },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(version::Compare(c.a, c.b), c.want) << '"' << c.a << "\" vs \"" << c.b << '"';
        // The swapped pair must give the opposite sign, so an order that favours one side is
        // caught.
        EXPECT_EQ(version::Compare(c.b, c.a), -c.want) << '"' << c.b << "\" vs \"" << c.a << '"';
    }
}

TEST(Compare, Parts)
{
    using V = std::vector<std::uint64_t>;
    EXPECT_EQ(version::parts("1..2"), (V { 1, 0, 2 }));
    EXPECT_EQ(version::parts("1."), (V { 1, 0 }));
    EXPECT_EQ(version::parts(""), (V { 0 }));
    EXPECT_EQ(version::parts("v"), (V { 0 }));
    // The suffix after 3 is ignored, but its dot starts a fourth part, which is why this version
    // ranks above 1.2.3.
    EXPECT_EQ(version::parts("1.2.3-beta.4"), (V { 1, 2, 3, 4 }));
}

TEST(Compare, HugePartsSaturateInsteadOfWrapping)
{
    // 2^64 would wrap to 0 and look older than 1.
    EXPECT_EQ(version::Compare("1.18446744073709551616", "1.1"), 1);
    // Both sides end up at 2^64 - 1, the largest value a part can hold.
    EXPECT_EQ(version::Compare("99999999999999999999999", "18446744073709551615"), 0);
}

} // namespace
