/*
 * Writes the JSON messages that open and close a recognition task and decodes the service's
 * replies. buildContextInput and buildParameters make the two objects that buildRunTask puts into
 * the payload beside the fixed task fields, while the header carries the task id, so the caller
 * has to hold on to the id from newTaskID for buildFinishTask. No state is kept between calls. In
 * the other direction parseInferenceEvent turns one message into a record whose sentence is set
 * only when the payload holds one.
 */
#include "internal/asr/InferenceProtocol.h"

#include <algorithm>
#include <uuid.h>

#include "internal/asr/JsonFields.h"
#include "internal/core/Strings.h"
#include "internal/core/Utf8.h"

namespace asr {

namespace jf = json_fields;
using J = nlohmann::ordered_json;

std::string inferenceLanguageCode(std::string_view label)
{
    // The keys are full Chinese names, matched exactly after trimming, so a code such as "en" is
    // not found and gives an empty string.
    static const std::map<std::string_view, std::string_view> table = {
        { "中文", "zh" }, { "粤语", "zh" }, { "英语", "en" }, { "日语", "ja" }, { "韩语", "ko" }, { "俄语", "ru" }, { "德语", "de" },
        { "法语", "fr" }, { "泰语", "th" }, { "印尼语", "id" }, { "越南语", "vi" }, { "马来语", "ms" }, { "阿拉伯语", "ar" },
    };
    auto it = table.find(core::trimSpace(label));
    return it == table.end() ? std::string() : std::string(it->second);
}

bool validVocabularyText(std::string_view text)
{
    // One byte of 0x80 or above switches the whole text to the character rule: "Qwen会议" counts as
    // 6 characters, not as words. Empty text takes the ASCII rule with 0 words and passes.
    bool ascii = std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    if (!ascii)
        return core::utf8::runeCount(text) <= 15;
    int words = 0;
    bool inWord = false;
    for (char c : text) {
        bool space = c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
        // A word is counted at its first character, so runs of spaces and spaces at either end add
        // nothing.
        if (!space && !inWord)
            ++words;
        inWord = !space;
    }
    return words <= 7;
}

std::vector<std::string> cleanContextTexts(std::span<const std::string> texts)
{
    std::vector<std::string> out;
    for (const auto& t : texts) {
        auto s = core::trimSpace(t);
        if (!s.empty())
            out.emplace_back(s);
    }
    return out;
}

std::string buildReferenceContextText(std::string_view scene, std::span<const std::string> hotwords)
{
    std::string out;
    auto words = std::string(core::trimSpace(core::join(cleanContextTexts(hotwords), "、")));
    if (!words.empty())
        out = "热词/专有名词参考：" + words + "。";
    auto s = core::trimSpace(scene);
    if (!s.empty())
        out += "会议场景：" + std::string(s) + "。";
    // The limit covers both parts with their labels. The hot words stand first, so the scene text
    // is the first to be cut. Counting characters instead of bytes keeps a multi-byte character
    // whole.
    if (core::utf8::runeCount(out) > 400)
        out = std::string(core::utf8::firstRunes(out, 400));
    return out;
}

namespace {
J userMessage(const std::string& text)
{
    // Braces holding only pairs that begin with a string become a JSON object; J::array states the
    // list outright, so the one-element content stays an array.
    return J { { "role", "user" }, { "content", J::array({ J { { "type", "input_text" }, { "text", text } } }) } };
}
}

J buildContextInput(std::string_view scene, std::span<const std::string> hotwords, std::span<const std::string> sentences)
{
    J messages = J::array();
    auto ref = buildReferenceContextText(scene, hotwords);
    // Counts messages, not characters: the reference text takes one of the five places when there
    // is one.
    std::size_t room = 5;
    if (!ref.empty()) {
        messages.push_back(userMessage(ref));
        room = 4;
    }
    auto cleaned = cleanContextTexts(sentences);
    std::size_t sum = 0;
    std::size_t first = cleaned.size(); // index of the oldest chosen sentence
    // Walks from the newest sentence back and stops at the first that would push the sum over 400,
    // so the chosen ones are an unbroken run. With lengths 100, 250, 200 from old to new, the sum
    // goes 200, then 450, and only the newest is kept, although the oldest would still fit. A
    // newest sentence over 400 leaves none.
    for (std::size_t i = cleaned.size(); i > 0 && cleaned.size() - first < room; --i) {
        sum += core::utf8::runeCount(cleaned[i - 1]);
        if (sum > 400)
            break;
        first = i - 1;
    }
    // Going forward from the oldest chosen sentence puts the messages back in spoken order.
    for (std::size_t i = first; i < cleaned.size(); ++i)
        messages.push_back(userMessage(cleaned[i]));
    if (messages.empty())
        return J::object();
    return J { { "context", std::move(messages) } };
}

J buildParameters(const DashScopeInferenceConfig& cfg, std::string_view speakerLanguage)
{
    J p;
    p["format"] = cfg.format;
    p["sample_rate"] = cfg.sampleRate;
    if (cfg.heartbeat)
        p["heartbeat"] = true;
    // The multi-threshold and silence settings are written only without semantic punctuation. A
    // silence of 0 or less is left out; any other is brought into 200 to 6000, so 100 is sent as
    // 200.
    if (cfg.semanticPunctuation) {
        p["semantic_punctuation_enabled"] = true;
    } else {
        if (cfg.multiThresholdMode)
            p["multi_threshold_mode_enabled"] = true;
        if (cfg.maxSentenceSilenceMS > 0)
            p["max_sentence_silence"] = std::clamp(cfg.maxSentenceSilenceMS, 200, 6000);
    }
    // An unset threshold is left out, while an explicit 0.0 is still sent.
    if (cfg.speechNoiseThreshold)
        p["speech_noise_threshold"] = std::clamp(*cfg.speechNoiseThreshold, -1.0, 1.0);
    // A language without a code sends no hint at all instead of an empty one.
    if (auto code = inferenceLanguageCode(speakerLanguage); !code.empty())
        p["language_hints"] = J::array({ code });
    if (!cfg.vocabulary.empty()) {
        J v = J::object();
        for (const auto& [word, weight] : cfg.vocabulary)
            v[word] = weight;
        p["vocabulary"] = std::move(v);
    }
    return p;
}

std::string buildRunTask(std::string_view taskID, std::string_view model, const J& parameters, const J& input)
{
    J payload;
    payload["task_group"] = "audio";
    payload["task"] = "asr";
    payload["function"] = "recognition";
    if (!model.empty())
        payload["model"] = model;
    // A null parameters value drops the member, whereas input is written in any case, as {} when
    // null.
    if (!parameters.is_null())
        payload["parameters"] = parameters;
    payload["input"] = input.is_null() ? J::object() : input;
    J msg;
    msg["header"] = J { { "action", "run-task" }, { "task_id", taskID }, { "streaming", "duplex" } };
    msg["payload"] = std::move(payload);
    // The replace handler puts U+FFFD in place of malformed UTF-8; the default one would throw,
    // and scene, hot words and sentences may hold such bytes.
    return msg.dump(-1, ' ', false, J::error_handler_t::replace);
}

std::string buildFinishTask(std::string_view taskID)
{
    J msg;
    msg["header"] = J { { "action", "finish-task" }, { "task_id", taskID }, { "streaming", "duplex" } };
    msg["payload"] = J { { "input", J::object() } };
    return msg.dump();
}

core::Result<InferenceEvent> parseInferenceEvent(std::string_view text)
{
    auto j = TRY(jf::parseObject(text));
    InferenceEvent e;
    // A missing header is no error: the event fields just stay empty, and the caller has to cope
    // with an empty event name.
    if (auto h = j.find("header"); h != j.end() && h->is_object()) {
        TRY(jf::read(*h, "event", e.event));
        TRY(jf::read(*h, "task_id", e.taskID));
        TRY(jf::read(*h, "error_code", e.errorCode));
        TRY(jf::read(*h, "error_message", e.errorMessage));
    }
    auto payload = j.find("payload");
    // Here and in the next two checks, a missing level or one that is not an object ends the parse
    // successfully, with the sentence unset.
    if (payload == j.end() || !payload->is_object())
        return e;
    auto output = payload->find("output");
    if (output == payload->end() || !output->is_object())
        return e;
    auto s = output->find("sentence");
    if (s == output->end() || !s->is_object())
        return e;
    InferenceSentence sent;
    // A missing or null member keeps its default, so an end_time of null reads as 0. A member of
    // the wrong type fails the whole event.
    TRY(jf::read(*s, "begin_time", sent.beginTime));
    TRY(jf::read(*s, "end_time", sent.endTime));
    TRY(jf::read(*s, "text", sent.text));
    TRY(jf::read(*s, "heartbeat", sent.heartbeat));
    TRY(jf::read(*s, "sentence_end", sent.sentenceEnd));
    TRY(jf::read(*s, "sentence_id", sent.sentenceID));
    e.sentence = std::move(sent);
    return e;
}

std::string newTaskID()
{
    uuid_t u;
    uuid_generate_random(u);
    // 36 characters and the terminating NUL.
    char buf[37];
    uuid_unparse_lower(u, buf);
    return buf;
}

} // namespace asr
