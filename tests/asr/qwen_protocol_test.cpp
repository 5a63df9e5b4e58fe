/*
 * Checks the stateless helpers behind the Qwen realtime protocol: they turn settings and audio
 * into JSON messages, and turn server messages back into events. Each test passes literal input
 * and compares the exact output, so no network, clock or shared state is involved. Built messages
 * are mostly parsed before comparison, which makes key order irrelevant except where the raw text
 * is searched.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "internal/asr/QwenProtocol.h"
#include "internal/asr/RecognitionResult.h"

namespace {

using namespace asr;
using nlohmann::json;

TEST(QwenProtocol, LanguageTable)
{
    // An empty result means automatic detection, so no language is sent. Blank input and languages
    // outside the table, such as Italian, fall back to "zh" instead. Case, surrounding spaces and
    // region suffixes must not matter: "EN-GB" gives "en".
    struct Case {
        const char* in;
        const char* want;
    } cases[] = {
        { "auto", "" }, { " 自动 ", "" }, { "粤语", "yue" }, { "Cantonese", "yue" }, { "英语", "en" }, { "EN-GB", "en" },
        { "日", "ja" }, { "kor", "ko" }, { "Thai", "th" }, { "ru-RU", "ru" }, { "印尼语", "id" }, { "越南", "vi" },
        { "German", "de" }, { "fr-fr", "fr" }, { "阿拉伯", "ar" }, { "malay", "ms" }, { "中文", "zh" },
        { "", "zh" }, { "zh", "zh" }, { "zh-cn", "zh" }, { "意大利语", "zh" }, { "Italian", "zh" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(MapToQwenASRLanguage(c.in), c.want) << c.in;
}

TEST(QwenProtocol, CorpusText)
{
    // Words are trimmed and blank ones dropped, but order and duplicates survive: 泰国 appears
    // twice.
    std::vector<std::string> words = { " 泰国 ", "", "  ", "曼谷", "泰国" };
    EXPECT_EQ(buildQwenCorpusText(" 东盟峰会 ", words), "本场会议的专有名词：泰国、曼谷、泰国。会议场景：东盟峰会。");
    EXPECT_EQ(buildQwenCorpusText("", {}), "");
    EXPECT_EQ(buildQwenCorpusText("场景", {}), "会议场景：场景。");

    // The cap is 4000 characters, not bytes, and counts the label. The five-character prefix
    // leaves room for 3995 of the 5000, and the closing full stop is cut off too.
    std::string scene;
    for (int i = 0; i < 5000; ++i)
        scene += "字";
    auto corpus = buildQwenCorpusText(scene, {});
    std::string want = "会议场景：";
    for (int i = 0; i < 4000 - 5; ++i)
        want += "字";
    EXPECT_EQ(corpus, want);
}

TEST(QwenProtocol, EventID)
{
    EXPECT_EQ(qwenEventID(1700000000123, 1), "evt_1700000000123_1");
}

TEST(QwenProtocol, SessionUpdate)
{
    QwenSessionParams p;
    p.language = "yue";
    p.corpus = "会议场景：x。";
    p.vadThreshold = 0.3;
    p.silenceDurationMS = 350;
    auto j = json::parse(buildQwenSessionUpdate("evt_1_1", p));
    EXPECT_EQ(j, json::parse(R"({"event_id":"evt_1_1","type":"session.update","session":{
        "modalities":["text"],"input_audio_format":"pcm","sample_rate":16000,
        "input_audio_transcription":{"language":"yue","corpus":{"text":"会议场景：x。"}},
        "turn_detection":{"type":"server_vad","threshold":0.3,"silence_duration_ms":350}}})"));

    // Empty language and corpus are left out altogether, while manual mode sends an explicit null
    // for turn detection.
    QwenSessionParams bare;
    bare.manualTurnDetection = true;
    j = json::parse(buildQwenSessionUpdate("e", bare));
    EXPECT_EQ(j["session"]["input_audio_transcription"], json::object());
    EXPECT_TRUE(j["session"]["turn_detection"].is_null());
    // Members in the documented order.
    auto text = buildQwenSessionUpdate("e", bare);
    // Parsing sorts the keys, so member order can only be checked on the raw text.
    EXPECT_EQ(text.find("{\"event_id\""), 0u);
}

TEST(QwenProtocol, AppendIsPaddedBase64OfTheBytes)
{
    // Five bytes make one full group of three, "Af8A", and a rest of two, "gH8=", padded with one
    // sign.
    std::vector<std::uint8_t> pcm = { 0x01, 0xFF, 0x00, 0x80, 0x7F };
    auto j = json::parse(buildQwenAppend("evt_9_2", pcm));
    EXPECT_EQ(j["type"], "input_audio_buffer.append");
    EXPECT_EQ(j["event_id"], "evt_9_2");
    EXPECT_EQ(j["audio"], "Af8AgH8=");
    EXPECT_EQ(base64Encode({}), "");
    std::vector<std::uint8_t> chunk(2560, 0x11);
    // 2560 bytes need 854 groups of three, the last one partial, and 854 * 4 = 3416.
    EXPECT_EQ(base64Encode(chunk).size(), 3416u);
    EXPECT_EQ(json::parse(buildQwenCommit("a")), json::parse(R"({"type":"input_audio_buffer.commit","event_id":"a"})"));
    EXPECT_EQ(json::parse(buildQwenFinish("b")), json::parse(R"({"type":"session.finish","event_id":"b"})"));
}

TEST(QwenProtocol, ParseEvents)
{
    auto e = parseQwenEvent(R"({"type":"conversation.item.input_audio_transcription.text","text":"你","stash":"好","language":"zh",
        "emotion":"neutral","audio_start_ms":120,"extra":{"a":1}})");
    ASSERT_TRUE(e);
    EXPECT_EQ(e->type, "conversation.item.input_audio_transcription.text");
    EXPECT_EQ(e->text, "你");
    EXPECT_EQ(e->stash, "好");
    EXPECT_EQ(e->audioStartMS, 120);
    EXPECT_FALSE(e->audioEndMS);
    EXPECT_FALSE(e->error);

    e = parseQwenEvent(R"({"type":"error","error":{"code":"InvalidParameter","message":"bad"}})");
    ASSERT_TRUE(e && e->error);
    EXPECT_EQ(e->error->code, "InvalidParameter");
    EXPECT_EQ(e->error->message, "bad");

    EXPECT_FALSE(parseQwenEvent("not json"));
    EXPECT_FALSE(parseQwenEvent(R"({"type":5})"));
}

TEST(QwenProtocol, RMS)
{
    EXPECT_EQ(pcmRMS({}), 0.0);
    std::vector<std::uint8_t> one = { 0x00 };
    EXPECT_EQ(pcmRMS(one), 0.0);
    // Full-scale negative samples: RMS 1.
    std::vector<std::uint8_t> loud = { 0x00, 0x80, 0x00, 0x80, 0x01 };
    // The fifth byte is half a sample and must not count.
    EXPECT_DOUBLE_EQ(pcmRMS(loud), 1.0);
    // 0x0100 = 256 -> 256/32768.
    std::vector<std::uint8_t> quiet = { 0x00, 0x01 };
    EXPECT_DOUBLE_EQ(pcmRMS(quiet), 256.0 / 32768.0);
}

TEST(QwenProtocol, AbbreviateLogText)
{
    EXPECT_EQ(abbreviateLogText("  a\nb  ", 10), "a\\nb");
    EXPECT_EQ(abbreviateLogText("0123456789", 10), "0123456789");
    // The limit covers the kept characters, not the separator: 5 splits into 2 from the front and
    // 3 from the back.
    EXPECT_EQ(abbreviateLogText("0123456789ab", 5), "01 … 9ab");
    EXPECT_EQ(abbreviateLogText("一二三四五六七", 4), "一二 … 六七");
}

} // namespace
