/*
 * Checks that a thread checker binds to the first thread that asks, turns others away until it is
 * detached or rebound, and in debug builds aborts with the entry's name when the assertion runs
 * elsewhere.
 */
#include <gtest/gtest.h>

#include <thread>

#include "internal/core/ThreadChecker.h"

TEST(ThreadChecker, FirstCallerOwnsUntilDetached)
{
    core::ThreadChecker checker;
    bool otherFirst = false, otherLater = false, otherAfterDetach = false;
    EXPECT_TRUE(checker.calledOnValidThread());
    // Joining at once orders the lambda's write to the captured flag before the expectations below
    // that read it.
    std::thread([&] { otherLater = checker.calledOnValidThread(); }).join();
    checker.detach();
    std::thread([&] { otherAfterDetach = checker.calledOnValidThread(); }).join();
    EXPECT_FALSE(checker.calledOnValidThread()) << "the detached checker now belongs to the other thread";
    checker.bindToCurrentThread();
    EXPECT_TRUE(checker.calledOnValidThread());

    core::ThreadChecker fresh;
    std::thread([&] { otherFirst = fresh.calledOnValidThread(); }).join();
    EXPECT_TRUE(otherFirst);
    EXPECT_FALSE(fresh.calledOnValidThread());
    EXPECT_FALSE(otherLater);
    EXPECT_TRUE(otherAfterDetach);
}

#ifndef NDEBUG
TEST(ThreadCheckerDeathTest, AssertAbortsOffTheOwningThread)
{
    // The death statement starts a thread, so the child re-executes the test binary rather than
    // carrying on from a bare fork.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    core::ThreadChecker checker;
    checker.bindToCurrentThread();
    ST_ASSERT_ON_THREAD(checker, "test entry");
    EXPECT_DEATH(std::thread([&] { ST_ASSERT_ON_THREAD(checker, "test entry"); }).join(), "test entry called off its thread");
}
#endif
