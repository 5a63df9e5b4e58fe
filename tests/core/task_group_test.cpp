#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "internal/core/TaskGroup.h"

// The long-lived named tasks of one owner: the shell, each window owner,
// recognition's sessions and the recorder's capture all keep theirs here.

TEST(TaskGroup, WaitAllLetsTasksEndWhileStopAllAsksThemTo)
{
    core::TaskGroup group;
    std::promise<void> release;
    auto released = release.get_future().share();
    std::atomic<bool> sawStop { false };
    group.start("session", [released](std::stop_token) { released.wait(); });
    group.start("loop", [&](std::stop_token st) {
        while (!st.stop_requested())
            std::this_thread::yield();
        sawStop = true;
    });
    // The session ends on its own; the loop only when asked.
    std::thread releaser([&] { release.set_value(); });
    std::vector<std::string> left = group.stopAll();
    releaser.join();
    EXPECT_TRUE(left.empty());
    EXPECT_TRUE(sawStop);
    EXPECT_EQ(group.names(), (std::vector<std::string> { "session", "loop" }));

    // Ended tasks are joined as the next one starts; their names stay.
    std::atomic<int> runs { 0 };
    for (int i = 0; i < 3; ++i) {
        group.start("restart", [&](std::stop_token) { ++runs; });
        group.waitAll();
    }
    EXPECT_EQ(runs, 3);
    EXPECT_EQ(group.names().size(), 5u);
}

// A task that holds the last reference to its owner (the capture loop holds
// its recorder) ends the owner on its own thread: the group must not wait for
// the very task it runs on.
TEST(TaskGroup, ATaskThatEndsItsOwnerDoesNotWaitForItself)
{
    struct Owner {
        core::TaskGroup tasks;
        std::promise<void>* gone = nullptr;
        ~Owner() { gone->set_value(); }
    };
    std::promise<void> gone;
    std::promise<void> go;
    auto goFuture = go.get_future().share();
    {
        auto owner = std::make_shared<Owner>();
        owner->gone = &gone;
        owner->tasks.start("audio_capture", [self = owner, goFuture](std::stop_token) { goFuture.wait(); });
    }
    go.set_value();
    auto ended = gone.get_future();
    // A hang guard only: the owner goes as soon as the task returns.
    EXPECT_EQ(ended.wait_for(std::chrono::seconds(60)), std::future_status::ready);
}
