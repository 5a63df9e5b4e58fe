/*
 * Exercises a loudness filter that drops recognized text when the audio behind it is quieter than
 * the main speaker by a margin in dB. Synthetic chunks of known level go in through AddAudio, and
 * JudgeWith then compares the current segment with a reference built from earlier finished
 * sentences. Both calls share the fixture's time t, so audio has to be added before its text is
 * judged, and a final text closes the segment. The last tests cover judging with a script, the
 * margin by mode and source, and the counting of text length.
 */
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "internal/ui/recognition/BystanderFilter.h"

namespace {

using namespace std::chrono_literals;

// `samples` 16-bit samples of alternating sign whose level is `db` dBFS.
std::vector<std::uint8_t> chunkAt(double db, std::size_t samples = 800)
{
    // Samples of one magnitude have an RMS equal to that magnitude, so the level is exact up to
    // rounding: -20 dB gives 3276.8, stored as 3277. Levels must stay below 0, because 0 dB would
    // need 32768, which does not fit a signed 16-bit sample.
    const auto amp = static_cast<std::int16_t>(std::lround(32768.0 * std::pow(10.0, db / 20.0)));
    std::vector<std::uint8_t> out;
    for (std::size_t i = 0; i < samples; ++i) {
        const std::int16_t v = (i % 2) ? static_cast<std::int16_t>(-amp) : amp;
        const auto u = static_cast<std::uint16_t>(v);
        // Low byte first, as little-endian PCM; the unsigned copy keeps the sign bit from being
        // smeared by the shift below.
        out.push_back(static_cast<std::uint8_t>(u & 0xff));
        out.push_back(static_cast<std::uint8_t>(u >> 8));
    }
    return out;
}

const std::string longSentence = "今天我们讨论三个问题。"; // 9 content characters
const std::string twentyCJK = "一二三四五六七八九十一二三四五六七八九十";

struct BystanderFixture : ::testing::Test {
    ui::BystanderFilter f;
    core::TimePoint t = core::TimePoint {} + 1h;

    void SetUp() override { f.Reset(t); }
    // One 50 ms chunk at `db`, received 50 ms later.
    void audio(double db)
    {
        // Time moves before the chunk is added because a chunk is stamped with its end. 800
        // samples at 16000 Hz last 50 ms, so successive chunks touch without a gap or overlap.
        t += 50ms;
        f.AddAudio(chunkAt(db), 16000, t);
    }
    ui::BystanderJudgement judge(const std::string& text, bool final, bool offScript = false, double margin = 10)
    {
        return f.JudgeWith(text, final, t, offScript, margin);
    }
    // Finished sentences at these levels make the speaker's reference.
    void speaker(std::initializer_list<double> levels)
    {
        // Each level needs its own chunk and its own final text, since the final closes the
        // segment and files one level for it.
        for (double db : levels) {
            audio(db);
            judge(longSentence, true);
        }
    }
};

} // namespace

TEST_F(BystanderFixture, FramesOfAChunkEndAtTheReceiveTime)
{
    f.AddAudio(chunkAt(-20), 16000, t); // 800 samples, 50 ms
    const auto frames = f.frames();
    ASSERT_EQ(frames.size(), 5u);
    for (int i = 0; i < 5; ++i) {
        // A frame is 160 samples, or 10 ms: frame 0 lies at t - 40 ms and frame 4 at t itself.
        EXPECT_EQ(frames[static_cast<std::size_t>(i)].at, t - std::chrono::milliseconds(40 - 10 * i));
        EXPECT_NEAR(frames[static_cast<std::size_t>(i)].db, -20, 0.01);
    }
}

TEST_F(BystanderFixture, SilenceAndDegenerateInput)
{
    f.AddAudio(std::vector<std::uint8_t>(320, 0), 0, t); // rate 0 counts as 16000
    ASSERT_EQ(f.frames().size(), 1u);
    EXPECT_EQ(f.frames()[0].db, -120.0f);
    // A single byte holds no whole sample, so no frame comes of it.
    f.AddAudio(std::vector<std::uint8_t>(1, 0), 16000, t);
    f.AddAudio(std::vector<std::uint8_t>(320, 0), 50, t); // frames of 0 samples
    EXPECT_EQ(f.frames().size(), 1u);
}

TEST_F(BystanderFixture, RingOverwritesItsOldestFrame)
{
    for (int i = 0; i < 1200; ++i) // 6000 frames
        audio(-20);
    auto frames = f.frames();
    ASSERT_EQ(frames.size(), 6000u);
    const auto firstAt = frames[0].at;
    audio(-40); // five more frames overwrite positions 0..4
    frames = f.frames();
    ASSERT_EQ(frames.size(), 6000u);
    // The frames come back in storage order, not by time: after the wrap, index 0 holds a new
    // frame and index 5 the oldest one left.
    EXPECT_NEAR(frames[0].db, -40, 0.01);
    EXPECT_GT(frames[0].at, firstAt);
    EXPECT_NEAR(frames[5].db, -20, 0.01);
}

TEST_F(BystanderFixture, ReferenceIsTheUpperQuartileOfRecentSentences)
{
    speaker({ -20, -22, -25, -30 });
    ASSERT_EQ(f.levels().size(), 4u);

    audio(-35);
    auto j = judge(twentyCJK, false);
    EXPECT_TRUE(j.drop);
    EXPECT_NEAR(j.loudDB, -35, 0.05);
    // The reference is the second loudest of the four sentences. With a margin of 10 the limit is
    // -22 - 10 = -32 dB, and -35 lies below it.
    EXPECT_NEAR(j.refDB, -22, 0.05);

    // A new segment at -30 dB (not quieter than -32) passes.
    judge(twentyCJK, true); // ends the segment
    audio(-30);
    EXPECT_FALSE(judge(twentyCJK, false).drop);
}

TEST_F(BystanderFixture, NothingDroppedWithoutEnoughAudioOrReference)
{
    audio(-60); // no finished sentence yet
    EXPECT_FALSE(judge(twentyCJK, false).drop);
    judge(twentyCJK, true);
    speaker({ -20, -20 });
    // Four frames only in the span.
    t += 40ms;
    // 640 samples make 40 ms, or four frames, which is too little audio to judge a segment by.
    f.AddAudio(chunkAt(-60, 640), 16000, t);
    const auto j = judge(twentyCJK, false);
    EXPECT_FALSE(j.drop);
    // A loudness of 0 means that no level was worked out, not that the audio was loud.
    EXPECT_EQ(j.loudDB, 0);
    // Margin 0 switches the filter off.
    audio(-60);
    EXPECT_FALSE(judge(twentyCJK, false, false, 0).drop);
}

TEST_F(BystanderFixture, ShownSegmentIsNeverDroppedLater)
{
    speaker({ -20, -20, -20 });
    audio(-20);
    // Passing once marks the segment as shown. The quiet audio that follows would fail the test
    // against -30 dB, but taking back text the audience has read would be worse than keeping it.
    EXPECT_FALSE(judge("大家好", false).drop); // shown
    audio(-60);
    EXPECT_FALSE(judge("大家好呀", false).drop);
    EXPECT_FALSE(judge("大家好呀。", true).drop);
}

TEST_F(BystanderFixture, ShortFinalsDoNotEnterTheReference)
{
    audio(-20);
    judge("好的。", true); // 2 content characters
    audio(-20);
    judge("Hello", true); // 5
    EXPECT_TRUE(f.levels().empty());
    audio(-20);
    // Punctuation is not content, so this still counts 5 characters; the 10 letters of the next
    // sentence are enough to enter.
    judge("Hello!!", true);
    audio(-20);
    judge("Hello there", true);
    EXPECT_EQ(f.levels().size(), 1u);
    for (int i = 0; i < 12; ++i) {
        audio(-20 - i);
        judge(longSentence, true);
    }
    // One level from before plus twelve new ones make 13; the list keeps the latest ten, newest
    // last, so the final -31 is at the back.
    EXPECT_EQ(f.levels().size(), 10u);
    EXPECT_NEAR(f.levels().back(), -31, 0.05);
}

TEST_F(BystanderFixture, LongTextsPassUnlessOffScript)
{
    speaker({ -20, -20, -20 });
    const std::string eighty(80, 'a');
    const std::string longLatin = "this is a rather long sentence that somebody near the stage said quietly";
    audio(-60);
    EXPECT_FALSE(judge(longLatin, false).drop); // 72 characters: not short
    judge(longLatin, true);

    // Off-script text is judged on the last 3 s whatever its length.
    audio(-20);
    // The pause pushes the -20 dB chunk out of the 3 s window, leaving the two quiet chunks, ten
    // frames, to be judged.
    t += 4s;
    audio(-60);
    audio(-60);
    EXPECT_TRUE(judge(eighty, false, true).drop);
}

TEST_F(BystanderFixture, ScriptModeJudging)
{
    // The prefix of the text alone decides whether it matches the script, so each call below picks
    // its branch by its wording.
    struct Script : ui::SpeechScriptPort {
        bool enabled() const override { return true; }
        bool looksLikeScript(std::string_view text, std::string_view) const override { return text.starts_with("script"); }
    } script;
    speaker({ -20, -20, -20 });
    audio(-60);
    const std::string quiet = "script line that is quite long and well beyond forty nine characters, yes";
    auto j = ui::judgeBystander(f, &script, t, 10, quiet, "英语", false);
    EXPECT_FALSE(j.drop);
    // Off-script, long, quiet: dropped.
    judge(quiet, true);
    audio(-60);
    j = ui::judgeBystander(f, &script, t, 10, "other words that are quite long and well beyond forty nine characters", "英语", false);
    EXPECT_TRUE(j.drop);
    // Without script mode the same long text passes.
    EXPECT_FALSE(ui::judgeBystander(f, nullptr, t, 10, "other words that are quite long and well beyond forty nine characters", "英语", false).drop);
}

TEST(BystanderMargin, ByModeAndSource)
{
    struct Case {
        const char* mode;
        const char* device;
        bool testAudio;
        const char* wantMode;
        double margin;
    };
    // Mode names are case-sensitive, and an unknown or empty one falls back to standard. An "app:"
    // source turns the filter off with an empty mode name, unless the test-audio flag is set.
    const Case cases[] = {
        { "standard", "mic1", false, "standard", 10 },
        { "strict", "", false, "strict", 6 },
        { "off", "mic1", false, "off", 0 },
        { "STRICT", "mic1", false, "standard", 10 },
        { "", "mic1", false, "standard", 10 },
        { "strict", "app:1234", false, "", 0 },
        { "strict", "app:1234", true, "strict", 6 },
    };
    for (const auto& c : cases) {
        const auto m = ui::currentBystanderMargin(c.mode, c.device, c.testAudio);
        EXPECT_EQ(m.mode, c.wantMode) << c.mode << " " << c.device;
        EXPECT_EQ(m.marginDB, c.margin) << c.mode << " " << c.device;
    }
    ui::BystanderModeCell cell("weird");
    EXPECT_EQ(cell.get(), "standard");
    cell.set("off");
    EXPECT_EQ(cell.get(), "off");
}

TEST(BystanderText, ContentAndShortness)
{
    EXPECT_EQ(ui::bystanderContentRunes("a1 ，。b\u0301"), 4u); // letters, a digit, a combining mark
    EXPECT_TRUE(ui::bystanderShortText(std::string(48, 'x')));
    EXPECT_FALSE(ui::bystanderShortText(std::string(49, 'x')));
    std::string cjk;
    for (int i = 0; i < 24; ++i)
        cjk += "字";
    // Chinese text reaches the limit at half the Latin length: 24 characters are still short and
    // 25 are not.
    EXPECT_TRUE(ui::bystanderShortText(cjk));
    EXPECT_FALSE(ui::bystanderShortText(cjk + "字"));
}
