#pragma once

#include <string>
#include <string_view>

// The recognition engines by id: what the engine select shows, the short
// name on the start/stop caption, the DashScope model and the web service's
// provider id. Pure; any thread.
namespace ui {

inline constexpr std::string_view asrEngineQwen = "qwen";
inline constexpr std::string_view asrEngineAzure = "azure";
inline constexpr std::string_view asrEngineFunASR = "fun_asr";
inline constexpr std::string_view asrEngineQwenAudio3 = "qwen_audio3";
inline constexpr std::string_view asrEngineNone = "none";

inline constexpr std::string_view asrLabelQwen = "Qwen3-ASR";
inline constexpr std::string_view asrLabelAzure = "Azure Speech";
inline constexpr std::string_view asrLabelFunASR = "Fun-ASR（语义断句/上下文）";
inline constexpr std::string_view asrLabelQwenAudio3 = "Qwen-Audio-3.0（语义断句/热词/上下文）";

inline constexpr std::string_view asrModelFunASR = "fun-asr-realtime";
inline constexpr std::string_view asrModelQwenAudio3 = "qwen-audio-3.0-asr-flash-streaming";

// The label of an engine id and back, compared byte for byte; anything
// outside the table gives "".
std::string asrEngineIDToLabel(std::string_view id);
std::string asrEngineLabelToID(std::string_view label);

// "Qwen3ASR", "AzureASR", "FunASR", "QwenAudio3"; "ASR" for any other id.
std::string asrEngineShortLabel(std::string_view id);
// The DashScope model of fun_asr and qwen_audio3; "" otherwise.
std::string asrEngineModel(std::string_view id);
// "qwen_asr", "dashscope_asr_fun", "dashscope_asr"; "" otherwise.
std::string asrProviderForEngine(std::string_view id);
bool isDashScopeInferenceEngine(std::string_view id);

} // namespace ui
