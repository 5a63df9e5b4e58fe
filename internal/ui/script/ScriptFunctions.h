#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "internal/core/Environment.h"
#include "internal/core/Result.h"
#include "internal/speechscript/Script.h"

// Script mode's functions of files and texts alone, shared by its jobs.
namespace ui {

// The state file: ~/.simulTalk/speech_script.json, relative to the working
// folder when the home folder is unknown.
std::filesystem::path speechScriptStatePath(const core::Environment& env);

// A file's modification time in Unix nanoseconds; nothing when its status
// cannot be read.
std::optional<std::int64_t> fileModTimeOf(const std::string& path);
// The same, 0 when unreadable.
std::int64_t fileModTime(const std::string& path);

// The script of a file read by rules, its long units cut by sentences.
core::Result<speechscript::Script> parseScriptFile(const std::string& path, const std::stop_token& stop = {});

// The writing system of a text as a script language label ("中文", "泰语",
// "缅甸语", "韩语", "日语", "柬埔寨语", "英语"), or "".
std::string textScriptLang(std::string_view text);

// The language keys whose languages are told apart by their own writing.
bool isOwnScriptLang(std::string_view key);

// Why the rules' reading of a file needs the model, or "" when it does not.
std::string scriptNeedsAI(const std::string& path, const speechscript::Script* script,
    const std::vector<std::string>& spoken);

// The rune count of `runes` to show when a `fraction` of it is reached: a
// cut after whole letters and digits, moved on to a nearby space or past a
// nearby mark so a word is not split.
int revealCut(std::u32string_view runes, double fraction);
// How far the reveal of a unit runs ahead of the speaker.
double followLeadFor(std::string_view source);
// `text` as it is to be appended after `previous` in the source text: with a
// space in front where the two scripts need one.
std::string withScriptSourceSpace(std::string_view previous, std::string_view text);

// A running job's figures for a progress bar.
struct SpeechScriptProgress {
    std::string name; // the language of a pre-translation, "ai" for analysis or splitting
    int done = 0;
    int total = 0;
};

} // namespace ui
