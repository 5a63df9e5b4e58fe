#pragma once

#include <string>
#include <string_view>

// Doubled marks in subtitles: models and joins repeat end marks ("。。",
// "?？"), which look broken on a projected line.
namespace ui {

// Whether the text holds Han, kana or Hangul, or any mark of a punctuation
// class; only such texts are worth collapsing.
bool needsPunctuationCollapse(std::string_view text);

// The trimmed text with every mark dropped whose class equals that of the
// character just before it; a character outside the classes (a space too)
// ends a run.
std::string collapseRepeatedPunctuation(std::string_view text);

} // namespace ui
