/*
 * Maps the many spellings of a language to a short code, and builds label lookup, comparison and
 * display tags on that code. NormalizeLanguage is the centre: it repairs the text, looks it up in
 * the alias table and otherwise accepts short code shapes. The functions that call it add their
 * own fallback for text that yields no code. A separate function at the end removes Han and kana
 * text from a source line shown in two parts.
 */
#include "internal/translate/Languages.h"

#include <map>
#include <unordered_map>

#include <unicode/uchar.h>
#include <unicode/uscript.h>

#include "internal/core/Strings.h"
#include "internal/core/Utf8.h"
#include "internal/textfix/Mojibake.h"

namespace translate {

namespace {

struct Alias {
    std::string_view name;
    std::string_view code;
};

// Every accepted spelling, lower case. Only whole texts match: a prefix or
// part of a name is not recognised.
constexpr Alias aliases[] = {
    { "中", "zh" }, { "中文", "zh" }, { "汉语", "zh" }, { "简体中文", "zh" }, { "chinese", "zh" }, { "zh", "zh" }, { "zh-cn", "zh" },
    { "粤语", "yue" }, { "广东话", "yue" }, { "cantonese", "yue" }, { "yue", "yue" }, { "zh-yue", "yue" },
    { "英", "en" }, { "英语", "en" }, { "english", "en" }, { "en", "en" }, { "en-us", "en" }, { "en-gb", "en" },
    { "俄", "ru" }, { "俄语", "ru" }, { "russian", "ru" }, { "ru", "ru" }, { "ru-ru", "ru" },
    { "泰", "th" }, { "泰语", "th" }, { "thai", "th" }, { "th", "th" }, { "th-th", "th" },
    { "韩", "ko" }, { "韩语", "ko" }, { "korean", "ko" }, { "kor", "ko" }, { "ko", "ko" }, { "ko-kr", "ko" },
    { "日", "ja" }, { "日语", "ja" }, { "japanese", "ja" }, { "ja", "ja" }, { "ja-jp", "ja" },
    { "印尼", "id" }, { "印尼语", "id" }, { "印度尼西亚语", "id" }, { "indonesian", "id" }, { "id", "id" }, { "id-id", "id" },
    { "越南", "vi" }, { "越南语", "vi" }, { "vietnamese", "vi" }, { "vi", "vi" }, { "vi-vn", "vi" },
    { "德", "de" }, { "德语", "de" }, { "german", "de" }, { "de", "de" }, { "de-de", "de" },
    { "法", "fr" }, { "法语", "fr" }, { "french", "fr" }, { "fr", "fr" }, { "fr-fr", "fr" },
    { "阿拉伯", "ar" }, { "阿拉伯语", "ar" }, { "arabic", "ar" }, { "ara", "ar" }, { "ar", "ar" }, { "ar-sa", "ar" },
    { "马来", "ms" }, { "马来语", "ms" }, { "马来西亚语", "ms" }, { "malay", "ms" }, { "ms", "ms" }, { "ms-my", "ms" },
    { "西语", "es" }, { "西班牙语", "es" }, { "spanish", "es" }, { "es", "es" }, { "es-es", "es" }, { "es-mx", "es" },
    { "葡语", "pt" }, { "葡萄牙语", "pt" }, { "portuguese", "pt" }, { "pt", "pt" }, { "pt-pt", "pt" }, { "pt-br", "pt" },
    { "意语", "it" }, { "意大利语", "it" }, { "italian", "it" }, { "it", "it" }, { "it-it", "it" },
    { "土耳其语", "tr" }, { "turkish", "tr" }, { "tr", "tr" }, { "tr-tr", "tr" },
    { "印地", "hi" }, { "印地语", "hi" }, { "hindi", "hi" }, { "hi", "hi" }, { "hi-in", "hi" },
    { "缅语", "my" }, { "缅甸语", "my" }, { "burmese", "my" }, { "myanmar", "my" }, { "my", "my" }, { "my-mm", "my" },
    { "高棉语", "km" }, { "柬埔寨语", "km" }, { "khmer", "km" }, { "km", "km" }, { "km-kh", "km" },
    { "他加禄语", "tl" }, { "菲律宾语", "tl" }, { "filipino", "tl" }, { "tagalog", "tl" }, { "fil", "tl" }, { "tl", "tl" }, { "tl-ph", "tl" },
};

// The map is built once, on first use. Its keys are views into string literals, so they stay valid
// for the whole run, and a spelling listed twice would keep its first code.
const std::unordered_map<std::string_view, std::string_view>& aliasMap()
{
    static const auto map = [] {
        std::unordered_map<std::string_view, std::string_view> m;
        for (const auto& a : aliases)
            m.emplace(a.name, a.code);
        return m;
    }();
    return map;
}

// Each label is also a spelling in the alias table, which is how canonicalLanguageLabel finds it
// by code. A new label without an alias would match only by its exact text.
constexpr std::string_view targetLabels[] = {
    "中文", "粤语", "英语", "俄语", "泰语", "韩语", "日语", "印尼语", "越南语", "德语", "法语",
    "阿拉伯语", "马来语", "西班牙语", "葡萄牙语", "意大利语", "土耳其语", "印地语", "缅甸语", "柬埔寨语", "菲律宾语",
};

// A subset of the target labels: Spanish, Portuguese, Italian, Turkish, Hindi and Filipino are
// offered as targets only.
constexpr std::string_view sourceLabels[] = {
    "中文", "粤语", "英语", "俄语", "泰语", "韩语", "日语", "印尼语", "越南语", "德语", "法语",
    "阿拉伯语", "马来语", "缅甸语", "柬埔寨语",
};

std::string lowerTrimmed(std::string_view s) { return core::toLower(core::trimSpace(s)); }

// Simple per-character upper case, as a code or a name is short and never
// needs the context-dependent mappings.
std::string toUpperSimple(std::string_view s)
{
    std::string out;
    for (char32_t r : core::utf8::runes(s))
        core::utf8::append(out, static_cast<char32_t>(u_toupper(static_cast<UChar32>(r))));
    return out;
}

// Bopomofo counts as well, but Hangul does not, so Korean text is kept by the stripping below. A
// failed script lookup answers false, which also keeps the character.
bool isHanOrKana(char32_t r)
{
    UErrorCode status = U_ZERO_ERROR;
    UScriptCode sc = uscript_getScript(static_cast<UChar32>(r), &status);
    if (U_FAILURE(status))
        return false;
    return sc == USCRIPT_HAN || sc == USCRIPT_HIRAGANA || sc == USCRIPT_KATAKANA || sc == USCRIPT_BOPOMOFO;
}

} // namespace

std::string NormalizeLanguage(std::string_view text)
{
    std::string s = lowerTrimmed(textfix::FixMojibake(text));
    // The table comes before the length rules because it holds spellings they would miss, such as
    // "fil" for "tl" or "zh-yue" for "yue".
    if (auto it = aliasMap().find(s); it != aliasMap().end())
        return std::string(it->second);
    // Two bytes are accepted as a code without a check against the table, so "nl" returns "nl". A
    // result that is not empty therefore does not mean the language is one of the supported
    // labels.
    if (s.size() == 2)
        return s;
    // A locale such as nl-be or zh-tw. A first character wider than two bytes
    // would be cut in half; such a text names no language we know.
    if (s.size() == 5 && s.find('-') != std::string::npos)
        return std::string(core::utf8::cutBytes(s, 2).size() == 2 ? s.substr(0, 2) : "");
    return "";
}

std::vector<std::string> supportedTargetLanguages() { return { std::begin(targetLabels), std::end(targetLabels) }; }

std::vector<std::string> supportedSourceLanguages() { return { std::begin(sourceLabels), std::end(sourceLabels) }; }

std::string canonicalLanguageLabel(std::string_view name, std::span<const std::string> labels)
{
    std::string repaired = textfix::FixMojibake(name);
    // Matching by code lets any spelling find its label: "Thai" and "泰语" both give "th", so the
    // label "泰语" is returned.
    if (std::string code = NormalizeLanguage(repaired); !code.empty()) {
        // The later of two labels with the same code wins.
        for (auto it = labels.rbegin(); it != labels.rend(); ++it) {
            if (NormalizeLanguage(*it) == code)
                return *it;
        }
    }
    // Reached when the name has no code or no label shares its code; only an exact, case-sensitive
    // match counts here.
    std::string_view trimmed = core::trimSpace(repaired);
    for (const auto& label : labels) {
        if (label == trimmed)
            return label;
    }
    return "";
}

// Compares normalised keys, so "English" and "en-GB" are the same through "en". Two blank texts
// are not the same language, because an empty key never matches.
bool sameLanguage(std::string_view a, std::string_view b)
{
    std::string key = normalizedLangKey(a);
    return !key.empty() && key == normalizedLangKey(b);
}

std::string normalizedLangKey(std::string_view text)
{
    if (std::string code = lowerTrimmed(NormalizeLanguage(text)); !code.empty())
        return code;
    // An unknown language is its own key, so "Klingon" and " klingon " still compare equal.
    return lowerTrimmed(text);
}

// For example "th-TH" shows as "TH", an unknown "klingon" as "KLINGON" and blank text as "TEXT".
std::string displayLanguageTag(std::string_view text)
{
    if (std::string code = NormalizeLanguage(text); !code.empty())
        return toUpperSimple(code);
    if (std::string_view trimmed = core::trimSpace(text); !trimmed.empty())
        return toUpperSimple(trimmed);
    return "TEXT";
}

// Drops Han, kana and Bopomofo characters along with the punctuation that follows them, and tidies
// the spaces left behind. "Hi 你好，there" becomes "Hi there".
std::pair<std::string, std::string> stripHanFromSourceDisplay(std::string_view committed, std::string_view live)
{
    // Both variables outlive a single call of strip, so a dropped run that ends the committed part
    // still affects the start of the live part.
    bool inCJK = false;
    char32_t last = 0; // 0: nothing written yet
    auto strip = [&](std::string_view text) {
        std::string out;
        for (char32_t r : core::utf8::runes(text)) {
            if (isHanOrKana(r)) {
                inCJK = true;
                continue;
            }
            if (r == U' ' || r == U'\u3000') {
                // The gap a dropped run leaves must not become a leading or
                // doubled space.
                if (inCJK && (last == 0 || last == U' ' || last == U'\u3000' || last == U'\n'))
                    continue;
            } else if (inCJK && u_ispunct(static_cast<UChar32>(r))) {
                // Punctuation goes only while a dropped run is open, so the comma in "Hi, there"
                // stays.
                continue;
            } else {
                // Any other character closes the run. A space that is written does not, so
                // punctuation after it is still dropped.
                inCJK = false;
            }
            core::utf8::append(out, r);
            last = r;
        }
        return out;
    };
    // The committed part must be stripped first, since the live part continues from its state.
    // With "Hi 你好" and " there" the results are "Hi " and "there", which join with a single space.
    std::string a = strip(committed);
    std::string b = strip(live);
    return { std::move(a), std::move(b) };
}

} // namespace translate
