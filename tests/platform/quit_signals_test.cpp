// The quit signals: the first one reaches whoever listens (also one who
// listens only later), a second one ends the process by the signal itself,
// and there is one watcher per process.
#include <csignal>
#include <future>

#include <gtest/gtest.h>

#include "internal/platform/QuitSignals.h"

namespace {

TEST(QuitSignals, TheFirstSignalIsHandedOnAndASecondWatcherIsRefused)
{
    auto signals = platform::QuitSignals::install();
    ASSERT_TRUE(signals) << signals.error().message();
    EXPECT_FALSE(platform::QuitSignals::install()) << "the handler is the process's";
    // Before anyone listens: kept until someone does.
    ASSERT_EQ(::raise(SIGTERM), 0);
    std::promise<void> told;
    (*signals)->onQuit([&] { told.set_value(); });
    EXPECT_EQ(told.get_future().wait_for(std::chrono::minutes(1)), std::future_status::ready);
    (*signals)->onQuit({});
}

TEST(QuitSignalsDeathTest, ASecondSignalEndsTheProcessAtOnce)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            auto signals = platform::QuitSignals::install();
            if (!signals)
                std::_Exit(2);
            std::promise<void> told;
            (*signals)->onQuit([&] { told.set_value(); });
            ::raise(SIGINT);
            // The quit it asked for takes its time; the second one does not wait.
            told.get_future().wait();
            ::raise(SIGTERM);
            std::_Exit(3);
        },
        ::testing::KilledBySignal(SIGTERM), "");
}

} // namespace
