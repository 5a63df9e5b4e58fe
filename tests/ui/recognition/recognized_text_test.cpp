/*
 * Checks the state that holds committed, live and pending recognition text and passes it on to the
 * display, the cue store and the translation triggers. Results enter directly through the apply
 * calls or as live updates that are merged into one UI task, and the fixture's recorder collects
 * what the state reports. An interim changes the live text; a final moves the sentence to the
 * committed text under a new utterance number, unless it is a filler, a repeat or taken by the
 * script. Counts of commits issued and applied keep a later interim from overtaking an earlier
 * commit.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/ui/recognition/RecognizedTextFixture.h"
#include "internal/ui/subtitles/DisplayMode.h"

namespace {

// Sets the first live text's minimum length in both profiles of a test.
void setInitialLiveMinRunes(ui::DisplayProfiles& p, std::int64_t runes)
{
    // Setting both profiles makes the limit hold whichever display mode the state reads.
    p.projection.InitialASRLiveMinRunes = runes;
    p.followRead.InitialASRLiveMinRunes = runes;
}

} // namespace

TEST_F(RecognizedTextFixture, FinalIsCommittedAsAnUtterance)
{
    interim("今天天气");
    EXPECT_EQ(text->sourceLive(), "今天天气");
    ASSERT_FALSE(rec.entries.empty());
    // An entry pairs the whole text on display with a flag that is true while part of it is still
    // live.
    EXPECT_EQ(rec.entries.back(), std::make_pair(std::string("今天天气"), true));

    final("今天天气很好。");
    EXPECT_EQ(text->sourceCommitted(), "今天天气很好。");
    EXPECT_EQ(text->sourceHistory(), "今天天气很好。");
    EXPECT_EQ(text->sourceLastSegment(), "今天天气很好。");
    EXPECT_EQ(text->sourceVisible(), "今天天气很好。");
    EXPECT_EQ(text->sourceLive(), "");
    EXPECT_EQ(*text->committedSnapshot(), "今天天气很好。");
    EXPECT_EQ(text->latestUtteranceID(), 1u);
    EXPECT_EQ(store->SourceForUtterance(1), "今天天气很好。");
    EXPECT_EQ(rec.pending, std::vector<std::uint64_t> { 1 });
    ASSERT_EQ(rec.triggers.size(), 1u);
    // The trigger carries the length in characters, 7 with the full stop, and true because a final
    // ended the sentence; a partial commit reports false.
    EXPECT_EQ(rec.triggers[0], std::make_pair(7, true));
    EXPECT_EQ(rec.entries.back(), std::make_pair(std::string("今天天气很好。"), false));
    ASSERT_EQ(rec.recognized.size(), 1u);
    EXPECT_EQ(rec.recognized[0].first, "中文"); // the speaker setting, not the result's language
    EXPECT_EQ(rec.reconnects, std::vector<std::string> { "sentence_end" });
    EXPECT_EQ(rec.engineLabels.back(), "Qwen3 ASR：识别中");
    EXPECT_EQ(rec.statuses.back(), "状态：Qwen3 ASR 识别更新 12:34:56");
}

TEST_F(RecognizedTextFixture, SentencesJoinAsTheirScriptIsWritten)
{
    final("Good morning.");
    final("Welcome.");
    EXPECT_EQ(text->sourceCommitted(), "Good morning. Welcome.");
    EXPECT_EQ(text->latestUtteranceID(), 2u);

    // A clause pre-committed, its rest live, then the final: the speaker
    // window, the translation's view and the cue store read the same words.
    text->applyCommitLeavingLive("qwen_asr_result_interim_commit", "en", "Hello everyone,", "and");
    // The display joins committed and live text by the same spacing rule as two commits, so the
    // words do not shift when the live part is committed later.
    EXPECT_EQ(rec.entries.back(), std::make_pair(std::string("Good morning. Welcome. Hello everyone, and"), true));
    final("and welcome to the meeting.");
    const std::string joined = "Good morning. Welcome. Hello everyone, and welcome to the meeting.";
    EXPECT_EQ(text->sourceCommitted(), joined);
    EXPECT_EQ(text->sourceHistory(), joined);
    EXPECT_EQ(text->sourceTranslationView(), joined);
    // A partial commit takes an utterance number of its own, so this one sentence fills records 3
    // and 4. The stored texts carry no joining space.
    EXPECT_EQ(store->SourceForUtterance(3), "Hello everyone,");
    EXPECT_EQ(store->SourceForUtterance(4), "and welcome to the meeting.");

    // Chinese after English and Chinese after Chinese stay closed.
    final("谢谢大家。");
    final("下面开始。");
    // The space depends on the scripts on both sides of the joint: Latin to Latin gets one, but
    // neither Latin to Chinese nor Chinese to Chinese does.
    EXPECT_TRUE(text->sourceCommitted().ends_with("meeting.谢谢大家。下面开始。")) << text->sourceCommitted();
}

TEST_F(RecognizedTextFixture, RepeatedCommitIsSkippedFromSixCharacters)
{
    final("Hello there, everyone");
    // The committed text already ends with these words, so the second final adds neither text nor
    // an utterance number.
    final("Hello there, everyone");
    EXPECT_EQ(text->sourceCommitted(), "Hello there, everyone");
    EXPECT_EQ(text->latestUtteranceID(), 1u);

    final("好的好的。");
    // Short phrases are often really said twice, so below six characters the repeat counts as
    // speech and receives number 3.
    final("好的好的。"); // 5 characters: committed again
    EXPECT_EQ(text->latestUtteranceID(), 3u);
}

TEST_F(RecognizedTextFixture, FirstCommitAfterAnEngineStartLooksFurtherBack)
{
    // A sentence longer than the usual 240-character window.
    std::string longSentence;
    // Ten clauses of 11 characters, twenty of 12 and the closing two make 352: more than the usual
    // window of 240, far less than the long one of 4800.
    for (int i = 0; i < 30; ++i)
        longSentence += "第" + std::to_string(i) + "个句子在这里结束，";
    longSentence += "完。";
    final(longSentence);
    final(longSentence); // the last 240 characters cannot end with it
    EXPECT_EQ(text->latestUtteranceID(), 2u);
    // The engine may send old text again after a start, hence the wider comparison. The mark holds
    // for one commit, even one that is skipped as a repeat.
    text->markLongWindowNextCommit();
    final(longSentence); // the last 4800 do
    EXPECT_EQ(text->latestUtteranceID(), 2u);
    final(longSentence); // the flag was cleared by the commit that read it
    EXPECT_EQ(text->latestUtteranceID(), 3u);
}

TEST_F(RecognizedTextFixture, FillerFinalEmptiesTheLiveTextWithoutACommit)
{
    final("前面的话。");
    interim("我们");
    // Cleared so that the check below sees just the states reported for the filler.
    rec.states.clear();
    final("嗯。");
    // The live "我们" goes although nothing replaces it, since the final says the sentence is over.
    // For the same reason the sentence-end notice is still sent.
    EXPECT_EQ(text->sourceLive(), "");
    EXPECT_EQ(text->latestUtteranceID(), 1u);
    EXPECT_EQ(rec.entries.back(), std::make_pair(std::string("前面的话。"), false));
    EXPECT_EQ(rec.states, std::vector<int> { 0 });
    EXPECT_EQ(rec.reconnects.back(), "sentence_end");
    EXPECT_EQ(text->pendingASRText(), "");
}

TEST_F(RecognizedTextFixture, FinalRepeatingThePartialCommitsIsDropped)
{
    text->applyCommitLeavingLive("qwen_asr_result_interim_commit", "zh", "今天天气", "");
    text->applyCommitLeavingLive("qwen_asr_result_interim_commit", "zh", "很好", "");
    // The pieces committed since the last final are collected here so that the final can be
    // compared with the whole sentence.
    EXPECT_EQ(text->partialCommitText(), "今天天气很好");
    EXPECT_EQ(text->sourceCommitted(), "今天天气很好");
    EXPECT_EQ(text->commitsApplied(), 2u);

    // Without the leading filler and the closing mark this equals the collected pieces, so the
    // final is dropped and the collection emptied for the next sentence.
    final("呃今天天气很好。");
    EXPECT_EQ(text->latestUtteranceID(), 2u);
    EXPECT_EQ(text->partialCommitText(), "");

    // Without a filler the final goes to the commit, which keeps only its new tail.
    text->applyCommitLeavingLive("qwen_asr_result_interim_commit", "zh", "今天天气", "");
    text->applyCommitLeavingLive("qwen_asr_result_interim_commit", "zh", "很好", "");
    final("今天天气很好。");
    // The commit strips the part that the committed text already ends with, and the full stop
    // alone becomes a new utterance.
    EXPECT_EQ(store->SourceForUtterance(text->latestUtteranceID()), "。");
}

TEST_F(RecognizedTextFixture, PartialCommitKeepsTheRestLive)
{
    text->applyCommitLeavingLive("qwen_asr_result_interim_commit", "zh", "今天我们讨论三个问题，", "第一");
    EXPECT_EQ(text->sourceCommitted(), "今天我们讨论三个问题，");
    EXPECT_EQ(text->sourceLive(), "第一");
    // 11 is the length of the committed clause in characters, without the live "第一"; false says
    // the sentence goes on.
    EXPECT_EQ(rec.triggers.back(), std::make_pair(11, false));
    // The commit's display refresh already showed the rest behind the committed text.
    bool sawCommittedRefresh = false;
    // The committed text is reported first and the text with its live rest after it, so the search
    // covers all entries while the last one is checked separately.
    for (const auto& e : rec.entries)
        sawCommittedRefresh |= e == std::make_pair(std::string("今天我们讨论三个问题，"), false);
    EXPECT_TRUE(sawCommittedRefresh);
    EXPECT_EQ(rec.entries.back(), std::make_pair(std::string("今天我们讨论三个问题，第一"), true));
}

TEST_F(RecognizedTextFixture, SameInterimTwiceChangesNothing)
{
    interim("大家好");
    const auto entries = rec.entries.size();
    const auto labels = rec.engineLabels.size();
    // An interim equal to the last one applied returns early, without a display entry or a new
    // engine label.
    interim("大家好");
    EXPECT_EQ(rec.entries.size(), entries);
    EXPECT_EQ(rec.engineLabels.size(), labels);
    // Forgetting the last applied text makes the same words count as new, which the one additional
    // label shows.
    text->clearLastAppliedASRText();
    interim("大家好");
    EXPECT_EQ(rec.engineLabels.size(), labels + 1);
}

TEST_F(RecognizedTextFixture, ShortRevisionNeverReplacesTheShownText)
{
    interim("我们今天");
    // This rewrites the shown text at the same length of four characters instead of extending it.
    // Such a change is refused to keep the display from flickering; the next interim, with nine
    // characters, is long enough to replace it.
    interim("我们明天");
    EXPECT_EQ(text->sourceLive(), "我们今天");
    interim("我们明天去北京参观");
    EXPECT_EQ(text->sourceLive(), "我们明天去北京参观");
}

TEST_F(RecognizedTextFixture, FirstLiveTextWaitsForItsMinimumLength)
{
    setInitialLiveMinRunes(rec.facts.profiles, 4);
    // Two characters against a minimum of four: neither the live text nor the display changes. The
    // next interim has exactly four and passes, so the limit is inclusive.
    interim("你好");
    EXPECT_EQ(text->sourceLive(), "");
    EXPECT_TRUE(rec.entries.empty());
    interim("你好各位");
    EXPECT_EQ(text->sourceLive(), "你好各位");
}

TEST_F(RecognizedTextFixture, LiveTextRepeatingTheCommittedTextIsRefused)
{
    final("今天的会议现在开始。");
    text->applyLiveSnapshot("今天的会议现在开始。");
    EXPECT_EQ(text->sourceLive(), "");
    // New words at the end do not help: a snapshot that begins with the committed sentence is
    // refused whole, not trimmed to "首先".
    text->applyLiveSnapshot("今天的会议现在开始。首先");
    EXPECT_EQ(text->sourceLive(), "");
}

TEST_F(RecognizedTextFixture, StopFlushShowsThePendingTextOnce)
{
    interim("最后一句");
    // A stop must not lose words that were still pending, so they are applied at once. The status
    // names no particular engine here.
    text->flushPendingLiveASR();
    EXPECT_EQ(rec.statuses.back(), "状态：ASR 识别更新 12:34:56");
    EXPECT_EQ(text->pendingASRText(), "");
    // The live text itself becomes the committed sentence, as no final will follow after a stop.
    text->commitASRSentence();
    EXPECT_EQ(text->sourceCommitted(), "最后一句");
    rec.statuses.clear();
    // Nothing is pending any more, so a second flush must stay silent.
    text->flushPendingLiveASR();
    EXPECT_TRUE(rec.statuses.empty());
}

TEST_F(RecognizedTextFixture, ResetForgetsLiveAndPendingText)
{
    interim("正在说");
    // The queue is not pumped, so reset finds a posted task as well as shown text. It has to clear
    // the posted flag too, or later updates would rely on a task that belongs to the old state.
    text->queueLiveASRUpdate("qwen_asr_result", "zh", "正在说话");
    text->resetASRLiveState();
    EXPECT_EQ(text->sourceLive(), "");
    EXPECT_EQ(text->pendingASRText(), "");
    EXPECT_FALSE(text->liveTaskPosted());
    EXPECT_EQ(rec.sourceDisplayUpdates, 1);
}

TEST_F(RecognizedTextFixture, UtteranceLanguagesLiveAndGoWithTheCueStoreRecords)
{
    // The language is the record's: no second map to prune or to forget.
    for (std::uint64_t id = 1; id <= 600; ++id)
        store->OnSourceCommit("句子" + std::to_string(id), true, id % 2 ? "英语" : "");
    // Odd numbers were stored with a language and even ones without; the first record must still
    // answer after 600 commits.
    EXPECT_EQ(store->UtteranceLanguage(1), "英语");
    EXPECT_EQ(store->UtteranceLanguage(2), "");
    EXPECT_EQ(store->UtteranceLanguage(599), "英语");
    EXPECT_EQ(store->UtteranceLanguage(601), "") << "no record";
    // Numbering starts at 1 again after a reset, so a language kept outside the records would
    // attach itself to the wrong sentence.
    store->Reset();
    EXPECT_EQ(text->latestUtteranceID(), 0u);
    EXPECT_EQ(store->UtteranceLanguage(599), "");
    store->OnSourceCommit("新的第一句", true);
    EXPECT_EQ(store->UtteranceLanguage(1), "") << "a new utterance 1 inherits nothing";
}

TEST_F(RecognizedTextFixture, ScriptModeRoutesAndTakesText)
{
    // Text starting with "脚本" plays the part of matched script: its interims are not to be shown
    // and its finals are to be dropped. Other text passes through.
    struct Script : ui::SpeechScriptPort {
        bool enabled() const override { return true; }
        std::pair<std::string, bool> interimText(std::string_view t, std::string_view) override
        {
            return { std::string(t), !t.starts_with("脚本") };
        }
        bool matchFinalDrops(std::string_view t, std::string_view) override { return t.starts_with("脚本"); }
        std::string utteranceLanguage(std::string_view, std::string_view) override { return "英语"; }
    } script;
    // A second state with its own recorder is built around the script, while the queue and the cue
    // store are the fixture's. The script is held by plain pointer and declared first, so it
    // outlives the state.
    RecordedText r;
    auto st = std::make_shared<ui::RecognizedTextState>(queue, store, &script, nullptr, recordingParts(r), &r, r.facts.facts());
    store->OnSourceCommit("earlier", true);
    store->SetPreview("英语", 1, "preview text");
    st->applyASRResult("qwen_asr_result", "zh", "脚本内容", false);
    EXPECT_EQ(st->sourceLive(), "");
    st->applyASRResult("qwen_asr_result_final", "zh", "脚本内容。", true);
    EXPECT_EQ(st->sourceCommitted(), "");
    // A final taken by the script brings no commit that would replace the preview, so the preview
    // has to be removed explicitly.
    EXPECT_EQ(store->DisplayParts("英语").second, ""); // the preview was cleared
    EXPECT_EQ(r.states.back(), 0);

    st->applyASRResult("qwen_asr_result_final", "en", "Something else.", true);
    EXPECT_EQ(st->latestUtteranceID(), 2u);
    // The language comes from the script's answer and not from the "en" of the result; number 2
    // follows the "earlier" commit.
    EXPECT_EQ(store->UtteranceLanguage(2), "英语");
}

// A final that repeats the pushed script unit's text is never committed
// again, but script mode follows it: on the UI thread and through the follow
// worker, whether script mode takes it or lets it through.
TEST_F(RecognizedTextFixture, AFinalRepeatingAPushedUnitIsFollowedButNotCommitted)
{
    // Notes each final it is shown and answers as the test sets it. In worker mode it keeps the
    // sink and the ticket, so that the test can give the answer later in the worker's place.
    struct Following : ui::SpeechScriptPort {
        bool worker = false;
        bool take = false;
        std::vector<std::string> finals;
        std::vector<std::pair<std::weak_ptr<ui::ScriptFollowPort>, std::uint64_t>> handed;
        bool enabled() const override { return true; }
        bool matchFinalDrops(std::string_view t, std::string_view) override
        {
            finals.emplace_back(t);
            return take;
        }
        bool followsOnWorker() const override { return worker; }
        bool handOver(std::weak_ptr<ui::ScriptFollowPort> sink, std::uint64_t ticket, std::string t, std::string,
            bool final) override
        {
            // Returning false declines the hand-over, and the state then asks matchFinalDrops on
            // the same thread.
            if (!worker)
                return false;
            // Interims are accepted without being noted, so the list of finals stays exact.
            if (final) {
                finals.push_back(t);
                handed.emplace_back(std::move(sink), ticket);
            }
            return true;
        }
    };
    const std::string unit = "接下来有请我们的首席科学家上台。";
    for (bool worker : { false, true }) {
        for (bool take : { true, false }) {
            SCOPED_TRACE(std::string(worker ? "worker" : "ui thread") + (take ? " takes" : " lets through"));
            Following script;
            script.worker = worker;
            script.take = take;
            RecordedText r;
            // A fresh store in each pass makes the pushed unit utterance 1 every time.
            auto cues = ui::NewProjCueStore(200, clock);
            auto st = std::make_shared<ui::RecognizedTextState>(queue, cues, &script, nullptr, recordingParts(r), &r, r.facts.facts());
            ASSERT_EQ(st->commitScriptSourceText(unit, unit), 1u);
            st->applyASRResult("qwen_asr_result_final", "zh", unit, true);
            // Stands in for the worker's reply. Without worker mode nothing was handed over and
            // the loop does nothing.
            for (const auto& [sink, ticket] : script.handed) {
                if (auto s = sink.lock())
                    s->followDone(ticket, true, take);
            }
            // The script must see the final exactly once, since a second look could move its
            // position on twice.
            EXPECT_EQ(script.finals, std::vector<std::string> { unit });
            EXPECT_EQ(st->sourceCommitted(), unit);
            EXPECT_EQ(st->sourceLive(), "");
            EXPECT_EQ(st->latestUtteranceID(), 1u);
            EXPECT_TRUE(r.pending.empty());
            // Each ticket handed out has been answered; one left open would count as a final still
            // being followed.
            EXPECT_EQ(st->followFinalsPending(), 0u);
        }
    }
}

// --- Live-update coalescing ---

TEST_F(RecognizedTextFixture, InterimsCoalesceIntoOneLiveTask)
{
    text->queueLiveASRUpdate("qwen_asr_result", "zh", "大家");
    // The task already posted picks up the latest text when it runs, so the second update just
    // replaces the first and the depth stays at 1.
    text->queueLiveASRUpdate("qwen_asr_result", "zh", "大家好");
    EXPECT_EQ(queue.depth(), 1u);
    EXPECT_EQ(queue.sourceStats().topSummary(1), "qwen_asr_result_live e=1 x=0 d=0");
    pump();
    EXPECT_EQ(text->sourceLive(), "大家好");
    EXPECT_EQ(rec.entries.size(), 1u);
    // The task clears its flag when it has run; otherwise the next update would wait for a task
    // that no longer exists.
    EXPECT_FALSE(text->liveTaskPosted());
    // Blank interims are ignored.
    text->queueLiveASRUpdate("qwen_asr_result", "zh", "   ");
    EXPECT_EQ(queue.depth(), 0u);
}

TEST_F(RecognizedTextFixture, InterimWaitsForTheCommitIssuedBeforeIt)
{
    // Counts a commit as issued before its task is in the queue, as when the two are posted from
    // another thread. The interim queued next belongs behind that commit.
    text->noteASRCommitIssued();
    text->queueLiveASRUpdate("qwen_asr_result", "zh", "第二是人员安排");
    // The commit's task is posted after the live task; the live task waits.
    queue.enqueueUI("qwen_asr_result_final", [this] {
        EXPECT_EQ(text->sourceLive(), "");
        text->applyASRResult("qwen_asr_result_final", "zh", "第一是预算。", true);
        text->noteASRCommitApplied();
    });
    pump();
    EXPECT_EQ(text->sourceCommitted(), "第一是预算。");
    EXPECT_EQ(text->sourceLive(), "第二是人员安排");
    // The three runs are the live task finding the commit outstanding and posting itself again,
    // the commit, and the live task showing its text.
    EXPECT_EQ(queue.executed(), 3u);
}

TEST_F(RecognizedTextFixture, InterimIsShownAfterEightRepostsWhenTheCommitNeverRuns)
{
    // No applied count ever follows, so the live task would wait forever without a limit on its
    // reposts.
    text->noteASRCommitIssued();
    text->queueLiveASRUpdate("qwen_asr_result", "zh", "第一是预算");
    pump();
    EXPECT_EQ(text->sourceLive(), "第一是预算");
    // The first run and eight reposts make nine; the ninth shows the text although the commit is
    // still outstanding.
    EXPECT_EQ(queue.executed(), 9u);
}

TEST_F(RecognizedTextFixture, DroppedLiveTaskIsPostedAgain)
{
    text->queueLiveASRUpdate("qwen_asr_result", "zh", "大家好");
    for (int i = 0; i < 300; ++i)
        queue.enqueueUI("asr_noise", [] {});
    // The 300 tasks stand between the two updates. If the first live task was pushed out of the
    // queue, its posted flag alone must not stop this update from posting a new one.
    text->queueLiveASRUpdate("qwen_asr_result", "zh", "大家好各位");
    pump();
    EXPECT_EQ(text->sourceLive(), "大家好各位");
    EXPECT_FALSE(text->liveTaskPosted());
    // One more update shows that the flag works normally again after the recovery.
    text->queueLiveASRUpdate("qwen_asr_result", "zh", "大家好各位来宾");
    pump();
    EXPECT_EQ(text->sourceLive(), "大家好各位来宾");
}
