#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "internal/asr/QwenRealtimeResult.h"

// The engines are prompted with the meeting's hot words and scene, and
// sometimes read pieces of that prompt back as if spoken. These functions
// remove such echo from a result. Pure; any thread.
namespace asr {

// What the current recognition prompt carries. The meeting selection
// replaces it as a whole (an immutable snapshot); the sessions read it for
// every result.
struct ASREchoContext {
    std::vector<std::string> hotwords;
    std::string scene;
};

// ",", "/", ";", "|", "、", "，", "；" and white space.
bool isEchoSeparator(char32_t r);
// The echo separators and "。", ".", "：", ":", "！", "!", "？", "?", "…".
bool isEchoTrimPunct(char32_t r);

// The text without prompt echo (headings with their term lists, the scene,
// runs of hot words, and for an interim a heading being read back); empty
// when nothing but echo was left. `context` may be null.
std::string stripASRContextEcho(std::string_view text, const ASREchoContext* context, bool interim);

// The text without runs of listed hot words, and whether a run was dropped.
std::pair<std::string, bool> stripHotwordRuns(std::string_view text, const std::vector<std::string>& hotwords, bool interim);

// (keep, cleaned result): the result with its echo removed, or keep false
// when nothing but echo was left (the session drops the result).
std::pair<bool, QwenRealtimeResult> filterQwenResultEcho(const ASREchoContext* context, const QwenRealtimeResult& result);

// The byte offset just after the first "。" or "." at or after `offset`,
// else the text's end.
std::size_t echoSentenceEnd(std::string_view text, std::size_t offset);
// The byte offset just after the last "。", "！", "？", "!", "?" or line break
// before `offset`, else 0.
std::size_t echoClauseStart(std::string_view text, std::size_t offset);

} // namespace asr
