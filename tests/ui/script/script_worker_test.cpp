#include <gtest/gtest.h>

#include "internal/ui/recognition/RecognizedTextState.h"
#include "tests/ui/recognition/RecognizedTextFixture.h"
#include "tests/ui/script/ScriptReplay.h"

// The recognition side's text with a real manager, its follow worker and a
// cue store: what script mode decides off the UI thread lands in speech
// order.
namespace {

using namespace scripttest;

const std::string offScript = "今天天气很好我们一起去公园散步吧";
const std::string liveLong = "另外还有一段很长的实时文字正在说着";

class ScriptWorker : public FollowTest {
protected:
    void SetUp() override
    {
        FollowTest::SetUp();
        text = std::make_shared<ui::RecognizedTextState>(queue, store, m.get(), nullptr, recordingParts(rec), &rec,
            rec.facts.facts());
        load();
        ensureWorker();
    }
    void finalText(const std::string& t) { text->applyASRResult("fun_asr_result_final", "中文", t, true); }
    void interimText(const std::string& t) { text->applyASRResult("fun_asr_result", "中文", t, false); }
    // The worker's answers, shown.
    void settleWorker()
    {
        m->waitFollowIdle();
        uitest::pump(queue);
    }
    std::uint64_t uncommitted() const { return text->commitsIssued() - text->commitsApplied(); }
    // Whether the source box ever showed the text.
    bool boxShowed(const std::string& t) const
    {
        return std::ranges::any_of(rec.entries, [&](const auto& e) { return e.first.find(t) != std::string::npos; });
    }

    ui::UITaskQueue queue;
    std::shared_ptr<ui::ProjCueStore> store = ui::NewProjCueStore(200, clock);
    RecordedText rec;
    std::shared_ptr<ui::RecognizedTextState> text;
};

TEST_F(ScriptWorker, AFinalTheScriptTakesIsNeitherCommittedNorTranslated)
{
    store->OnSourceCommit("earlier", true);
    store->SetPreview("英语", 1, "preview text");
    finalText(followChinese()[0] + "。");
    EXPECT_EQ(uncommitted(), 1u);
    settleWorker();
    EXPECT_EQ(text->sourceCommitted(), "");
    EXPECT_TRUE(rec.pending.empty());
    EXPECT_EQ(store->DisplayParts("英语").second, "");
    EXPECT_EQ(rec.states.back(), 0);
    EXPECT_EQ(pushes(), (std::vector<std::string> { "push 1 " + followChinese()[0] + "。" }));
    EXPECT_EQ(uncommitted(), 0u);
    EXPECT_EQ(text->followFinalsPending(), 0u);
}

// While the worker is held, finals wait in order and live text waits behind
// them, even the live text that a session's own task shows after its
// reposts run out.
TEST_F(ScriptWorker, OffScriptFinalIsCommittedAfterEarlierFinalsAndLiveTextNeverOvertakes)
{
    m->holdFollowWorker(true);
    finalText(followChinese()[0] + "。");
    finalText(offScript + "。");
    interimText("下一句话还没有说完呢我们");
    text->queueLiveASRUpdate("fun_asr_result", "中文", liveLong);
    uitest::pump(queue);
    EXPECT_EQ(text->sourceCommitted(), "");
    EXPECT_FALSE(boxShowed(liveLong));
    EXPECT_FALSE(boxShowed("下一句话"));
    EXPECT_TRUE(rec.pending.empty());
    EXPECT_EQ(text->followFinalsPending(), 2u);
    EXPECT_EQ(uncommitted(), 2u);
    EXPECT_TRUE(pushes().empty());

    m->holdFollowWorker(false);
    settleWorker();
    EXPECT_EQ(pushes(), (std::vector<std::string> { "push 1 " + followChinese()[0] + "。" }));
    EXPECT_EQ(text->sourceCommitted(), offScript + "。");
    ASSERT_EQ(rec.pending.size(), 1u);
    EXPECT_EQ(store->LatestID(), rec.pending.front());
    EXPECT_EQ(uncommitted(), 0u);
    // The newest live text comes last, after the commit.
    EXPECT_EQ(text->sourceLive(), liveLong);
    ASSERT_FALSE(rec.entries.empty());
    EXPECT_TRUE(rec.entries.back().second);
    EXPECT_EQ(rec.entries.back().first, offScript + "。" + liveLong);
}

TEST_F(ScriptWorker, AWaitingInterimIsReplacedByANewerOne)
{
    m->holdFollowWorker(true);
    interimText("下一句话还没有说完呢我们");
    interimText(liveLong);
    m->holdFollowWorker(false);
    m->waitFollowIdle();
    EXPECT_EQ(uitest::pump(queue), 1u);
    EXPECT_EQ(text->sourceLive(), liveLong);
}

// An interim whose answer comes after a newer result was handed over is not
// shown: the newer one decides the live text.
TEST_F(ScriptWorker, OnlyTheNewestInterimIsShown)
{
    interimText(liveLong);
    m->waitFollowIdle();
    finalText(offScript + "。");
    settleWorker();
    EXPECT_EQ(text->sourceCommitted(), offScript + "。");
    EXPECT_EQ(text->sourceLive(), "");
}

TEST_F(ScriptWorker, ScriptModeOffTakesTheDirectPath)
{
    m->setEnabled(false);
    EXPECT_FALSE(m->followsOnWorker());
    finalText(offScript + "。");
    EXPECT_EQ(text->sourceCommitted(), offScript + "。");
    interimText(liveLong);
    EXPECT_EQ(text->sourceLive(), liveLong);
    EXPECT_EQ(queue.depth(), 0u);
    EXPECT_EQ(uncommitted(), 0u);
}

// A partial commit's rest is live text too: it shows only after the front.
TEST_F(ScriptWorker, APartialCommitsRestWaitsForItsFront)
{
    m->holdFollowWorker(true);
    text->applyCommitLeavingLive("fun_asr_interim_commit", "中文", offScript + "，", liveLong);
    EXPECT_FALSE(boxShowed(liveLong));
    m->holdFollowWorker(false);
    settleWorker();
    EXPECT_EQ(text->sourceCommitted(), offScript + "，");
    EXPECT_EQ(text->sourceLive(), liveLong);
}

} // namespace
