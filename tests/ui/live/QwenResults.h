#pragma once

#include <string>
#include <utility>

#include "internal/asr/QwenRealtimeResult.h"

// Scripted recognition results as the Qwen engine hands them over.
namespace livetest {

inline asr::QwenRealtimeResult interim(std::string text) { return { std::move(text), {}, "zh", "neutral", false, 0 }; }
inline asr::QwenRealtimeResult final(std::string text) { return { std::move(text), {}, "zh", "neutral", true, 0 }; }

} // namespace livetest
