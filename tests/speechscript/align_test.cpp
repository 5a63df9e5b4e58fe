#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "internal/speechscript/Align.h"

namespace speechscript {
namespace {

struct Case {
    const char* name;
    std::u32string query, ref;
    int lo, hi, anchor;
    std::vector<int> unitStarts;
    int start, end, cost;
};

TEST(Align, Cases)
{
    const std::u32string x30(30, U'x');
    auto put = [&](std::vector<std::pair<int, std::u32string>> parts) {
        auto r = x30;
        for (auto& [at, s] : parts)
            r.replace(static_cast<std::size_t>(at), s.size(), s);
        return r;
    };
    std::u32string tie(50, U'x');
    tie.replace(40, 3, U"yab");
    const Case cases[] = {
        { "verbatim", U"abcd", U"xxabcdxx", 0, 8, 0, {}, 2, 6, 0 },
        { "two skipped runes open one gap", U"abcd", U"abxxcd", 0, 6, 0, {}, 0, 6, 19 },
        { "one skipped rune", U"abcd", U"abxcd", 0, 5, 0, {}, 0, 5, 10 },
        { "a rune that does not occur", U"abzd", U"abcd", 0, 4, 0, {}, 0, 4, 10 },
        { "window bounds", U"abcd", U"abcdxxabcd", 2, 10, 0, {}, 6, 10, 0 },
        { "6 after the anchor beats 3 before", U"abcd", put({ { 7, U"abcd" }, { 16, U"abcd" } }), 0, 30, 10, {}, 16, 20, 0 },
        { "1 before the anchor beats 6 after", U"abcd", put({ { 9, U"abcd" }, { 16, U"abcd" } }), 0, 30, 10, {}, 9, 13, 0 },
        { "a tie keeps the unit start", U"zab", tie, 30, 50, 45, { 41 }, 41, 43, 10 },
        { "a tie without a unit start", U"zab", tie, 30, 50, 45, {}, 40, 43, 10 },
        { "empty window", U"abc", U"abc", 2, 2, 0, {}, 2, 2, 30 },
        { "empty query", U"", U"abc", 1, 3, 0, {}, 1, 1, 0 },
    };
    // Fresh rows for every call, then one owner's rows reused by every call
    // (long windows after short ones and back): what a call leaves in its
    // rows never changes the next answer.
    AlignRows kept;
    auto align = [&](AlignRows* rows, const Case& c, const std::vector<std::uint8_t>& starts, int maxCost) {
        return rows ? alignSemiGlobal(*rows, c.query, c.ref, c.lo, c.hi, c.anchor, starts, maxCost)
                    : alignSemiGlobal(c.query, c.ref, c.lo, c.hi, c.anchor, starts, maxCost);
    };
    std::vector<const Case*> order;
    for (const auto& c : cases)
        order.push_back(&c);
    for (const auto& c : cases)
        order.push_back(&c);
    std::reverse(order.begin() + std::ssize(cases), order.end());
    for (AlignRows* rows : { static_cast<AlignRows*>(nullptr), &kept })
        for (const Case* pc : order) {
            const Case& c = *pc;
            std::vector<std::uint8_t> starts(c.ref.size() + 1, 0);
            for (int s : c.unitStarts)
                starts[static_cast<std::size_t>(s)] = 1;
            auto a = align(rows, c, starts, NoCostLimit);
            EXPECT_EQ(a.start, c.start) << c.name;
            EXPECT_EQ(a.end, c.end) << c.name;
            EXPECT_EQ(a.cost, c.cost) << c.name;
            // Any limit the answer meets gives the same answer; a lower one
            // stops with nothing.
            if (c.hi > c.lo && !c.query.empty()) {
                auto same = align(rows, c, starts, c.cost);
                EXPECT_EQ(same.start, c.start) << c.name;
                EXPECT_EQ(same.end, c.end) << c.name;
                EXPECT_EQ(same.cost, c.cost) << c.name;
                if (c.cost > 0) {
                    auto none = align(rows, c, starts, c.cost - 1);
                    EXPECT_EQ(none.start, none.end) << c.name;
                    EXPECT_GT(none.cost, c.cost - 1) << c.name;
                }
            }
        }
}

// Under a limit of fewer edits than the query has parts, an alignment is
// only looked for in a window holding some part verbatim. Here three
// substitutions spoil three of the four parts of "abcdefgh" and leave one,
// at the window's first runes, in its middle or at its last runes; the rest
// of the window shares no run with the query. The limit the answer meets
// must still find it.
TEST(Align, TheOnePartKeptVerbatimIsFoundAnywhereInTheWindow)
{
    const std::u32string query = U"abcdefgh";
    const std::u32string filler = U"qrstuvwqrstuvwqrstuvw";
    struct Placed {
        const char* name;
        std::u32string ref;
    };
    const Placed cases[] = {
        { "first part, at the window's start", U"abcxyfgz" + filler },
        { "second part, in the middle", filler + U"xbcdyfgz" + filler },
        { "last part, at the window's end", filler + U"xbcyezgh" },
    };
    for (const auto& c : cases) {
        const std::vector<std::uint8_t> starts(c.ref.size() + 1, 0);
        const int hi = static_cast<int>(c.ref.size());
        const auto unlimited = alignSemiGlobal(query, c.ref, 0, hi, 0, starts);
        ASSERT_EQ(unlimited.cost, 30) << c.name;
        AlignRows rows;
        const auto limited = alignSemiGlobal(rows, query, c.ref, 0, hi, 0, starts, 30);
        EXPECT_EQ(limited.start, unlimited.start) << c.name;
        EXPECT_EQ(limited.end, unlimited.end) << c.name;
        EXPECT_EQ(limited.cost, 30) << c.name;
    }
}

TEST(Align, CostLimitIsTheLargestAcceptedCost)
{
    for (int n : { 1, 3, 7, 8, 19, 20, 400 })
        for (double score : { 0.5, 0.75, 0.8, 0.85, 0.9, 0.95, 1.0 }) {
            int c = costLimitFor(score, n);
            EXPECT_GE(alignScore(c, n), score) << n << " " << score;
            EXPECT_LT(alignScore(c + 1, n), score) << n << " " << score;
        }
}

} // namespace
} // namespace speechscript
