/*
 * Covers the speech configuration from file to use: loading with defaults, region handling, voice
 * choice, rate limits and the JSON round trip. One sample Config feeds both the voice table and
 * the encoding test. The load test writes small files to a temporary directory and reads them back
 * through LoadConfig, reusing one Config so that leftovers of an earlier load would be noticed
 * after a failure.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <unistd.h>

#include "internal/tts/Config.h"

namespace tts {
namespace {

namespace fs = std::filesystem;

// The gaps are deliberate: Japanese has no male voice, and the beijing set has neither a female
// default nor a Japanese entry. The blanks around bj-male check that the chosen voice is trimmed.
Config voices()
{
    Config c;
    c.VoiceMale = "top-male";
    c.VoiceFemale = "top-female";
    c.LanguageVoices["英语"] = { "top-en-male", "top-en-female" };
    c.LanguageVoices["日语"] = { "", "top-ja-female" };
    VoiceSet bj;
    bj.VoiceMale = " bj-male ";
    bj.VoiceFemale = "";
    bj.LanguageVoices["英语"] = { "bj-en-male", "bj-en-female" };
    c.RegionVoices["beijing"] = bj;
    return c;
}

TEST(VoiceFor, Table)
{
    struct Case {
        const char* region;
        const char* language;
        const char* gender;
        const char* want;
    } cases[] = {
        { "beijing", "英语", "male", "bj-en-male" },
        { "singapore", "英语", "male", "top-en-male" },
        { "singapore", " 英语 ", " MALE ", "top-en-male" },
        { "singapore", "英语", "", "top-en-female" },
        { "beijing", "中文", "female", "top-female" }, // the set has no female default
        { "Beijing ", "中文", "male", "bj-male" },
        { "beijing", "日语", "female", "top-female" }, // no fallback to the top-level table
        { "singapore", "日语", "male", "top-male" },   // the other gender's voice is not used
        { "singapore", "日语", "female", "top-ja-female" },
    };
    // A fresh Config for each row keeps one row's region from reaching the next. Region, language
    // and gender are matched after trimming, and an empty gender picks the female voice.
    for (auto& c : cases) {
        Config cfg = voices();
        cfg.Region = c.region;
        EXPECT_EQ(cfg.VoiceFor(c.language, c.gender), c.want) << c.region << " " << c.language << " " << c.gender;
    }
}

TEST(ClampRate, Table)
{
    // Zero and negative rates count as unset and become 1, while other values are held within 0.5
    // to 2.
    std::pair<double, double> cases[] = { { 0, 1 }, { -1, 1 }, { 0.3, 0.5 }, { 3, 2 }, { 1.25, 1.25 } };
    for (auto [in, want] : cases)
        EXPECT_EQ(ClampRate(in), want) << in;
}

TEST(ApplyRegion, NormalisesAndFillsABlankURL)
{
    // The builder puts its arguments into the URL, so the expected text shows that it receives the
    // normalised region, not " BEIJING ".
    auto builder = [](std::string_view region, std::string_view ws) { return "wss://" + std::string(region) + "/" + std::string(ws); };
    Config c;
    c.Region = " BEIJING ";
    c.WorkspaceID = "ws-1";
    auto out = ApplyRegion(c, builder);
    EXPECT_EQ(out.Region, "beijing");
    EXPECT_EQ(out.BaseURL, "wss://beijing/ws-1");
    // With a URL already set the region is still normalised, but the builder's result is not used.
    c.Region = "Singapore";
    c.BaseURL = "wss://kept";
    out = ApplyRegion(c, builder);
    EXPECT_EQ(out.Region, "singapore");
    EXPECT_EQ(out.BaseURL, "wss://kept");
}

struct TempDir {
    // The process id keeps test processes that run at the same time out of each other's directory.
    fs::path path = fs::temp_directory_path() / ("st-tts-" + std::to_string(::getpid()));
    TempDir() { fs::create_directories(path); }
    // Runs on an early return from a failed ASSERT as well, so no files stay behind.
    ~TempDir() { fs::remove_all(path); }
};

TEST(LoadConfig, FileEmbeddedDefaultAndBrokenFile)
{
    TempDir dir;
    Config c;
    // Missing file: the embedded default of the same name.
    ASSERT_TRUE(LoadConfig(core::Environment {}, (dir.path / "tts_qwen_audio.json").string(), c));
    EXPECT_EQ(c.Model, "qwen-audio-3.0-tts-flash");
    EXPECT_EQ(c.SampleRate, 24000);
    EXPECT_FALSE(c.Enabled);
    EXPECT_TRUE(c.APIKey.empty());
    EXPECT_EQ(c.LanguageVoices.size(), 16u);
    ASSERT_TRUE(c.RegionVoices.contains("beijing"));
    EXPECT_EQ(c.RegionVoices["beijing"].LanguageVoices.size(), 16u);
    EXPECT_FALSE(c.LanguageVoices.contains("中文"));

    // The temporary stream closes at the end of the statement, so the file is complete before
    // LoadConfig reads it. Zero and blank values take the defaults, and rate 3 is clamped to 2.
    std::ofstream(dir.path / "mine.json") << R"({"api_key":"k","sample_rate":0,"rate":3,"model":" "})";
    ASSERT_TRUE(LoadConfig(core::Environment {}, (dir.path / "mine.json").string(), c));
    EXPECT_EQ(c.APIKey, "k");
    EXPECT_EQ(c.SampleRate, 24000);
    EXPECT_EQ(c.Rate, 2);
    EXPECT_EQ(c.Model, "qwen-audio-3.0-tts-flash");
    EXPECT_EQ(c.Format, "pcm");

    std::ofstream(dir.path / "broken.json") << R"({"api_key":)";
    EXPECT_FALSE(LoadConfig(core::Environment {}, (dir.path / "broken.json").string(), c));
    // A failed load resets the output: the key "k" from the load before must be gone.
    EXPECT_EQ(c, Config {});
    // Integer fields take JSON integers in range only.
    for (const char* bad : { R"({"sample_rate":"fast"})", R"({"sample_rate":1e100})", R"({"sample_rate":16000.5})",
             R"({"sample_rate":4294967296})", R"({"sample_rate":-1e300})" }) {
        // Opening the stream truncates the file, so each bad value stands alone. 4294967296 is 2
        // to the power 32, one past the unsigned 32-bit range.
        std::ofstream(dir.path / "wrongtype.json") << bad;
        EXPECT_FALSE(LoadConfig(core::Environment {}, (dir.path / "wrongtype.json").string(), c)) << bad;
    }
    // A missing file is an error when no embedded default has its name.
    EXPECT_FALSE(LoadConfig(core::Environment {}, (dir.path / "nothing-embedded.json").string(), c));
}

TEST(EncodeConfig, LeavesOutEmptyOptionalKeys)
{
    Config c;
    c.Model = "m";
    auto text = encodeConfig(c);
    EXPECT_EQ(text.find("region"), std::string::npos);
    EXPECT_EQ(text.find("\"rate\""), std::string::npos);
    EXPECT_EQ(text.find("language_voices"), std::string::npos);
    // The API key is written even when empty, unlike the optional keys above.
    EXPECT_NE(text.find("api_key"), std::string::npos);
    Config v = voices();
    v.Rate = 1.5;
    auto back = decodeConfig(encodeConfig(v));
    ASSERT_TRUE(back);
    // Blanks such as those in " bj-male " must survive the round trip, since the whole Config is
    // compared.
    EXPECT_EQ(*back, v);
}

} // namespace
} // namespace tts
