#pragma once

#include <string>
#include <string_view>

// What the operator reads on the status line is words, in Chinese, that say
// what to do. A technical reason (a library's, a helper's, the system's)
// belongs in the diagnostics log: the line keeps the words before it.
namespace ui {

// Whether `text` reads as the operator's words: no control characters, and
// no English word outside names. Names are what is quoted (「…」, “…”, "…"),
// a token that holds a digit or one of . / \ _ - @ = (files, paths, models),
// a word in capitals (ASR, API, CRC) or a capitalised word (Qwen, Azure).
bool statusTextReadable(std::string_view text);

// The words of `text` as the line shows them: valid UTF-8, each control
// character a space, and from the first English word on (back to the clause
// it begins: after " - ", "：", "（", "，" …) cut and replaced by a note that
// the reason is in the log. What was cut goes to `cut` (empty when nothing).
std::string readableStatusText(std::string_view text, std::string* cut = nullptr);

// What replaces a reason that was cut.
inline constexpr std::string_view statusReasonInLog = "（原因已写入诊断日志）";

} // namespace ui
