/*
 * Checks the store that turns committed utterances into locked subtitle cues. A commit gives an
 * utterance its id; per language, a translation may then be shown as a preview, locked as a cue,
 * or replaced and hidden by an override. Locking merges near repeats, so a cue can change its id
 * or text after it was added. Display texts join the newest cues up to a limit, through a window
 * kept between calls and compared here with a fresh join. A manual clock drives the elapsed times
 * and latencies, while one test races commits against resets on real threads.
 */
#include <gtest/gtest.h>

#include <random>
#include <thread>

#include "internal/ui/subtitles/ProjCueStore.h"
#include "internal/core/Strings.h"
#include "internal/textfix/TextAccumulation.h"

using namespace ui;
using namespace std::chrono_literals;

// The clock is declared before the store because members are built in that order and the store is
// constructed from it.
class CueStoreTest : public ::testing::Test {
protected:
    core::ManualClock clock;
    ProjCueStore store { 200, clock };
};

TEST_F(CueStoreTest, UtteranceIds)
{
    // A blank commit returns the latest id instead of a new one: 0 on an empty store, and 2
    // further down once two utterances exist.
    EXPECT_EQ(store.OnSourceCommit("   ", true), 0u) << "blank text records nothing";
    EXPECT_EQ(store.OnSourceCommit(" 你好 ", true), 1u);
    EXPECT_EQ(store.OnSourceCommit("再见", false), 2u);
    EXPECT_EQ(store.OnSourceCommit("\t", false), 2u);
    EXPECT_EQ(store.LatestID(), 2u);
    EXPECT_EQ(store.SourceForUtterance(1), "你好");
    // Id 0 and ids not yet given out yield an empty text, not an error.
    EXPECT_EQ(store.SourceForUtterance(0), "");
    EXPECT_EQ(store.SourceForUtterance(9), "");
    store.PromoteCue("英语", 1, "Hello");
    store.Reset();
    EXPECT_EQ(store.LatestID(), 0u);
    EXPECT_EQ(store.SourceForUtterance(1), "");
    EXPECT_EQ(store.ProjectionText("英语"), "");
    EXPECT_EQ(store.OnSourceCommit("again", true), 1u) << "ids restart after a reset";
}

TEST_F(CueStoreTest, ScriptUtterancesAreMarkedUntilTheReset)
{
    EXPECT_EQ(store.OnScriptCommit("  "), 0u);
    EXPECT_EQ(store.OnScriptCommit(" 各位来宾 "), 1u);
    // Script and recognised utterances draw from one id sequence, so the mark has to be kept by id
    // and cleared together with the ids.
    EXPECT_EQ(store.OnSourceCommit("识别的一句", true), 2u);
    EXPECT_TRUE(store.IsScriptUtterance(1));
    EXPECT_FALSE(store.IsScriptUtterance(2));
    EXPECT_FALSE(store.IsScriptUtterance(0));
    EXPECT_FALSE(store.IsScriptUtterance(3));
    EXPECT_EQ(store.SourceForUtterance(1), "各位来宾");
    store.Reset();
    EXPECT_EQ(store.OnSourceCommit("新的第一句", true), 1u);
    EXPECT_FALSE(store.IsScriptUtterance(1)) << "a new utterance 1 inherits nothing";
}

TEST_F(CueStoreTest, PreviewOnlyGrowsWithinOneUtterance)
{
    auto a = store.OnSourceCommit("a", false);
    auto b = store.OnSourceCommit("b", false);
    // `SetPreview` returns the preview in force afterwards, which need not be the text passed in.
    // Within one utterance a text is taken when it extends the current one, so neither the shorter
    // "Good" nor the longer but different "Hi there everyone" replaces "Good morning".
    EXPECT_EQ(store.SetPreview(" 英语 ", a, "Good"), "Good");
    EXPECT_EQ(store.SetPreview("英语", a, "Good morning"), "Good morning");
    EXPECT_EQ(store.SetPreview("英语", a, "Good"), "Good morning");
    EXPECT_EQ(store.SetPreview("英语", a, "Hi there everyone"), "Good morning");
    EXPECT_EQ(store.SetPreview("英语", a, "Good morning"), "Good morning");
    EXPECT_EQ(store.SetPreview("英语", b, "Hi"), "Hi") << "another utterance replaces it";
    EXPECT_EQ(store.SetPreview("英语", a, "Back"), "Back") << "even an older id";
    // Id 0 and blank text leave the current preview alone; an empty language has no preview to
    // return.
    EXPECT_EQ(store.SetPreview("英语", 0, "x"), "Back");
    EXPECT_EQ(store.SetPreview("", a, "x"), "");
    EXPECT_EQ(store.SetPreview("英语", a, "   "), "Back");
    EXPECT_EQ(store.DisplayParts("英语"), (std::pair<std::string, std::string> { "", "Back" }));
    // The result tells whether there was a preview to remove, so a second call gives false.
    EXPECT_TRUE(store.ClearPreview("英语"));
    EXPECT_FALSE(store.ClearPreview("英语"));
}

TEST_F(CueStoreTest, PunctuationByLanguage)
{
    // Chinese, Japanese and Korean keep their full-width marks. The other languages here,
    // Cantonese and an unknown code included, get ASCII marks one for one, with no space added
    // after them; "、" becomes a comma.
    struct Case {
        const char* lang;
        const char* in;
        const char* want;
    } cases[] = {
        { "英语", " 你好，世界。真的？是！对：好；嗯、 ", "你好,世界.真的?是!对:好;嗯," },
        { "粤语", "好，嘅。", "好,嘅." },
        { "xx-unknown", "a。", "a." },
        { "中文", "你好，世界。", "你好，世界。" },
        { "日语", "はい。", "はい。" },
        { "ko", "네。", "네。" },
        { "英语", "   ", "" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(normalizeProjectionDisplayTextForLang(c.lang, c.in), c.want) << c.lang << " " << c.in;
    EXPECT_EQ(normalizeProjectionCueText("  a \t b\n\nc  "), "a b c");
}

TEST_F(CueStoreTest, LockMergesRepeatsAndKeepsOrder)
{
    auto a = store.OnSourceCommit("a", true);
    auto b = store.OnSourceCommit("b", true);
    store.SetPreview("英语", a, "Hello every");
    // When the utterance has a preview, that preview is locked and the text passed in is ignored.
    // The next call finds no preview left, so its own text is used and replaces the cue with the
    // same id.
    EXPECT_EQ(store.PromoteCue("英语", a, "ignored because a preview exists"), "Hello every");
    EXPECT_EQ(store.DisplayParts("英语").second, "") << "locking removes the preview";
    store.PromoteCue("英语", a, "Hello everyone");
    EXPECT_EQ(store.LockedCueTexts("英语"), (std::vector<std::string> { "Hello everyone" })) << "replaced in place";
    clock.advance(10s);
    // The texts differ by a full stop alone, so the second utterance does not add a cue but takes
    // over the first one, text and id. Looking the cue up by the first id then fails.
    store.PromoteCue("英语", b, "Hello everyone.");
    EXPECT_EQ(store.LockedCueTexts("英语"), (std::vector<std::string> { "Hello everyone." }));
    EXPECT_FALSE(store.HasLockedCue("英语", a)) << "the merged cue took the second utterance's id";
    EXPECT_TRUE(store.HasLockedCue(" 英语 ", b));
    EXPECT_FALSE(store.HasLockedCue("", b));
    EXPECT_FALSE(store.HasLockedCue("英语", 0));
}

TEST_F(CueStoreTest, RepeatedBeginningIsStripped)
{
    auto a = store.OnSourceCommit("a", true);
    store.PromoteCue("英语", a, "We will now begin the meeting");
    clock.advance(5s);
    auto b = store.OnSourceCommit("b", true);
    store.PromoteCue("英语", b, "The agenda is long.");
    clock.advance(5s);
    auto c = store.OnSourceCommit("c", true);
    // The repeated cue is not the last one: "The agenda is long." stands between. Repeats are thus
    // looked for further back than the neighbouring cue.
    store.PromoteCue("英语", c, "We will now begin the meeting");
    EXPECT_EQ(store.LockedCueTexts("英语").size(), 2u) << "a pure repeat of a recent cue adds nothing";
    auto d = store.OnSourceCommit("d", true);
    // The beginning matches the first cue although case and a comma differ, so it is cut off and
    // "with a vote" is what remains to be locked.
    store.PromoteCue("英语", d, "we will now begin, the meeting with a vote");
    EXPECT_EQ(store.LockedCueTexts("英语"),
        (std::vector<std::string> { "We will now begin the meeting", "The agenda is long.", "with a vote" }));
    EXPECT_EQ(store.ProjectionText("英语"), "We will now begin the meeting The agenda is long. with a vote");
}

TEST_F(CueStoreTest, FillerIsNeverLocked)
{
    auto a = store.OnSourceCommit("嗯", true);
    // A text made of several filler sounds with punctuation between them is filler too. The same
    // utterance can serve all three rounds because nothing gets locked under it.
    for (const char* filler : { "嗯", "uh", "嗯，啊。哦" }) {
        store.SetPreview("中文", a, filler);
        store.PromoteCue("中文", a, filler);
        EXPECT_TRUE(store.LockedCueTexts("中文").empty()) << filler;
        EXPECT_EQ(store.DisplayParts("中文").second, "") << "the preview is removed";
    }
}

TEST_F(CueStoreTest, CoalesceRules)
{
    // When two texts merge, the longer one is kept and the newer one if they are equally long:
    // "hello everyone." wins by its full stop, while "Hello everyone!!" survives a shorter
    // successor. Growth has a bound: "The meeting" merges with a text of 22 characters but not
    // with one of 39. The long Chinese pair shares 14 of 15 characters and merges; "today" and
    // "tonight" are kept apart.
    struct Case {
        const char* prev;
        const char* next;
        std::chrono::milliseconds elapsed;
        bool merged;
        const char* result;
    } cases[] = {
        { "Hello everyone", "hello everyone.", 5000ms, true, "hello everyone." },
        { "Hello everyone!!", "Hello everyone", 5000ms, true, "Hello everyone!!" },
        { "The meeting", "The meeting starts now", 5000ms, true, "The meeting starts now" },
        { "The meeting starts now", "The meeting", 5000ms, true, "The meeting starts now" },
        { "The meeting", "The meeting starts now with a long vote", 5000ms, false, "" },
        { "今天的会议现在正式开始了大家好", "今天的会议现在正式开始了大家们", 5000ms, true,
            "今天的会议现在正式开始了大家们" },
        { "Good evening to all our guests today", "Good evening to all our guests tonight", 5000ms, false, "" },
        { "Good evening everyone", "Good morning everyone", 5000ms, false, "" },
        { "", "x", 0ms, false, "" },
        { "...", "!!!", 0ms, false, "" },
    };
    for (const auto& c : cases) {
        auto [text, merged] = coalesceAdjacentCueText(c.prev, c.next, c.elapsed);
        EXPECT_EQ(merged, c.merged) << c.prev << " / " << c.next;
        // The text is compared for merged pairs alone, since the table defines no result for the
        // others.
        if (c.merged) {
            EXPECT_EQ(text, c.result) << c.prev << " / " << c.next;
        }
    }
    // Marks, closing brackets and the blanks between them are stripped from the end until a letter
    // is reached. The comparison form also lowers the case and reduces runs of blanks to one.
    EXPECT_EQ(trimCueTailPunctuation(" Hi there!” ) 】 "), "Hi there");
    EXPECT_EQ(normalizeCueCompare("  HELLO   World。 "), "hello world");
}

TEST_F(CueStoreTest, JoinedTextsUseTheNewestCues)
{
    // A limit below 1 counts as 200, so -1 here behaves like the 0 set further down.
    ProjCueStore s(-1, clock);
    for (int i = 1; i <= 250; ++i) {
        auto id = s.OnSourceCommit("x", true);
        clock.advance(10s);
        // The clock step and the differing numbers keep neighbouring sentences from being merged
        // as repeats, which the count of 250 depends on.
        s.PromoteCue("中文", id, "第" + std::to_string(i) + "句话不一样的内容" + std::to_string(i * 7919));
    }
    EXPECT_EQ(s.LockedCueTexts("中文").size(), 250u);
    std::string joined = s.ProjectionText("中文");
    // The newest 200 of 250 are cues 51 to 250. Searching with the leading "第" matters: "50句"
    // alone would also be found in cue 250.
    EXPECT_EQ(joined.find("第50句"), std::string::npos);
    EXPECT_NE(joined.find("第51句"), std::string::npos);
    EXPECT_EQ(s.DisplayParts("中文").first, joined);
    s.SetMaxCues(0);
    EXPECT_EQ(s.ProjectionText("中文"), joined) << "0 means 200";
    s.SetMaxCues(2);
    auto texts = s.LockedCueTexts("中文");
    // Indexes 248 and 249 are the last two cues, 249 and 250; the list itself still holds them
    // all, whatever the limit.
    EXPECT_EQ(s.ProjectionText("中文"), textfix::JoinRecognizedChunk(texts[248], texts[249]));
}

// The store keeps every cue of the run; what the display texts join and
// hand a window is the newest maxCues of them.
TEST_F(CueStoreTest, TheNewestCuesAreWhatTheDisplayTextsJoin)
{
    ProjCueStore s(3, clock);
    std::vector<std::uint64_t> ids;
    for (int i = 1; i <= 10; ++i) {
        ids.push_back(s.OnSourceCommit("x", true));
        clock.advance(10s);
        // Locking comes 10 seconds after the commit, which is where the latency of 10000 ms below
        // comes from.
        s.PromoteCue("英语", ids.back(), "Sentence number " + std::to_string(i) + " differs");
    }
    auto texts = [](std::initializer_list<int> numbers) {
        std::vector<std::string> out;
        for (int n : numbers)
            out.push_back("Sentence number " + std::to_string(n) + " differs");
        return out;
    };
    EXPECT_EQ(s.NewestCueTexts("英语"), texts({ 8, 9, 10 }));
    EXPECT_EQ(s.ProjectionText("英语"), "Sentence number 8 differs Sentence number 9 differs Sentence number 10 differs");
    EXPECT_EQ(s.LockedCueTexts("英语").size(), 10u) << "the run is kept";
    EXPECT_TRUE(s.HasLockedCue("英语", ids.front()));
    EXPECT_EQ(s.SentenceEndLatencyMS(ids.front()), 10000);

    // A cue hidden inside the window lets an older one in; one replaced by
    // id before the window changes nothing shown; a new limit widens it.
    s.SetCueOverride("英语", ids[8], "", true);
    EXPECT_EQ(s.NewestCueTexts("英语"), texts({ 7, 8, 10 }));
    s.SetCueOverride("英语", ids[0], "Replaced", false);
    EXPECT_EQ(s.NewestCueTexts("英语"), texts({ 7, 8, 10 }));
    EXPECT_EQ(s.LockedCueTexts("英语").front(), "Replaced");
    s.SetMaxCues(5);
    EXPECT_EQ(s.NewestCueTexts("英语"), texts({ 5, 6, 7, 8, 10 }));
    // The expected text is joined from a list built on the spot, so the kept window is compared
    // with a join that has no history.
    EXPECT_EQ(s.ProjectionText("英语"), joinFollowReadCues([&] {
        std::vector<ProjLockedCue> l;
        for (auto& t : texts({ 5, 6, 7, 8, 10 }))
            l.push_back({ 1, t, {} });
        return l;
    }(), 5));
    EXPECT_TRUE(s.NewestCueTexts("德语").empty());
}

// The window kept as cues come and go equals a fresh join of the newest
// cues, whatever the list holds (repeats, blanks) and however it changed.
TEST(JoinedCueWindowTest, KeptWindowEqualsAFreshJoin)
{
    // The fixed seed makes a failing step repeatable. The remainder is used instead of a standard
    // distribution, because the generator's numbers are fixed by the standard while a
    // distribution's results may differ between libraries.
    std::mt19937 rng(64);
    auto pick = [&](int n) { return int(rng() % unsigned(n)); };
    const char* texts[] = { "A", "B", "  ", "C c", "A", "你好", "世界", "" };
    auto text = [&] { return std::string(texts[pick(8)]); };
    std::vector<ProjLockedCue> list;
    JoinedCueWindow window;
    std::int64_t limit = 4;
    for (int step = 0; step < 3000; ++step) {
        const int op = pick(20);
        // An empty list must take this branch, because the others call `pick` with the list's size
        // and a size of 0 would divide by zero.
        if (op < 14 || list.empty()) {
            list.push_back({ 1, text(), {} });
            // The window is told of an append after the list has changed, and with the limit in
            // force.
            window.appended(list, limit);
        } else if (op < 16) {
            std::size_t at = std::size_t(pick(int(list.size())));
            list[at].Text = text();
            // A cue changed in place leaves the other positions valid, so its index is enough.
            // Erasing or inserting shifts the cues behind it, hence the full `invalidate` in the
            // branches below.
            window.changed(at);
        } else if (op < 18) {
            list.erase(list.begin() + pick(int(list.size())));
            window.invalidate();
        } else if (op < 19) {
            list.insert(list.begin() + pick(int(list.size())), { 1, text(), {} });
            window.invalidate();
        } else {
            // Gives -1 to 5. The window gets no notice of the change; it must see it from the
            // limit passed to the next `text` or `takenTexts` call.
            limit = pick(7) - 1; // 0 and below mean 200
        }
        ASSERT_EQ(window.text(list, limit), joinFollowReadCues(list, limit)) << "step " << step;
        // The texts taken are the newest cues as the whole list is filtered.
        std::vector<std::string> want;
        const std::size_t n = joinLimit(limit);
        // The newest cues are picked first and filtered afterwards, so blanks and repeats use up
        // places. With limit 4, the list A, B, blank, A, A gives B, blank, A, A and then just "B",
        // "A". A blank does not separate two equal texts either.
        for (std::size_t i = list.size() > n ? list.size() - n : 0; i < list.size(); ++i) {
            std::string t(core::trimSpace(list[i].Text));
            if (!t.empty() && (want.empty() || want.back() != t))
                want.push_back(t);
        }
        ASSERT_EQ(window.takenTexts(list, limit), want) << "step " << step;
    }
}

TEST_F(CueStoreTest, OverridesReplaceHideAndInsertById)
{
    std::uint64_t ids[5];
    for (auto& id : ids)
        id = store.OnSourceCommit("s", true);
    store.PromoteCue("英语", ids[0], "First sentence here");
    clock.advance(10s);
    store.PromoteCue("英语", ids[3], "Fourth sentence here");
    clock.advance(10s);

    // Utterance 2 was never locked. The override creates its cue and puts it between 1 and 4 by
    // id, although cue 4 was locked earlier.
    store.SetCueOverride("英语", ids[1], " Second from the script ", false);
    EXPECT_EQ(store.LockedCueTexts("英语"),
        (std::vector<std::string> { "First sentence here", "Second from the script", "Fourth sentence here" }))
        << "placed by utterance id at once";

    // This hides an utterance before it has a cue. The override has to be remembered, so that the
    // preview and the lock arriving later are both refused.
    store.SetCueOverride("英语", ids[2], "", true);
    store.SetPreview("英语", ids[2], "Third preview");
    EXPECT_EQ(store.DisplayParts("英语").second, "") << "an override blocks the preview";
    store.PromoteCue("英语", ids[2], "Third sentence here");
    EXPECT_FALSE(store.HasLockedCue("英语", ids[2])) << "hidden utterances never show";

    // Here the cue is already locked, and hiding it takes it out of the list.
    store.SetCueOverride("英语", ids[3], "", true);
    EXPECT_EQ(store.LockedCueTexts("英语"), (std::vector<std::string> { "First sentence here", "Second from the script" }));
    store.SetCueOverride("英语", ids[0], "Replaced first", false);
    EXPECT_EQ(store.LockedCueTexts("英语").front(), "Replaced first");
    // An override with blank text that does not hide, one without a language and one for utterance
    // 0 are ignored, so the list keeps its two cues.
    store.SetCueOverride("英语", ids[4], "", false);
    store.SetCueOverride("", ids[4], "x", false);
    store.SetCueOverride("英语", 0, "x", false);
    EXPECT_EQ(store.LockedCueTexts("英语").size(), 2u);

    // The same text twice in a row shows once when joined, once in the list.
    store.SetCueOverride("英语", ids[4], "Second from the script", false);
    EXPECT_EQ(store.ProjectionText("英语"), "Replaced first Second from the script");
    EXPECT_EQ(store.LockedCueTexts("英语").size(), 2u);
}

TEST_F(CueStoreTest, DisplayTextJoinsCuesAndPreview)
{
    auto a = store.OnSourceCommit("a", true);
    auto b = store.OnSourceCommit("b", true);
    store.PromoteCue("中文", a, "你好");
    store.SetPreview("中文", b, "世界");
    // Follow-read adds the preview after the locked text, while the projection text leaves it out.
    // A language without cues gives an empty string.
    EXPECT_EQ(store.FollowReadDisplayText("中文"), "你好 世界");
    EXPECT_EQ(store.DisplayParts("中文"), (std::pair<std::string, std::string> { "你好", "世界" }));
    EXPECT_EQ(store.ProjectionText("中文"), "你好");
    EXPECT_EQ(store.FollowReadDisplayText("英语"), "");
}

TEST_F(CueStoreTest, Latencies)
{
    auto a = store.OnSourceCommit("a", true);
    auto b = store.OnSourceCommit("b", false);
    EXPECT_FALSE(store.PreviewLatencyMS(a));
    clock.advance(1234567us);
    store.SetPreview("英语", a, "Hi");
    clock.advance(500ms);
    store.SetPreview("德语", a, "Hallo");
    // 1234.567 ms is cut to 1234, not rounded to 1235. The German preview half a second later does
    // not replace the first time.
    EXPECT_EQ(store.PreviewLatencyMS(a), 1234) << "the first preview in any language, truncated";
    EXPECT_FALSE(store.SentenceEndLatencyMS(a));
    clock.advance(300ms);
    store.PromoteCue("英语", a, "Hi there");
    // Counted from the commit to the lock: 1234.567 + 500 + 300 = 2034.567 ms, cut to 2034.
    EXPECT_EQ(store.SentenceEndLatencyMS(a), 2034);
    store.PromoteCue("英语", b, "Something else entirely");
    EXPECT_FALSE(store.SentenceEndLatencyMS(b)) << "committed without a sentence end";
    EXPECT_FALSE(store.SentenceEndLatencyMS(0));
    EXPECT_FALSE(store.PreviewLatencyMS(99));
}

TEST(CueStoreConcurrency, CommitsRacingResetKeepTheirRecords)
{
    ProjCueStore s(200, core::Clock::steady());
    std::atomic<bool> stop { false };
    // The thread uses `s` and `stop` by reference, so it has to be stopped and joined before they
    // go out of scope. The loop below uses EXPECT rather than ASSERT, since an early return with
    // the thread still joinable would end the program.
    std::thread resetter([&] {
        while (!stop)
            s.Reset();
    });
    for (int i = 0; i < 2000; ++i) {
        auto id = s.OnSourceCommit("text", true);
        std::string src = s.SourceForUtterance(id);
        // A reset may come between the two calls, but never between taking the id and storing it.
        EXPECT_TRUE(src == "text" || src.empty());
        // The id may already have been wiped by a reset; locking under it must still be harmless.
        s.PromoteCue("英语", id, "t" + std::to_string(i));
    }
    stop = true;
    resetter.join();
}

TEST(CueStoreHelpers, PreviewAcceptance)
{
    // The arguments are the current id, the new id, the current text and the new text. For the
    // same id the new text must be longer and begin with the current one, so an equal text is
    // refused, as is "xbc" after "ab". Another id is accepted even when it is older and its text
    // shorter.
    EXPECT_TRUE(monotonicPreviewAccept(0, 1, "", "a"));
    EXPECT_FALSE(monotonicPreviewAccept(1, 1, "ab", " "));
    EXPECT_TRUE(monotonicPreviewAccept(1, 1, "", "a"));
    EXPECT_TRUE(monotonicPreviewAccept(1, 1, "ab", "abc"));
    EXPECT_FALSE(monotonicPreviewAccept(1, 1, "ab", "ab"));
    EXPECT_FALSE(monotonicPreviewAccept(1, 1, "ab", "xbc"));
    EXPECT_TRUE(monotonicPreviewAccept(2, 1, "abc", "x"));
}
