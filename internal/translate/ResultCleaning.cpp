#include "internal/translate/ResultCleaning.h"

#include <algorithm>
#include <array>

#include "internal/core/Strings.h"
#include "internal/core/Unicode.h"
#include "internal/core/Utf8.h"
#include "internal/translate/Languages.h"
#include "internal/translate/SensitiveWords.h"
#include "internal/translate/TextHelpers.h"

namespace translate {

namespace {

constexpr std::array<std::string_view, 37> metaMarkers {
    "请提供需要翻译的", "请提供您需要翻译", "请提供完整的文本", "请提供完整文本", "请将需要翻译的", "请提供原文",
    "请告诉我您需要翻译", "我会根据您的要求", "我会根据你的要求", "我将为您翻译", "我会为您翻译", "我可以帮您翻译",
    "我可以帮你翻译", "我需要您提供", "我需要你提供", "作为一个ai语言模型", "作为ai语言模型", "作为人工智能语言模型",
    "很抱歉，我无法", "抱歉，我无法理解", "没有检测到需要翻译的内容", "没有提供需要翻译的内容", "please provide the text",
    "please provide the complete text", "please provide the full text", "please share the text", "i will translate",
    "i'll translate", "i'd be happy to translate", "i can help you translate", "i can help translate",
    "as an ai language model", "as an ai assistant", "i'm sorry, but i", "i'm unable to translate", "no text was provided",
    "no content to translate",
};

std::string languageCode(std::string_view language) { return core::toLowerSimple(core::trimSpace(NormalizeLanguage(language))); }

std::vector<std::string_view> kindsForCode(std::string_view code)
{
    if (code == "zh" || code == "yue")
        return { "han" };
    if (code == "ja")
        return { "han", "hiragana", "katakana" };
    if (code == "ko")
        return { "hangul" };
    if (code == "th")
        return { "thai" };
    if (code == "ar")
        return { "arabic" };
    if (code == "ru")
        return { "cyrillic" };
    if (code == "hi")
        return { "devanagari" };
    if (code == "my")
        return { "myanmar" };
    if (code == "km")
        return { "khmer" };
    static constexpr std::array<std::string_view, 11> latinCodes { "en", "de", "fr", "es", "pt", "it", "tr", "id", "vi", "ms", "tl" };
    if (std::find(latinCodes.begin(), latinCodes.end(), code) != latinCodes.end())
        return { "latin" };
    return {};
}

bool isChineseCode(std::string_view code) { return code == "zh" || code == "yue"; }

} // namespace

std::string_view scriptKindForRune(char32_t r)
{
    switch (core::scriptOf(r)) {
    case core::Script::Han:
        return "han";
    case core::Script::Hiragana:
        return "hiragana";
    case core::Script::Katakana:
        return "katakana";
    case core::Script::Hangul:
        return "hangul";
    case core::Script::Thai:
        return "thai";
    case core::Script::Arabic:
        return "arabic";
    case core::Script::Cyrillic:
        return "cyrillic";
    case core::Script::Devanagari:
        return "devanagari";
    case core::Script::Myanmar:
        return "myanmar";
    case core::Script::Khmer:
        return "khmer";
    case core::Script::Latin:
        return "latin";
    default:
        return "";
    }
}

std::vector<std::string_view> languageScriptKinds(std::string_view language) { return kindsForCode(languageCode(language)); }

std::vector<std::string_view> sourceLeakScriptKinds(std::string_view language)
{
    std::vector<std::string_view> kinds = languageScriptKinds(language);
    std::erase(kinds, std::string_view("latin"));
    return kinds;
}

std::vector<std::string_view> targetExpectedScriptKinds(std::string_view language)
{
    std::vector<std::string_view> kinds = languageScriptKinds(language);
    if (kinds.empty())
        kinds.push_back("latin");
    return kinds;
}

bool looksLikeMetaResponse(std::string_view text)
{
    std::string lower = core::toLower(text);
    return std::any_of(metaMarkers.begin(), metaMarkers.end(), [&](std::string_view m) { return lower.find(m) != std::string::npos; });
}

bool shouldStripSourceFragments(std::string_view sourceCode, std::string_view targetCode)
{
    if (sourceCode.empty() || targetCode.empty())
        return false;
    return !(isChineseCode(sourceCode) && isChineseCode(targetCode));
}

std::vector<std::string> extractScriptFragments(std::string_view sourceText, std::string_view kind)
{
    std::vector<std::string> fragments;
    std::u32string chars = core::utf8::runes(core::trimSpace(sourceText));
    auto flush = [&](std::size_t from, std::size_t to) {
        if (to - from < 2)
            return;
        std::string f(core::trimSpace(core::utf8::fromRunes(std::u32string_view(chars).substr(from, to - from))));
        if (!f.empty() && std::find(fragments.begin(), fragments.end(), f) == fragments.end())
            fragments.push_back(std::move(f));
    };
    std::size_t runStart = 0;
    bool inRun = false;
    for (std::size_t i = 0; i < chars.size(); ++i) {
        bool match = !kind.empty() && scriptKindForRune(chars[i]) == kind;
        if (match && !inRun) {
            runStart = i;
            inRun = true;
        } else if (!match && inRun) {
            flush(runStart, i);
            inRun = false;
        }
    }
    if (inRun)
        flush(runStart, chars.size());
    return fragments;
}

bool fragmentHasSafeBoundaries(std::string_view text, std::ptrdiff_t start, std::ptrdiff_t end)
{
    const auto size = static_cast<std::ptrdiff_t>(text.size());
    if (start < 0 || end > size || start >= end)
        return false;
    std::size_t w;
    if (start > 0 && core::isLetterOrDigit(core::utf8::decodeLast(text.substr(0, static_cast<std::size_t>(start)), w)))
        return false;
    if (end == size)
        return true;
    return !core::isLetterOrDigit(core::utf8::decode(text.substr(static_cast<std::size_t>(end)), w));
}

std::string replaceStandaloneFragment(std::string_view text, std::string_view fragment)
{
    if (text.empty() || fragment.empty())
        return std::string(text);
    std::string out;
    out.reserve(text.size());
    std::size_t pos = 0;
    for (std::size_t p; (p = text.find(fragment, pos)) != std::string_view::npos;) {
        out.append(text.substr(pos, p - pos));
        auto start = static_cast<std::ptrdiff_t>(p);
        if (fragmentHasSafeBoundaries(text, start, start + static_cast<std::ptrdiff_t>(fragment.size())))
            out.push_back(' ');
        else
            out.append(fragment);
        pos = p + fragment.size();
    }
    out.append(text.substr(pos));
    return out;
}

std::string filterByTargetScriptWhitelist(std::string_view text, std::string_view targetLanguage)
{
    text = core::trimSpace(text);
    if (text.empty())
        return {};
    const std::vector<std::string_view> allowed = targetExpectedScriptKinds(targetLanguage);
    std::string out;
    out.reserve(text.size());
    while (!text.empty()) {
        std::size_t w;
        std::string_view kind = scriptKindForRune(core::utf8::decode(text, w));
        if (kind.empty() || kind == "latin" || std::find(allowed.begin(), allowed.end(), kind) != allowed.end())
            out.append(text.substr(0, w));
        text.remove_prefix(w);
    }
    return std::string(core::trimSpace(out));
}

std::string sanitizeTranslatedOutput(std::string_view sourceLanguage, std::string_view targetLanguage,
    std::string_view sourceText, std::string_view translation)
{
    std::string text = sanitizeTranslationChunk(translation);
    if (text.empty() || looksLikeMetaResponse(text))
        return {};
    const std::string sourceCode(core::trimSpace(NormalizeLanguage(sourceLanguage)));
    const std::string targetCode(core::trimSpace(NormalizeLanguage(targetLanguage)));
    if (sourceCode.empty() || targetCode.empty() || sameLanguage(sourceCode, targetCode))
        return text;
    if (shouldStripSourceFragments(sourceCode, targetCode)) {
        for (std::string_view kind : sourceLeakScriptKinds(sourceCode)) {
            for (const std::string& fragment : extractScriptFragments(sourceText, kind)) {
                if (text.find(fragment) != std::string::npos)
                    text = replaceStandaloneFragment(text, fragment);
            }
        }
    }
    return core::collapseSpaces(filterByTargetScriptWhitelist(text, targetCode));
}

std::string cleanTranslationForDisplay(std::string_view sourceLanguage, std::string_view targetLanguage,
    std::string_view sourceText, std::string_view translation, const std::vector<std::string>& sensitiveWords)
{
    return filterSensitiveTranslation(sanitizeTranslatedOutput(sourceLanguage, targetLanguage, sourceText, translation), sensitiveWords);
}

} // namespace translate
