#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "internal/core/Result.h"

// The messages of the DashScope realtime recognition protocol as the Qwen
// realtime engine writes and reads them.
namespace asr {

// The recognition language code for a language name or code, "" for
// automatic; anything outside the table is Chinese.
std::string MapToQwenASRLanguage(std::string_view text);

// "本场会议的专有名词：a、b。会议场景：scene。", at most 4000 characters.
std::string buildQwenCorpusText(std::string_view scene, std::span<const std::string> hotwords);

// "evt_<unix ms>_<seq>".
std::string qwenEventID(std::int64_t unixMS, std::uint64_t seq);

// What a session.update is built from.
struct QwenSessionParams {
    std::string format = "pcm";
    int sampleRate = 16000;
    std::string language; // left out when empty
    std::string corpus;   // left out when empty
    bool manualTurnDetection = false;
    double vadThreshold = 0;
    int silenceDurationMS = 300;
};

std::string buildQwenSessionUpdate(std::string_view eventID, const QwenSessionParams& p);
// input_audio_buffer.append with the PCM bytes in padded standard Base64.
std::string buildQwenAppend(std::string_view eventID, std::span<const std::uint8_t> pcm);
std::string buildQwenCommit(std::string_view eventID);
std::string buildQwenFinish(std::string_view eventID);

// Standard padded Base64 (RFC 4648).
std::string base64Encode(std::span<const std::uint8_t> bytes);
// Appends the encoding to `out`.
void base64Append(std::string& out, std::span<const std::uint8_t> bytes);

struct QwenWSError {
    std::string type, code, message, param, eventID;
};

// A server event; members not listed are ignored.
struct QwenWSEvent {
    std::string eventID;
    std::string type;
    std::string itemID;
    std::string language;
    std::string emotion;
    std::string text;
    std::string stash;
    std::string transcript;
    std::optional<std::int64_t> audioStartMS;
    std::optional<std::int64_t> audioEndMS;
    std::optional<QwenWSError> error;
};

core::Result<QwenWSEvent> parseQwenEvent(std::string_view text);

// Root mean square of 16-bit little-endian samples scaled to -1..1, over the
// whole samples; 0 when there is no whole sample.
double pcmRMS(std::span<const std::uint8_t> pcm);

} // namespace asr
