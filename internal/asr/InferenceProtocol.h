#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "internal/asr/DashScopeConfig.h"

// The messages of the DashScope inference (duplex task) protocol as the
// inference recognition engine writes and reads them.
namespace asr {

// "zh" for 中文 and 粤语, "en" for 英语 ... ; "" for anything else.
std::string inferenceLanguageCode(std::string_view label);

// A hot word fits the vocabulary: ASCII text of at most 7 words, or any
// other text of at most 15 characters.
bool validVocabularyText(std::string_view text);

// Every text trimmed, empty ones dropped, order kept.
std::vector<std::string> cleanContextTexts(std::span<const std::string> texts);

// "热词/专有名词参考：a、b。会议场景：s。", cut to 400 characters.
std::string buildReferenceContextText(std::string_view scene, std::span<const std::string> hotwords);

// {"context": [messages]} with the reference text and the newest remembered
// sentences that fit (at most 5 messages, at most 400 characters of
// sentences), or {} when there is nothing to say.
nlohmann::ordered_json buildContextInput(std::string_view scene, std::span<const std::string> hotwords, std::span<const std::string> sentences);

// The task parameters of one session for the speaker language.
nlohmann::ordered_json buildParameters(const DashScopeInferenceConfig& cfg, std::string_view speakerLanguage);

std::string buildRunTask(std::string_view taskID, std::string_view model, const nlohmann::ordered_json& parameters, const nlohmann::ordered_json& input);
std::string buildFinishTask(std::string_view taskID);

struct InferenceSentence {
    std::int64_t beginTime = 0;
    std::int64_t endTime = 0;
    std::string text;
    bool heartbeat = false;
    bool sentenceEnd = false;
    std::int64_t sentenceID = 0;
};

struct InferenceEvent {
    std::string event;
    std::string taskID;
    std::string errorCode;
    std::string errorMessage;
    std::optional<InferenceSentence> sentence;
};

core::Result<InferenceEvent> parseInferenceEvent(std::string_view text);

// A new random task id: a version 4 UUID in its 36-character form.
std::string newTaskID();

} // namespace asr
