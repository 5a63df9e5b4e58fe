#pragma once

#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// Language labels and the comparisons between the many ways a language is
// named (Chinese label, English name, short code, locale). Everything here is
// a pure function, safe from any thread.
namespace translate {

// The language code (zh, yue, en, ... tl) of a label, English name, code or
// locale form; any other two-byte text passes through lower-cased, a
// five-byte locale with a hyphen gives its first two bytes, and anything
// else gives "" (not recognised).
std::string NormalizeLanguage(std::string_view text);

// The 21 target-language labels in display order; a fresh copy.
std::vector<std::string> supportedTargetLanguages();

// The 15 labels the speaker's language can have, in drop-down order.
std::vector<std::string> supportedSourceLanguages();

// The entry of `labels` that names the same language as `name` (when two
// entries share a code, the later one); else the first entry equal to the
// trimmed name; else "".
std::string canonicalLanguageLabel(std::string_view name, std::span<const std::string> labels);

// Whether a and b name the same language. Two texts without a key are not
// the same language.
bool sameLanguage(std::string_view a, std::string_view b);

// The key of every per-language map: the language code, or for a name
// outside the table the trimmed lower-cased text, so it still has a stable key.
std::string normalizedLangKey(std::string_view text);

// The upper-case tag that marks a language's line in joined results: the
// code (ZH, YUE), else the trimmed text, else "TEXT".
std::string displayLanguageTag(std::string_view text);

// The committed and the live source text with Chinese and Japanese script
// removed, together with the punctuation that directly follows it, without
// leaving a leading or doubled space. The live text continues the committed
// one, so state carries over from the first into the second.
std::pair<std::string, std::string> stripHanFromSourceDisplay(std::string_view committed, std::string_view live);

} // namespace translate
