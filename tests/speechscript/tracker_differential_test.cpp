/*
 * Feeds random scripts and random, damaged passages to Tracker and to the plain reference form,
 * and requires equal answers from both. Each round copies the cursor and done flags out of the
 * Tracker into the state given to the reference, compares the three queries, and only then changes
 * the Tracker's state. The moves themselves are therefore not compared, only the answers for a
 * given state. A second test runs one list of queries in four threads and expects what a single
 * run gave.
 */
#include <gtest/gtest.h>

#include <thread>

#include "internal/core/Utf8.h"
#include "internal/speechscript/Tracker.h"
#include "tests/speechscript/PlainTracker.h"
#include "tests/speechscript/ScriptFixture.h"

namespace speechscript {
namespace {

namespace fx = speechscript::fixtures;

struct Query {
    std::string text;
    int unit;
    double expected;
};

struct Setup {
    bool cjk;
    int runes;
    std::uint64_t seed;
};

// All unit texts joined, to cut passages from.
std::u32string scriptRunes(const Script& s, const std::string& lang)
{
    // Units without text in this language are skipped. The space after each unit keeps the last
    // word of one from merging with the first word of the next when a passage crosses the border.
    std::u32string all;
    for (const auto& u : s.Units) {
        auto it = u.Text.find(lang);
        if (it != u.Text.end())
            all += core::utf8::runes(it->second + " ");
    }
    return all;
}

char32_t randomLetter(fx::Rng& rng, bool cjk)
{
    return cjk ? static_cast<char32_t>(0x6000 + rng.below(4096)) : static_cast<char32_t>(U'a' + rng.below(26));
}

// A passage of the script near `around` (a share of its length) or anywhere,
// with substitutions, insertions and deletions, fillers at either end; or
// text the script does not hold.
std::string makeQuery(fx::Rng& rng, const std::u32string& all, bool cjk, double around)
{
    // One query in ten is foreign text, five in ten lie near the given share of the script, and
    // four in ten come from anywhere.
    const int kind = rng.below(10);
    int len = rng.below(10) == 0 ? rng.between(100, 450) : rng.between(1, 60);
    if (kind == 0) {
        // The text gets its own generator, seeded by one draw, so the main sequence does not
        // depend on how many draws the text takes.
        fx::Rng other(rng.next());
        return fx::randomText(other, cjk, len);
    }
    const int size = static_cast<int>(all.size());
    len = std::min(len, size);
    // With 2000 runes and a share of 0.5 the start falls between 960 and 1200.
    int at = kind <= 5 ? static_cast<int>(around * size) + rng.between(-40, 200) : rng.below(size);
    // The length was cut to the script's size above, so the upper bound cannot drop below zero,
    // which std::clamp needs.
    at = std::clamp(at, 0, size - len);
    std::u32string q;
    const int edits = rng.below(3) == 0 ? 0 : rng.between(1, 15); // per cent
    for (int i = at; i < at + len; ++i) {
        const bool edit = rng.below(100) < edits;
        const int how = rng.below(3);
        if (edit && how == 0)
            continue; // deleted
        // An insertion does not replace anything: the script's own rune is still appended below.
        if (edit && how == 1)
            q += randomLetter(rng, cjk); // inserted
        q += edit && how == 2 ? randomLetter(rng, cjk) : all[static_cast<std::size_t>(i)];
    }
    auto filler = [&] {
        fx::Rng other(rng.next());
        return core::utf8::runes(fx::randomText(other, cjk, rng.between(1, 12)) + (cjk ? "，" : " "));
    };
    if (rng.below(4) == 0)
        q = filler() + q;
    if (rng.below(4) == 0)
        q += (cjk ? U"，" : U" ") + filler();
    return core::utf8::fromRunes(q);
}

class TrackerDifferential : public ::testing::TestWithParam<Setup> { };

TEST_P(TrackerDifferential, SameAnswersAsThePlainForm)
{
    const auto p = GetParam();
    fx::Rng rng(p.seed);
    const std::string lang = p.cjk ? "中文" : "英语";
    const Script s = fx::randomScript(rng, lang, p.cjk, p.runes);
    auto t = Tracker::NewTracker(&s, lang);
    plain::Tracker ref(s, lang);
    const auto all = scriptRunes(s, lang);
    const int units = static_cast<int>(s.Units.size());
    plain::State st;
    // Manual marks are kept by the test itself, set below whenever MarkShown or ShownElsewhere is
    // called; Apply does not set them.
    st.manual.assign(units, false);
    ASSERT_EQ(t->UnitRange(units - 1).second, static_cast<int>(ref.ref.size()));

    for (int round = 0; round < 60; ++round) {
        st.cursor = t->Cursor();
        st.done.resize(units);
        for (int u = 0; u < units; ++u)
            st.done[u] = t->Done(u);
        // The passage is cut from raw text with spaces and punctuation, while the cursor counts
        // reference runes, so the place is handed over as a share.
        const auto text = makeQuery(rng, all, p.cjk, static_cast<double>(st.cursor) / ref.ref.size());
        SCOPED_TRACE(text);
        const auto m = t->Match(text);
        ASSERT_EQ(m, ref.match(text, st));
        ASSERT_EQ(t->NearUnit(text), ref.nearUnit(text, st));
        const int unit = rng.below(2) ? t->Position() : rng.below(units);
        const double f = rng.below(100) / 100.0;
        ASSERT_EQ(t->UnitProgress(text, unit, f), ref.unitProgress(text, unit, f));

        // Move on as live following would.
        switch (rng.below(6)) {
        case 0: case 1: case 2:
            t->Apply(m);
            break;
        case 3:
            t->SetPosition(rng.below(units));
            break;
        case 4: {
            int u = rng.below(units);
            t->MarkShown(u);
            st.manual[u] = true;
            break;
        }
        default: {
            int u = std::min(units - 1, t->Position() + rng.below(3));
            t->ShownElsewhere(u);
            st.manual[u] = true;
        }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Scripts, TrackerDifferential,
    ::testing::Values(Setup { true, 2000, 1 }, Setup { false, 2000, 2 }, Setup { true, 9000, 3 },
        Setup { false, 12000, 4 }, Setup { true, 50000, 5 }, Setup { false, 50000, 6 }),
    [](const auto& info) { return (info.param.cjk ? "Han" : "Latin") + std::to_string(info.param.runes); });

TEST(TrackerThreads, SameResultsFromSeveralThreads)
{
    fx::Rng rng(11);
    const Script s = fx::randomScript(rng, "中文", true, 8000);
    const auto all = scriptRunes(s, "中文");
    std::vector<std::string> queries;
    for (int i = 0; i < 40; ++i)
        queries.push_back(makeQuery(rng, all, true, i / 40.0));
    auto run = [&](std::vector<TrackMatch>& out) {
        auto t = Tracker::NewTracker(&s, "中文");
        for (const auto& q : queries)
            out.push_back(t->Match(q));
    };
    std::vector<TrackMatch> alone;
    run(alone);
    std::vector<std::vector<TrackMatch>> results(4);
    {
        // The threads join at the end of this scope, before the results are read. Each fills its
        // own vector with its own tracker; only the script and the queries are shared, and they
        // are only read.
        std::vector<std::jthread> threads;
        for (auto& r : results)
            threads.emplace_back([&run, &r] { run(r); });
    }
    for (const auto& r : results)
        EXPECT_EQ(r, alone);
}

} // namespace
} // namespace speechscript
