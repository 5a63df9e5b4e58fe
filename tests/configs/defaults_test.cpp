/*
 * Pins the default settings built into the program, so a change to a checked value fails a test.
 * load() takes an embedded file's text to a parsed JSON value, and a file that can't be read or
 * parsed comes out as something other than an object. The tests for single files then compare
 * exact values, key sets or counts, and some also check that certain settings are absent. They
 * share no state, since each test loads its own copy.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <re2/re2.h>

#include "configs/Embedded.h"

namespace {

using nlohmann::json;

// A failed read is recorded as a test failure and then parsed as "null"; text that isn't JSON
// gives a discarded value, because parse is told not to throw. Neither is an object, so the
// is_object() checks stop both before a key is indexed.
json load(const char* name)
{
    auto text = configs::ReadEmbedded(name);
    if (!text)
        ADD_FAILURE() << name << ": " << text.error().message();
    return json::parse(text.value_or("null"), nullptr, false);
}

// A json object iterates its keys in sorted order, so a list compared with this result must be
// alphabetical, whatever the order in the file.
std::vector<std::string> keysOf(const json& j)
{
    std::vector<std::string> out;
    for (auto it = j.begin(); it != j.end(); ++it)
        out.push_back(it.key());
    return out;
}

TEST(EmbeddedDefaults, EveryFileIsAJsonObject)
{
    for (const auto& name : configs::EmbeddedNames()) {
        auto j = load(name.c_str());
        EXPECT_FALSE(j.is_discarded()) << name << " is not valid JSON";
        EXPECT_TRUE(j.is_object()) << name;
    }
}

TEST(EmbeddedDefaults, QwenRealtime)
{
    auto j = load("asr_qwen.json");
    ASSERT_TRUE(j.is_object());
    // Credentials, model, endpoint and audio format come from the loader's
    // fixes, the environment and the service: the default carries none.
    EXPECT_EQ(keysOf(j), (std::vector<std::string> { "enabled", "hotwords", "language", "manual_turn_detection", "silence_duration_ms", "vad_threshold" }));
    EXPECT_EQ(j["enabled"], true);
    EXPECT_EQ(j["language"], "auto");
    EXPECT_EQ(j["hotwords"], json::array());
    EXPECT_DOUBLE_EQ(j["vad_threshold"].get<double>(), 0.3);
    EXPECT_EQ(j["silence_duration_ms"], 350);
    EXPECT_EQ(j["manual_turn_detection"], false);
}

TEST(EmbeddedDefaults, DashScopeInference)
{
    auto j = load("asr_dashscope.json");
    ASSERT_TRUE(j.is_object());
    // Counted before the lookups below, because operator[] on a non-const json inserts a missing
    // key as null and would change the size. The seven are exactly the keys read below, so an
    // eighth fails here.
    EXPECT_EQ(j.size(), 7u);
    EXPECT_EQ(j["enabled"], true);
    EXPECT_EQ(j["semantic_punctuation_enabled"], false);
    EXPECT_EQ(j["max_sentence_silence"], 300);
    EXPECT_EQ(j["multi_threshold_mode_enabled"], true);
    EXPECT_DOUBLE_EQ(j["speech_noise_threshold"].get<double>(), -0.2);
    EXPECT_EQ(j["context_enabled"], true);
    EXPECT_EQ(j["context_max_sentences"], 5);
    for (const char* absent : { "api_key", "base_url", "workspace_id", "model", "region", "heartbeat" })
        EXPECT_FALSE(j.contains(absent)) << absent;
}

TEST(EmbeddedDefaults, Azure)
{
    auto j = load("asr_azure.json");
    ASSERT_TRUE(j.is_object());
    EXPECT_EQ(j["enabled"], true);
    EXPECT_EQ(j["api_key"], "");
    EXPECT_EQ(j["region"], "southeastasia");
    EXPECT_EQ(j["endpoint"], "");
    // Arrays compare element by element, so a reordered list fails as well as a changed one.
    EXPECT_EQ(j["languages"], (json { "zh-CN", "en-US", "ja-JP", "ko-KR", "th-TH", "ru-RU", "id-ID", "vi-VN", "de-DE", "fr-FR", "ar-SA", "ms-MY" }));
}

TEST(EmbeddedDefaults, Translator)
{
    auto j = load("translator.json");
    // The whole object is compared, so an added key fails too. Nested pairs that begin with a
    // string become objects: the inner braces give {"disabled": true}.
    EXPECT_EQ(j, (json { { "provider", "dashscope" }, { "deepl", { { "disabled", true } } } }));
}

TEST(EmbeddedDefaults, ServiceAddresses)
{
    auto j = load("billing.json");
    ASSERT_TRUE(j.is_object());
    EXPECT_EQ(j.size(), 2u);
    for (const char* key : { "server_base_url", "server_backup_url" }) {
        // A missing key is inserted as null by operator[] and fails here, before
        // get<std::string>() could throw on it.
        ASSERT_TRUE(j[key].is_string()) << key;
        auto url = j[key].get<std::string>();
        EXPECT_TRUE(url.starts_with("https://")) << url;
        EXPECT_FALSE(url.ends_with("/")) << url;
    }
}

TEST(EmbeddedDefaults, SpeechSynthesisVoices)
{
    auto j = load("tts_qwen_audio.json");
    ASSERT_TRUE(j.is_object());
    EXPECT_EQ(j["enabled"], false);
    EXPECT_EQ(j["model"], "qwen-audio-3.0-tts-flash");
    EXPECT_EQ(j["format"], "pcm");
    EXPECT_EQ(j["sample_rate"], 24000);
    for (const char* absent : { "region", "workspace_id", "api_key", "base_url", "rate" })
        EXPECT_FALSE(j.contains(absent)) << absent;

    const std::vector<std::string> labels { "粤语", "泰语", "英语", "日语", "韩语", "俄语", "法语", "德语", "葡萄牙语",
        "印尼语", "越南语", "西班牙语", "意大利语", "马来语", "菲律宾语", "阿拉伯语" };
    // A voice id: the model, a tag, and 32 lower-case hexadecimal digits.
    const RE2 voiceID(R"(qwen-audio-3\.0-tts-flash-[a-z]+-[0-9a-f]{32})");
    // An ASSERT inside a lambda leaves only the lambda, so a voice that isn't a string is reported
    // under its path and the remaining checks go on. FullMatch needs the whole id to fit, so extra
    // characters at either end fail.
    auto checkVoice = [&](const json& v, const std::string& where) {
        ASSERT_TRUE(v.is_string()) << where;
        EXPECT_TRUE(RE2::FullMatch(v.get<std::string>(), voiceID)) << where << ": " << v;
    };
    auto checkSet = [&](const json& set, const std::string& where) {
        checkVoice(set["voice_male"], where + ".voice_male");
        checkVoice(set["voice_female"], where + ".voice_female");
        const json& table = set["language_voices"];
        ASSERT_TRUE(table.is_object()) << where;
        // The same size plus every label found below means the table holds these sixteen languages
        // and no other.
        EXPECT_EQ(table.size(), labels.size()) << where;
        for (const auto& l : labels) {
            // Must come before the lookups: the table is const, so operator[] can't insert a
            // missing key and has no defined result for one.
            ASSERT_TRUE(table.contains(l)) << where << " lacks " << l;
            checkVoice(table[l]["male"], where + "." + l + ".male");
            checkVoice(table[l]["female"], where + "." + l + ".female");
            EXPECT_NE(table[l]["male"], table[l]["female"]) << where << " " << l;
        }
        EXPECT_FALSE(table.contains("中文")) << "中文 speaks with the default voices";
    };
    checkSet(j, "top");
    ASSERT_TRUE(j["region_voices"].is_object());
    EXPECT_EQ(keysOf(j["region_voices"]), std::vector<std::string> { "beijing" });
    checkSet(j["region_voices"]["beijing"], "beijing");
    // The region's own voices must differ from the international ones, or the
    // region switch would be untestable.
    EXPECT_NE(j["region_voices"]["beijing"]["language_voices"]["英语"]["male"], j["language_voices"]["英语"]["male"]);
}

} // namespace
