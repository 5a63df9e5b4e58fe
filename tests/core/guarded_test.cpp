#include <gtest/gtest.h>

#include <condition_variable>
#include <thread>
#include <vector>

#include "internal/core/Guarded.h"

namespace {

struct Counter {
    int value = 0;
    std::vector<int> seen;
};

} // namespace

// Every change made through a handle is whole: two threads adding through
// short-lived handles never lose an addition, and what one handle saw and
// wrote stays together.
TEST(Guarded, HandlesExcludeEachOther)
{
    core::Guarded<Counter> counter;
    auto add = [&] {
        for (int i = 0; i < 20000; ++i) {
            auto c = counter.lock();
            const int before = c->value;
            c->value = before + 1;
            if (i % 1000 == 0)
                c->seen.push_back(before);
        }
    };
    std::thread other(add);
    add();
    other.join();
    const auto& guarded = counter;
    auto c = guarded.lock();
    EXPECT_EQ(c->value, 40000);
    EXPECT_EQ(c->seen.size(), 40u);
}

// A waiter sleeps with the lock released, so the writer gets in, and it
// wakes holding the lock again with the value it waited for.
TEST(Guarded, WaitReleasesTheLockWhileItSleeps)
{
    core::Guarded<Counter> counter;
    std::condition_variable cv;
    std::thread writer([&] {
        for (int i = 1; i <= 3; ++i) {
            counter.lock()->value = i;
            cv.notify_all();
        }
    });
    {
        auto c = counter.lock();
        c.wait(cv, [](const Counter& v) { return v.value == 3; });
        EXPECT_EQ(c->value, 3);
        c->value = 4;
    }
    writer.join();
    EXPECT_EQ(counter.lock()->value, 4);
}
