/*
 * Checks the functions that build and read the inference protocol's JSON messages, without an
 * engine or a connection. The parameters and the context input are built separately and then
 * joined into a run-task, which shares its task ID with the closing finish-task. Incoming text
 * goes the other way, through the event parser. Expected values are compared as parsed JSON, so
 * key order does not matter but an extra key does.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "internal/asr/InferenceProtocol.h"
#include "tests/asr/EngineTestUtil.h"

namespace {

using namespace asr;
using nlohmann::json;
using engine_test::repeat;

// Each call returns a fresh configuration, so a case can change one field without affecting the
// next.
DashScopeInferenceConfig defaults()
{
    DashScopeInferenceFileConfig f;
    f.enabled = true;
    f.maxSentenceSilence = 300;
    f.multiThresholdModeEnabled = true;
    f.speechNoiseThreshold = -0.2;
    return f.Runtime();
}

TEST(InferenceProtocol, DefaultParameters)
{
    auto p = buildParameters(defaults(), "中文");
    EXPECT_EQ(json(p), json::parse(R"({"format":"pcm","sample_rate":16000,"heartbeat":true,"multi_threshold_mode_enabled":true,
        "max_sentence_silence":300,"speech_noise_threshold":-0.2,"language_hints":["zh"]})"));
}

TEST(InferenceProtocol, ParameterCases)
{
    auto c = defaults();
    c.semanticPunctuation = true;
    auto p = json(buildParameters(c, "中文"));
    EXPECT_TRUE(p["semantic_punctuation_enabled"].get<bool>());
    // Semantic punctuation wins over the silence-based settings, which are still set in this
    // configuration.
    EXPECT_FALSE(p.contains("multi_threshold_mode_enabled"));
    EXPECT_FALSE(p.contains("max_sentence_silence"));

    struct Silence {
        int in;
        int want; // 0: key missing
    } silences[] = { { 0, 0 }, { 150, 200 }, { 9000, 6000 }, { 800, 800 } };
    for (auto s : silences) {
        auto c2 = defaults();
        c2.maxSentenceSilenceMS = s.in;
        auto p2 = json(buildParameters(c2, ""));
        if (s.want == 0)
            EXPECT_FALSE(p2.contains("max_sentence_silence")) << s.in;
        else
            EXPECT_EQ(p2["max_sentence_silence"], s.want) << s.in;
    }

    auto c3 = defaults();
    c3.speechNoiseThreshold = 1.5;
    EXPECT_EQ(json(buildParameters(c3, ""))["speech_noise_threshold"], 1.0);
    c3.speechNoiseThreshold.reset();
    EXPECT_FALSE(json(buildParameters(c3, "")).contains("speech_noise_threshold"));
    // A disabled mode is expressed by leaving the key out, not by sending false.
    c3.multiThresholdMode = false;
    EXPECT_FALSE(json(buildParameters(c3, "")).contains("multi_threshold_mode_enabled"));

    EXPECT_EQ(json(buildParameters(defaults(), "粤语"))["language_hints"], json::array({ "zh" }));
    // The lookup goes by the Chinese language name. A code, an English name, an unsupported
    // language or an empty text gives no hint.
    for (auto l : { "缅甸语", "en", "English", "" })
        EXPECT_FALSE(json(buildParameters(defaults(), l)).contains("language_hints")) << l;
    EXPECT_EQ(inferenceLanguageCode(" 阿拉伯语 "), "ar");

    auto c4 = defaults();
    c4.vocabulary = { { "Tolvar", 4 } };
    EXPECT_EQ(json(buildParameters(c4, ""))["vocabulary"], json::parse(R"({"Tolvar":4})"));
    EXPECT_FALSE(json(buildParameters(defaults(), "")).contains("vocabulary"));
}

// Two limits apply: at most seven words for pure ASCII text, at most 15 characters as soon as
// another character occurs. Characters are counted, not UTF-8 bytes, of which 字 takes three.
TEST(InferenceProtocol, VocabularyText)
{
    EXPECT_TRUE(validVocabularyText("Machine Learning"));
    EXPECT_TRUE(validVocabularyText("one two three four five six seven"));
    EXPECT_FALSE(validVocabularyText("one two three four five six seven eight"));
    EXPECT_TRUE(validVocabularyText(repeat("字", 10)));
    EXPECT_TRUE(validVocabularyText(repeat("字", 15)));
    EXPECT_FALSE(validVocabularyText(repeat("字", 16)));
    // One non-ASCII character makes the character limit apply.
    EXPECT_FALSE(validVocabularyText("é one two three four five six seven"));
}

TEST(InferenceProtocol, ReferenceText)
{
    std::vector<std::string> words = { " ", "Machine Learning", repeat("字", 10), "a b c d e f g h" };
    // The eight-word entry is too long for the vocabulary but stays in the reference text; only
    // the blank one goes.
    EXPECT_EQ(buildReferenceContextText(" 峰会 ", words),
        "热词/专有名词参考：Machine Learning、" + repeat("字", 10) + "、a b c d e f g h。会议场景：峰会。");
    // A long hot-word list pushes the scene out of the 400 characters.
    std::vector<std::string> many(1, repeat("词", 445));
    auto t = buildReferenceContextText("场景", many);
    // The heading takes 10 characters, so 390 of the 445 fit. The text is cut there, without the
    // closing mark or the scene.
    EXPECT_EQ(t, "热词/专有名词参考：" + repeat("词", 400 - 10));
}

TEST(InferenceProtocol, ContextInput)
{
    EXPECT_EQ(json(buildContextInput("", {}, {})), json::object());

    // Checks role and type of each message while collecting the texts, so the cases below can
    // compare plain lists.
    auto texts = [](const json& in) {
        std::vector<std::string> out;
        for (const auto& m : in["context"]) {
            EXPECT_EQ(m["role"], "user");
            EXPECT_EQ(m["content"][0]["type"], "input_text");
            out.push_back(m["content"][0]["text"]);
        }
        return out;
    };

    std::vector<std::string> six = { "s1", "s2", " ", "s3", "s4", "s5", "s6" };
    // The blank is skipped and the five newest sentences stay in their original order, so s1 drops
    // out.
    EXPECT_EQ(texts(json(buildContextInput("", {}, six))), (std::vector<std::string> { "s2", "s3", "s4", "s5", "s6" }));
    // The scene text uses one of the five places, which costs s2 as well.
    EXPECT_EQ(texts(json(buildContextInput("场景", {}, six))), (std::vector<std::string> { "会议场景：场景。", "s3", "s4", "s5", "s6" }));

    // The newest sentence alone is over 400 characters: no sentence at all.
    std::vector<std::string> longLast = { "old", repeat("长", 401) };
    EXPECT_EQ(json(buildContextInput("", {}, longLast)), json::object());

    // Stops at the first sentence that makes the sum exceed 400.
    std::vector<std::string> fill = { "a", repeat("x", 200), repeat("y", 150), repeat("z", 100) };
    // Counting from the newest, 100 + 150 = 250 fits and another 200 would make 450. The search
    // ends there, so "a" is not taken although 251 would still fit.
    EXPECT_EQ(texts(json(buildContextInput("", {}, fill))), (std::vector<std::string> { repeat("y", 150), repeat("z", 100) }));
}

TEST(InferenceProtocol, RunAndFinishTask)
{
    auto run = json::parse(buildRunTask("tid", "fun-asr-realtime", buildParameters(defaults(), "中文"), buildContextInput("", {}, {})));
    EXPECT_EQ(run["header"], json::parse(R"({"action":"run-task","task_id":"tid","streaming":"duplex"})"));
    EXPECT_EQ(run["payload"]["task_group"], "audio");
    EXPECT_EQ(run["payload"]["task"], "asr");
    EXPECT_EQ(run["payload"]["function"], "recognition");
    EXPECT_EQ(run["payload"]["model"], "fun-asr-realtime");
    EXPECT_EQ(run["payload"]["input"], json::object());
    // Carries the same task ID and streaming mode as the run-task, with an empty input object.
    EXPECT_EQ(json::parse(buildFinishTask("tid")),
        json::parse(R"({"header":{"action":"finish-task","task_id":"tid","streaming":"duplex"},"payload":{"input":{}}})"));
}

TEST(InferenceProtocol, ParseEvent)
{
    // The null end_time is part of the case: an open sentence must not make the whole event
    // unreadable.
    auto e = parseInferenceEvent(R"({"header":{"event":"result-generated","task_id":"t"},"payload":{"output":{"sentence":
        {"begin_time":10,"end_time":null,"text":"你好","heartbeat":false,"sentence_end":true,"sentence_id":7}}}})");
    ASSERT_TRUE(e && e->sentence);
    EXPECT_EQ(e->event, "result-generated");
    EXPECT_EQ(e->sentence->text, "你好");
    EXPECT_TRUE(e->sentence->sentenceEnd);
    EXPECT_EQ(e->sentence->sentenceID, 7);

    e = parseInferenceEvent(R"({"header":{"event":"task-failed","error_code":"E1","error_message":"boom"}})");
    ASSERT_TRUE(e);
    // A failure event has no payload, so the sentence stays empty while the error fields are
    // filled.
    EXPECT_FALSE(e->sentence);
    EXPECT_EQ(e->errorCode, "E1");
    // Incomplete JSON gives an empty result instead of an exception.
    EXPECT_FALSE(parseInferenceEvent("{"));
}

TEST(InferenceProtocol, TaskIDs)
{
    auto a = newTaskID(), b = newTaskID();
    EXPECT_EQ(a.size(), 36u);
    EXPECT_NE(a, b);
    // In the 8-4-4-4-12 layout of a UUID, index 14 is the first digit of the third group, which
    // holds the version, here 4 for a random one.
    EXPECT_EQ(a[14], '4');
    EXPECT_EQ(a[8], '-');
}

} // namespace
