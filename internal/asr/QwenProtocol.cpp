/*
 * Builds the client messages of the Qwen realtime session and decodes the service's events. A
 * session update carries language, corpus text and turn detection; append frames then carry the
 * audio, and commit and finish are short fixed messages. Each builder takes an event id, which
 * qwenEventID makes from a time and a sequence number supplied by the caller, as nothing here
 * keeps state. pcmRMS stands apart and measures the loudness of a chunk.
 */
#include "internal/asr/QwenProtocol.h"

#include <cmath>
#include <map>

#include <nlohmann/json.hpp>

#include "internal/asr/AliasTable.h"
#include "internal/asr/JsonFields.h"
#include "internal/core/Base64.h"
#include "internal/core/Format.h"
#include "internal/core/Strings.h"
#include "internal/core/Utf8.h"

namespace asr {

namespace jf = json_fields;

std::string MapToQwenASRLanguage(std::string_view text)
{
    // Each row is a result code followed by its aliases. The empty code for automatic detection
    // matters later: buildQwenSessionUpdate leaves the language member out when it is empty.
    static const AliasTable table = aliasTable({
        { "", { "auto", "自动" } },
        { "zh", { "中文", "汉语", "中", "chinese" } },
        { "yue", { "yue", "粤语", "广东话", "cantonese" } },
        { "en", { "en", "英", "英语", "english", "en-us", "en-gb" } },
        { "ja", { "ja", "日", "日语", "japanese", "ja-jp" } },
        { "ko", { "ko", "kor", "韩", "韩语", "korean", "ko-kr" } },
        { "th", { "th", "泰", "泰语", "thai", "th-th" } },
        { "ru", { "ru", "俄语", "russian", "ru-ru" } },
        { "id", { "id", "印尼语", "indonesian", "id-id" } },
        { "vi", { "vi", "越南", "越南语", "vietnamese", "vi-vn" } },
        { "de", { "de", "德语", "german", "de-de" } },
        { "fr", { "fr", "法语", "french", "fr-fr" } },
        { "ar", { "ar", "阿拉伯", "阿拉伯语", "arabic", "ar-sa" } },
        { "ms", { "ms", "马来", "马来语", "malay", "ms-my" } },
    });
    return lookupLanguageAlias(table, text, "zh");
}

std::string buildQwenCorpusText(std::string_view scene, std::span<const std::string> hotwords)
{
    std::string out;
    std::vector<std::string> words;
    // Blank entries are dropped before joining, so no separator stands alone: " a ", "" and "b"
    // give "a、b".
    for (const auto& w : hotwords) {
        auto t = core::trimSpace(w);
        if (!t.empty())
            words.emplace_back(t);
    }
    if (!words.empty())
        out = "本场会议的专有名词：" + core::join(words, "、") + "。";
    auto s = core::trimSpace(scene);
    if (!s.empty())
        out += "会议场景：" + std::string(s) + "。";
    // Counted in characters over the whole text with its labels. The scene comes last and so is
    // cut before the hot words.
    if (core::utf8::runeCount(out) > 4000)
        out = std::string(core::utf8::firstRunes(out, 4000));
    return out;
}

// Ids made within the same millisecond differ only by seq, so the caller has to advance it for
// each message: 1000 and 7 give "evt_1000_7".
std::string qwenEventID(std::int64_t unixMS, std::uint64_t seq) { return core::sprintf("evt_%d_%d", unixMS, seq); }

std::string buildQwenSessionUpdate(std::string_view eventID, const QwenSessionParams& p)
{
    using J = nlohmann::ordered_json;
    // Starts as an object so that, with neither language nor corpus, {} is written and not null.
    J transcription = J::object();
    if (!p.language.empty())
        transcription["language"] = p.language;
    if (!p.corpus.empty())
        transcription["corpus"] = J { { "text", p.corpus } };
    // In manual mode the member is still written, as null, and the threshold and silence values
    // are not used. Otherwise the service detects the turns with these two values.
    J turn = nullptr;
    if (!p.manualTurnDetection)
        turn = J { { "type", "server_vad" }, { "threshold", p.vadThreshold }, { "silence_duration_ms", p.silenceDurationMS } };
    J session;
    session["modalities"] = J::array({ "text" });
    session["input_audio_format"] = p.format;
    session["sample_rate"] = p.sampleRate;
    session["input_audio_transcription"] = std::move(transcription);
    session["turn_detection"] = std::move(turn);
    J msg;
    msg["event_id"] = eventID;
    msg["type"] = "session.update";
    msg["session"] = std::move(session);
    // Recognised text may hold anything; a malformed byte must not throw.
    return msg.dump(-1, ' ', false, J::error_handler_t::replace);
}

void base64Append(std::string& out, std::span<const std::uint8_t> bytes) { core::base64Append(out, bytes); }

std::string base64Encode(std::span<const std::uint8_t> bytes)
{
    std::string out;
    base64Append(out, bytes);
    return out;
}

namespace {
// Event ids and fixed types need no escaping; only these frames are built by hand.
std::string simpleMessage(std::string_view type, std::string_view eventID)
{
    std::string s;
    s.reserve(64);
    s += R"({"type":")";
    s += type;
    s += R"(","event_id":")";
    s += eventID;
    s += "\"}";
    return s;
}
}

std::string buildQwenAppend(std::string_view eventID, std::span<const std::uint8_t> pcm)
{
    std::string s;
    // Base64 turns each started group of 3 bytes into 4 characters: 3200 bytes make 1067 groups
    // and 4268 characters. The 80 covers the 61 characters of fixed text, so the string does not
    // have to grow while the audio is appended.
    s.reserve(80 + eventID.size() + 4 * ((pcm.size() + 2) / 3));
    s += R"({"type":"input_audio_buffer.append","event_id":")";
    s += eventID;
    s += R"(","audio":")";
    // Encodes straight into the message, which saves a temporary copy of the audio text. The
    // base64 alphabet holds no character that JSON would have to escape.
    base64Append(s, pcm);
    s += "\"}";
    return s;
}

std::string buildQwenCommit(std::string_view eventID) { return simpleMessage("input_audio_buffer.commit", eventID); }
std::string buildQwenFinish(std::string_view eventID) { return simpleMessage("session.finish", eventID); }

// Reads every known member whatever the type says, so an event of an unknown type is still
// returned and the caller decides by e.type. Members an event lacks keep their defaults; a wrong
// type fails the whole event.
core::Result<QwenWSEvent> parseQwenEvent(std::string_view text)
{
    auto j = TRY(jf::parseObject(text));
    QwenWSEvent e;
    TRY(jf::read(j, "event_id", e.eventID));
    TRY(jf::read(j, "type", e.type));
    TRY(jf::read(j, "item_id", e.itemID));
    TRY(jf::read(j, "language", e.language));
    TRY(jf::read(j, "emotion", e.emotion));
    TRY(jf::read(j, "text", e.text));
    TRY(jf::read(j, "stash", e.stash));
    TRY(jf::read(j, "transcript", e.transcript));
    std::int64_t v = 0;
    // The presence check is needed because read leaves v alone for a missing or null member.
    // Without it the time would be recorded as 0, and a missing audio_end_ms would take over the
    // start value still held in v.
    if (auto it = j.find("audio_start_ms"); it != j.end() && !it->is_null()) {
        TRY(jf::read(j, "audio_start_ms", v));
        e.audioStartMS = v;
    }
    if (auto it = j.find("audio_end_ms"); it != j.end() && !it->is_null()) {
        TRY(jf::read(j, "audio_end_ms", v));
        e.audioEndMS = v;
    }
    // A null error means there is none; anything else must be an object. Its event_id is kept in
    // the error record, apart from that of the event itself.
    if (auto it = j.find("error"); it != j.end() && !it->is_null()) {
        if (!it->is_object())
            return core::fail(core::sprintf("json: cannot unmarshal %s into field error", it->type_name()));
        QwenWSError err;
        TRY(jf::read(*it, "type", err.type));
        TRY(jf::read(*it, "code", err.code));
        TRY(jf::read(*it, "message", err.message));
        TRY(jf::read(*it, "param", err.param));
        TRY(jf::read(*it, "event_id", err.eventID));
        e.error = std::move(err);
    }
    return e;
}

double pcmRMS(std::span<const std::uint8_t> pcm)
{
    // Two bytes make a sample, so an odd last byte is ignored, and a chunk of 0 or 1 bytes returns
    // 0 instead of dividing by zero.
    std::size_t n = pcm.size() / 2;
    if (n == 0)
        return 0;
    double sum = 0;
    for (std::size_t i = 0; i < n; ++i) {
        // The low byte comes first, and the cast to a signed type restores the sign: FF FF gives
        // -1, and 00 40 gives 16384.
        auto s = static_cast<std::int16_t>(static_cast<std::uint16_t>(pcm[2 * i] | (pcm[2 * i + 1] << 8)));
        // Scales to -1 up to just below 1, so the result lies between 0 and 1; a chunk of constant
        // 16384 gives 0.5.
        double x = s / 32768.0;
        sum += x * x;
    }
    return std::sqrt(sum / static_cast<double>(n));
}

} // namespace asr
