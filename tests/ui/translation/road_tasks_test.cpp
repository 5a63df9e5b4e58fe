#include <gtest/gtest.h>

#include <set>
#include <string>

#include "internal/translate/Languages.h"
#include "tests/ui/translation/RoadFakes.h"

// The road's background work on the manual clock: a committed sentence at
// every target goes trigger -> request -> 21 targets -> display without a
// thread, and nothing moves until the test steps the clock.
TEST(TranslationRoadTasks, ASentenceAtEveryTargetRunsOnTheClockStepsAlone)
{
    roadtest::RoadHarness h(true, nullptr, true);
    const auto all = translate::supportedTargetLanguages();
    h.road->languages.setScriptSourceWindowLanguage("中文");
    h.road->languages.replaceSelection(std::set<std::string>(all.begin(), all.end()));
    h.displays.displays = all;
    h.displays.windows = {};

    h.commit("第一句 Sentence one 在这里。");
    h.queue.pumpUITasks();
    EXPECT_TRUE(h.translator->calls().empty()) << "no task runs before the clock steps";

    for (int step = 0; step < 20 && h.displays.updates().size() < all.size(); ++step) {
        h.clock.runUntilIdle();
        h.queue.pumpUITasks();
    }
    EXPECT_EQ(h.displays.updates().size(), all.size());
    EXPECT_EQ(h.translator->calls().size(), all.size() - 1) << "Chinese passes the text through";
    EXPECT_EQ(h.road->dispatch.runningRequests(), 0);
    EXPECT_EQ(h.tasks->threadsStarted(), 0u);
}
