// A subscription removes its listener exactly once: when it goes, when it is
// reset, or when another one is moved over it; a moved-from one removes
// nothing.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "internal/core/Subscription.h"

namespace {

// Each case records removals in order, so a double removal shows as a repeated name and a missed
// one as a gap.
TEST(Subscription, RemovesItsListenerExactlyOnce)
{
    std::vector<std::string> removed;
    auto make = [&removed](std::string name) { return core::Subscription([&removed, name] { removed.push_back(name); }); };
    struct Case {
        const char* name;
        std::function<void()> run;
        std::vector<std::string> want;
    };
    const std::vector<Case> cases = {
        { "destroyed", [&] { auto s = make("a"); }, { "a" } },
        { "reset twice, then destroyed", [&] {
              auto s = make("a");
              s.reset();
              s.reset();
          },
            { "a" } },
        { "moved into another: only the new holder removes", [&] {
              auto s = make("a");
              core::Subscription t(std::move(s));
              // The moved-from s must add nothing here; if it did, removed would end as a, a.
              s.reset();
              EXPECT_FALSE(s);
              EXPECT_TRUE(t);
          },
            { "a" } },
        { "moved over a live one: the old listener goes at once", [&] {
              auto s = make("a");
              auto t = make("b");
              // The assignment drops b at once. The bar pushed next marks that moment, and a
              // follows when t is destroyed, giving b, bar, a.
              t = std::move(s);
              removed.push_back("|");
          },
            { "b", "|", "a" } },
        { "empty", [&] { core::Subscription s; s.reset(); }, {} },
    };
    for (const auto& c : cases) {
        removed.clear();
        // The case's subscriptions are locals of run, so their destructors have already recorded
        // their removals when it returns.
        c.run();
        EXPECT_EQ(removed, c.want) << c.name;
    }
}

} // namespace
