/*
 * Tests the steps that decide when recognised text is shown or cut: early commits of a stable
 * front, cuts after punctuation, and a short hold at the start of a sentence, together with the
 * loaders of their tuning files. The three classes keep state from call to call, so the order of
 * calls within a test matters. They are handed the current time as an argument, which lets a test
 * move through seconds without sleeping. The loaders fall back to built-in values when a file is
 * missing or does not read.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

#include "internal/asr/AzurePreCommitter.h"
#include "internal/asr/SentenceCutoff.h"
#include "internal/asr/SentenceStartGuard.h"
#include "internal/core/Files.h"

namespace {

using namespace std::chrono_literals;

// Common starting point; the offsets added to it stand for elapsed time.
const core::TimePoint t0 = core::TimePoint {} + 1000s;

TEST(AzurePreCommit, CommitsStableCJKFront)
{
    asr::AzurePreCommitter p;
    // The first interim has nothing to be compared with, so all of it stays live.
    auto first = p.Interim("今天我们讨论一下", t0, nullptr);
    EXPECT_EQ(first.commit, "");
    EXPECT_EQ(first.live, "今天我们讨论一下");
    // The eight characters shared with the first interim have stood for 800 ms, past the 700 ms
    // needed. They are committed, and the rest stays live.
    auto second = p.Interim("今天我们讨论一下新的方案", t0 + 800ms, nullptr);
    EXPECT_EQ(second.commit, "今天我们讨论一下");
    EXPECT_EQ(second.live, "新的方案");

    // Within 2.5 s of that commit nothing more is committed.
    p.Interim("今天我们讨论一下新的方案和计划", t0 + 1000ms, nullptr);
    // Only 1100 ms after the commit at 800 ms, although 新的方案和计划 has been unchanged for 900 ms.
    auto third = p.Interim("今天我们讨论一下新的方案和计划安排好了", t0 + 1900ms, nullptr);
    EXPECT_EQ(third.commit, "");
    EXPECT_EQ(third.live, "新的方案和计划安排好了");

    // Later, a further front is committed, only its new part.
    auto fourth = p.Interim("今天我们讨论一下新的方案和计划安排好了吗", t0 + 3400ms, nullptr);
    // At 3400 ms the last commit is 2600 ms old, and the front seen at 1900 ms has stood for 1500
    // ms. What was committed before is not given out again.
    EXPECT_EQ(fourth.commit, "新的方案和计划安排好了");
    EXPECT_EQ(fourth.live, "吗");

    // Final returns just what no commit has covered, including the closing mark the interims
    // lacked.
    EXPECT_EQ(p.Final("今天我们讨论一下新的方案和计划安排好了吗？"), "吗？");
}

TEST(AzurePreCommit, NeedsSevenHundredMillisecondsOfStability)
{
    asr::AzurePreCommitter p;
    p.Interim("今天我们讨论一下", t0, nullptr);
    auto r = p.Interim("今天我们讨论一下新的方案", t0 + 600ms, nullptr);
    EXPECT_EQ(r.commit, "");
}

TEST(AzurePreCommit, LatinNeedsMoreThan31Letters)
{
    asr::AzurePreCommitter p;
    // The shared front has 21 letters, too few for a commit even after 800 ms.
    p.Interim("we will talk about the new", t0, nullptr);
    auto r = p.Interim("we will talk about the new plan for next year", t0 + 800ms, nullptr);
    EXPECT_EQ(r.commit, "");
    EXPECT_EQ(r.live, "we will talk about the new plan for next year");

    asr::AzurePreCommitter q;
    q.Interim("we will talk about the new budget for the coming year", t0, nullptr);
    // The shared characters end inside "years", so the front goes back to the last whole word.
    // That leaves 39 letters, enough to commit.
    auto s = q.Interim("we will talk about the new budget for the coming years and", t0 + 800ms, nullptr);
    // The unfinished word "year(s)" is not committed.
    EXPECT_EQ(s.commit, "we will talk about the new budget for the coming");
    EXPECT_EQ(s.live, "years and");
}

TEST(AzurePreCommit, VetoAndBrokenFront)
{
    asr::AzurePreCommitter vetoed;
    vetoed.Interim("今天我们讨论一下", t0, nullptr);
    std::string seen;
    // The callback sees the front about to be committed, and returning false keeps it live. The
    // view is copied into a string so that it can be checked after the call.
    auto r = vetoed.Interim("今天我们讨论一下新的方案", t0 + 800ms, [&](std::string_view c) {
        seen = c;
        return false;
    });
    EXPECT_EQ(seen, "今天我们讨论一下");
    EXPECT_EQ(r.commit, "");

    asr::AzurePreCommitter p;
    p.Interim("今天我们讨论一下", t0, nullptr);
    ASSERT_EQ(p.Interim("今天我们讨论一下新的方案", t0 + 800ms, nullptr).commit, "今天我们讨论一下");
    // The eighth character changed from 下 to 些, so the committed text is no longer an exact
    // prefix. The live text is found by approximate matching, which still removes the first eight
    // characters.
    auto broken = p.Interim("今天我们讨论一些新的方案", t0 + 4000ms, nullptr);
    EXPECT_EQ(broken.commit, "");
    EXPECT_EQ(broken.live, "新的方案");
    // No further early commit in this sentence, however long it is stable.
    EXPECT_EQ(p.Interim("今天我们讨论一些新的方案和很多很多的计划", t0 + 9000ms, nullptr).commit, "");
    EXPECT_EQ(p.Interim("今天我们讨论一些新的方案和很多很多的计划", t0 + 12000ms, nullptr).commit, "");
    EXPECT_EQ(p.Final("今天我们讨论一些新的方案和很多很多的计划。"), "新的方案和很多很多的计划。");
}

TEST(AzurePreCommit, FinalEqualToCommittedGivesLastLive)
{
    asr::AzurePreCommitter p;
    p.Interim("今天我们讨论一下", t0, nullptr);
    // The unchanged text is committed whole after 800 ms, so nothing is left for Final to return.
    p.Interim("今天我们讨论一下", t0 + 800ms, nullptr);
    EXPECT_EQ(p.Final("今天我们讨论一下"), "");
    // Reset: a new sentence starts from nothing.
    EXPECT_EQ(p.Final("新的句子"), "新的句子");
}

TEST(AzurePreCommit, Helpers)
{
    // Case, spaces and punctuation do not count in comparisons, but é is kept as a letter. The
    // result is UTF-32, so its length is in characters.
    EXPECT_EQ(asr::preCommitNorm("A-b c1，é"), U"abc1é");
    EXPECT_TRUE(asr::preCommitLongEnough("今天我们讨论一下"));
    // Seven Chinese characters are one too few.
    EXPECT_FALSE(asr::preCommitLongEnough("今天我们讨论一"));
    EXPECT_FALSE(asr::preCommitLongEnough("we will talk about the new"));
    // The letters add up to 30 here and to 33 with the next "the", on either side of the limit.
    EXPECT_FALSE(asr::preCommitLongEnough("we will talk about the new budget for"));
    EXPECT_TRUE(asr::preCommitLongEnough("we will talk about the new budget for the"));

    // The result is how many characters of the front can be cut from the longer text without
    // splitting a word.
    EXPECT_EQ(asr::wordBoundaryCut(U"", U"abc"), 0u);
    EXPECT_EQ(asr::wordBoundaryCut(U"ab cd", U"ab cd ef"), 5u);
    // "cd" goes on as "cde", so the cut moves back to the end of "ab". With a single unfinished
    // word, as in the next case, nothing is left to cut.
    EXPECT_EQ(asr::wordBoundaryCut(U"ab cd", U"ab cde"), 2u);
    EXPECT_EQ(asr::wordBoundaryCut(U"abcd", U"abcde"), 0u);
    // Chinese has no spaces between words, so a cut after any of these characters is accepted.
    EXPECT_EQ(asr::wordBoundaryCut(U"你好", U"你好吗"), 2u);
    EXPECT_EQ(asr::wordBoundaryCut(U"abc", U"abc"), 3u);

    EXPECT_EQ(asr::stripCommittedApprox(" 全新 ", ""), "全新");
    // Matching ignores case and punctuation, yet the cut falls in the original text, behind the
    // mark and the space.
    EXPECT_EQ(asr::stripCommittedApprox("Hello, world! How", "hello world"), "How");
    EXPECT_EQ(asr::stripCommittedApprox("今天我们讨论一下", "今天我们讨论一下"), "");
    // No prefix matches better than nothing: the text stays whole.
    EXPECT_EQ(asr::stripCommittedApprox("完全不同", "abc"), "完全不同");
    // One of three letters differs, which is still close enough to count as the committed part.
    EXPECT_EQ(asr::stripCommittedApprox("abd rest", "abc"), "rest");
}

// The process ID and the test name keep parallel runs apart. Call it from inside a running test,
// since there is no current test info outside one; the caller removes the folder.
std::filesystem::path tempDir()
{
    auto dir = std::filesystem::temp_directory_path()
        / ("asr-config-" + std::to_string(::getpid()) + "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir);
    return dir;
}

TEST(SentenceCutoffConfig, Loading)
{
    auto dir = tempDir();
    auto write = [&](const std::string& name, const std::string& text) {
        auto path = dir / name;
        EXPECT_TRUE(core::writeFileAtomic(path, text).has_value());
        return path.string();
    };
    using C = asr::SentenceCutoffConfig;
    // A missing file falls back to the embedded default of the same name.
    EXPECT_EQ(asr::loadSentenceCutoffConfig((dir / "sentence_cutoff.json").string()), (C { true, 2, 600 }));
    // Without the embedded default either: the built-in values.
    EXPECT_EQ(asr::loadSentenceCutoffConfig((dir / "other.json").string()), (C { true, 2, 600 }));
    // The three values are the enabled flag, the number of marks and the stable time in
    // milliseconds.
    EXPECT_EQ(asr::loadSentenceCutoffConfig(write("a.json", R"({"enabled":true,"required_punctuation_count":3,"stable_duration_ms":900})")), (C { true, 3, 900 }));
    // A file holding only the count disables the cut-off.
    EXPECT_EQ(asr::loadSentenceCutoffConfig(write("b.json", R"({"required_punctuation_count":3})")), (C { false, 3, 600 }));
    // Keys match regardless of case. Zero marks and a negative time are not usable and become 2
    // and 600, while the flag is kept.
    EXPECT_EQ(asr::loadSentenceCutoffConfig(write("c.json", R"({"ENABLED":true,"required_punctuation_count":0,"stable_duration_ms":-5})")), (C { true, 2, 600 }));
    EXPECT_EQ(asr::loadSentenceCutoffConfig(write("d.json", "{broken")), (C { true, 2, 600 }));
    // A missing flag reads as false, as in the case above with only the count. The true here
    // therefore comes from the built-in values: a wrong type discards the whole file.
    EXPECT_EQ(asr::loadSentenceCutoffConfig(write("e.json", R"({"enabled":"yes"})")), (C { true, 2, 600 }));
    EXPECT_EQ(asr::loadSentenceCutoffConfig(write("f.json", R"({"enabled":true,"stable_duration_ms":1.5})")), (C { true, 2, 600 }));
    std::filesystem::remove_all(dir);
}

TEST(SentenceStartGuardConfig, Loading)
{
    auto dir = tempDir();
    auto write = [&](const std::string& name, const std::string& text) {
        auto path = dir / name;
        EXPECT_TRUE(core::writeFileAtomic(path, text).has_value());
        return path.string();
    };
    EXPECT_EQ(asr::loadSentenceStartGuardConfig((dir / "sentence_start_guard.json").string()), 180);
    EXPECT_EQ(asr::loadSentenceStartGuardConfig(write("a.json", R"({"hold_duration_ms":250})")), 250);
    // A hold of zero does not turn the guard off; it gives the default of 180.
    EXPECT_EQ(asr::loadSentenceStartGuardConfig(write("b.json", R"({"hold_duration_ms":0})")), 180);
    EXPECT_EQ(asr::loadSentenceStartGuardConfig(write("c.json", R"({})")), 180);
    EXPECT_EQ(asr::loadSentenceStartGuardConfig(write("d.json", "[]")), 180);
    std::filesystem::remove_all(dir);
}

// The tuning beside the program that does not read (damaged, a value of the
// wrong type, a FIFO in its place) is never waited on: the built-in tuning
// serves, and the file is named by its full path for the start-up card,
// left as it is.
TEST(SentenceTuningFiles, AFileThatDoesNotReadIsNamedAndLeftAsItIs)
{
    auto dir = tempDir();
    struct Case {
        // One text serves for both loaders, as it has a badly typed value for each of them.
        const char* name;
        std::string text; // none: a FIFO
    } cases[] = { { "damaged", "{broken" }, { "a value of the wrong type", R"({"enabled":"yes","hold_duration_ms":"x"})" },
        { "a FIFO", "" } };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const char* file : { "sentence_cutoff.json", "sentence_start_guard.json" }) {
            SCOPED_TRACE(file);
            const auto path = dir / file;
            // Clears what the previous case left, because mkfifo fails on an existing path.
            std::filesystem::remove(path);
            if (c.text.empty())
                ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
            else
                ASSERT_TRUE(core::writeFileAtomic(path, c.text));
            // Declared inside the loop, so a value found later was set by this load and not by an
            // earlier one.
            std::optional<core::UnreadFile> unread;
            // The string_view compares the text; two char pointers would be compared by address.
            if (std::string_view(file) == "sentence_cutoff.json")
                EXPECT_EQ(asr::loadSentenceCutoffConfig(path.string(), &unread), (asr::SentenceCutoffConfig { true, 2, 600 }));
            else
                EXPECT_EQ(asr::loadSentenceStartGuardConfig(path.string(), &unread), 180);
            ASSERT_TRUE(unread);
            EXPECT_EQ(unread->path, path);
            EXPECT_EQ(unread->fate, core::UnreadFate::ReadOnly);
            // The FIFO is checked by type alone, since opening it to read would wait for a writer.
            if (c.text.empty())
                EXPECT_TRUE(std::filesystem::is_fifo(path));
            else
                EXPECT_EQ(core::readFile(path).value_or(""), c.text);
        }
    }
    std::filesystem::remove_all(dir);
}

TEST(SentenceCutoff, CutsAfterStableMarks)
{
    asr::SentencePunctuationCutoff c(true, 2, 600);
    const std::string text = "我们先看第一点，然后看第二点，";
    EXPECT_EQ(c.Check(text, t0), std::nullopt);
    EXPECT_EQ(c.Check(text, t0 + 599ms), std::nullopt);
    // Two marks were first seen at t0. 599 ms is too short and exactly 600 ms is enough.
    auto cut = c.Check(text, t0 + 600ms);
    ASSERT_EQ(cut, text);
    // Check only proposes the cut; Advance moves the offset past it.
    c.Advance();
    // The next interim is cut from after it.
    EXPECT_EQ(c.Remainder(text + " 最后看第三点"), "最后看第三点");
    // Marks are counted from the offset, so there is one here and the cut has to wait. The second
    // arrives at 800 ms and starts the stable time, which is complete at 1400 ms.
    EXPECT_EQ(c.Check(text + "最后看第三点。还有", t0 + 700ms), std::nullopt);
    EXPECT_EQ(c.Check(text + "最后看第三点。还有，", t0 + 800ms), std::nullopt);
    EXPECT_EQ(c.Check(text + "最后看第三点。还有，", t0 + 1400ms), "最后看第三点。还有，");
}

TEST(SentenceCutoff, ChangesAndRestarts)
{
    asr::SentencePunctuationCutoff c(true, 2, 600);
    EXPECT_EQ(c.Check("一，二，", t0), std::nullopt);
    // A different front restarts the stable time.
    EXPECT_EQ(c.Check("一，三，", t0 + 500ms), std::nullopt);
    EXPECT_EQ(c.Check("一，三，", t0 + 1000ms), std::nullopt);
    // Measured from the change at 500 ms, not from t0: 500 ms at the check before, 600 ms now.
    EXPECT_EQ(c.Check("一，三，", t0 + 1100ms), "一，三，");
    // Too few marks clears the candidate.
    EXPECT_EQ(c.Check("一，三", t0 + 1200ms), std::nullopt);
    // The same text as before starts its stable time anew, because the candidate was cleared in
    // between.
    EXPECT_EQ(c.Check("一，三，", t0 + 1300ms), std::nullopt);

    c.Advance();
    // Counted in characters: two ideographs and two commas, which take 12 bytes in UTF-8.
    EXPECT_EQ(c.offset(), 4u);
    // A shorter text than the offset: the recogniser restarted the sentence.
    EXPECT_EQ(c.Check("新，", t0 + 2000ms), std::nullopt);
    // Going back to zero lets the new text be read from its beginning.
    EXPECT_EQ(c.offset(), 0u);
    c.Reset();
    EXPECT_EQ(c.Remainder("  a "), "a");

    // A cut after a space: the next cut starts after all of it, not one
    // character early (which would repeat its final mark).
    asr::SentencePunctuationCutoff en(true, 2, 600);
    const std::string first = "We start, then go.";
    ASSERT_EQ(en.Check(first, t0), std::nullopt);
    ASSERT_EQ(en.Check(first, t0 + 600ms), first);
    en.Advance();
    const std::string second = first + " And next, more.";
    ASSERT_EQ(en.Check(second, t0 + 700ms), std::nullopt);
    ASSERT_EQ(en.Check(second, t0 + 1300ms), "And next, more.");
    // The returned cut has 15 characters, but the space before it belongs to the step too: the
    // offset goes from 18 to 34, not 33.
    en.Advance();
    const std::string third = second + " Last, one.";
    EXPECT_EQ(en.Check(third, t0 + 1400ms), std::nullopt);
    EXPECT_EQ(en.Check(third, t0 + 2000ms), "Last, one.");
    // Without an Advance, the remainder is still the text that Check has just proposed.
    EXPECT_EQ(en.Remainder(third), "Last, one.");

    asr::SentencePunctuationCutoff off(false, 2, 600);
    EXPECT_EQ(off.Check("一，二，", t0), std::nullopt);
    // When disabled, no amount of stable time leads to a cut.
    EXPECT_EQ(off.Check("一，二，", t0 + 10s), std::nullopt);
}

TEST(SentenceStartGuard, HoldsTheFirstTexts)
{
    asr::SentenceStartGuard g(180ms);
    EXPECT_EQ(g.Filter("你", t0), std::nullopt);
    EXPECT_EQ(g.Filter("你好", t0 + 100ms), std::nullopt);
    // 200 ms after the first text the 180 ms hold is over, and the current text comes out whole.
    // Later texts pass at once, until Rearm.
    EXPECT_EQ(g.Filter("你好吗", t0 + 200ms), "你好吗");
    EXPECT_EQ(g.Filter("你好吗我", t0 + 210ms), "你好吗我");
    EXPECT_FALSE(g.active());
    g.Rearm();
    EXPECT_EQ(g.Filter("新", t0 + 300ms), std::nullopt);
    // The new hold runs from the first text after Rearm, at 300 ms, and ends at exactly 180 ms.
    EXPECT_EQ(g.Filter("新的", t0 + 480ms), "新的");
}

} // namespace
