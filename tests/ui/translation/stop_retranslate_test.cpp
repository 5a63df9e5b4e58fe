#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <unistd.h>

#include "internal/ui/runtime/DiagLog.h"
#include "tests/ui/translation/RoadFakes.h"

namespace {

ui::DiagLoggerPtr tempDiag(const std::string& name)
{
    auto dir = std::filesystem::path(::testing::TempDir()) / ("stop_retranslate_" + name + "_" + std::to_string(::getpid()));
    std::filesystem::remove_all(dir);
    auto l = ui::newNamedDiagLogger(dir, "app-run");
    return l ? *l : nullptr;
}

bool logHas(const ui::DiagLoggerPtr& diag, const std::string& needle)
{
    std::ifstream in(diag->Path());
    for (std::string line; std::getline(in, line);)
        if (line.find(needle) != std::string::npos)
            return true;
    return false;
}

// The last translation a recognition stop asks for: none when every target
// locked the latest utterance already (and the skip is written), none when
// translation is off or nothing but white space was committed.
TEST(StopRetranslate, AsksOnlyWhenSomethingIsLeftToTranslate)
{
    struct Case {
        const char* name;
        bool enabled;
        const char* committed;
        bool utterance;  // a commit reached the cue store
        bool lockedAll;  // every target holds a locked cue of it
        size_t calls;
        bool skipLine;
    };
    const Case cases[] = {
        { "locked", true, "最后一句。", true, true, 0, true },
        { "locked_off", false, "最后一句。", true, true, 0, true },
        { "blank_text", true, " \n\t", true, false, 0, false },
        { "off", false, "最后一句。", true, false, 0, false },
        { "open", true, "最后一句。", true, false, 1, false },
        { "nothing", true, "", false, false, 0, false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        roadtest::RoadHarness h(true, nullptr, true, tempDiag(c.name));
        ASSERT_TRUE(h.diag);
        h.road->languages.replaceSelection({ "英语" });
        h.source.committed = c.committed;
        if (c.utterance) {
            const auto id = h.cues->OnSourceCommit("最后一句。", true);
            if (c.lockedAll)
                h.cues->PromoteCue("英语", id, "The last one.");
        }
        h.road->languages.setTranslationEnabled(c.enabled);
        h.road->dispatch.translateAfterRecognitionStop();
        h.pumpUntil([&] { return h.translator->calls().size() >= c.calls && c.calls > 0; });
        h.settle();
        EXPECT_EQ(h.translator->calls().size(), c.calls);
        EXPECT_EQ(logHas(h.diag, "stop_asr_skip_retranslate reason=\"last_utterance_locked_for_all_targets\""), c.skipLine);
    }
}

} // namespace
