/*
 * Text rules over UTF-8 strings and Chinese language labels: joining lines, closing a sentence,
 * guessing a language from its letters and telling header rows from speech. The header functions
 * build on one another: looksLikeHeader asks headerLang and isNoteHeader, and isNoteHeader asks
 * headerLang first. They search lower-cased cells for the keywords of ScriptTables as substrings.
 * Nothing is kept between calls.
 */
#include "internal/speechscript/ScriptRules.h"

#include <array>
#include <map>

#include "internal/core/Strings.h"
#include "internal/core/Unicode.h"
#include "internal/core/Utf8.h"
#include "internal/speechscript/ScriptTables.h"

namespace speechscript {

namespace {

bool joinsWithoutSpace(std::string_view lang)
{
    return lang == "中文" || lang == "日语" || lang == "粤语";
}

// Wider than sentence marks alone: commas, dashes and closing quotes count too, so WithSentenceEnd
// leaves "你好，" as it is instead of adding a second mark.
bool endsSentence(char32_t r)
{
    switch (r) {
    // Sentence and closing marks.
    case U'。': case U'！': case U'？': case U'!': case U'?': case U'.': case U'…':
    case U'；': case U';': case U'：': case U':': case U'」': case U'』': case U'”':
    case U'’': case U'"': case U'\'': case U')': case U'）': case U'】': case 0x104B:
    // Clause marks.
    case U'，': case U'、': case U',': case U'—': case U'–': case 0x104A:
        return true;
    default:
        return false;
    }
}

bool containsAny(std::string_view text, std::span<const std::string_view> keywords)
{
    for (auto k : keywords) {
        if (text.find(k) != std::string_view::npos)
            return true;
    }
    return false;
}

std::string trimmedLower(std::string_view s)
{
    return core::toLowerSimple(core::trimSpace(s));
}

} // namespace

bool isLatinLetter(char32_t r)
{
    return r <= 0x24F && core::isLetter(r);
}

std::string JoinText(const std::vector<std::string>& lines, std::string_view lang)
{
    return core::join(lines, joinsWithoutSpace(lang) ? "" : " ");
}

// The space goes in even when `text` is empty, just as joining an empty first line would give.
// Callers that want no leading space start from the first line.
void appendJoined(std::string& text, std::string_view line, std::string_view lang)
{
    if (!joinsWithoutSpace(lang))
        text += ' ';
    text += line;
}

std::string WithSentenceEnd(std::string_view text, std::string_view lang)
{
    auto t = core::trimSpace(text);
    // Blank text stays empty instead of turning into a lone mark.
    if (t.empty())
        return {};
    std::size_t w;
    if (endsSentence(core::utf8::decodeLast(t, w)))
        return std::string(t);
    std::string out(t);
    // Chinese, Japanese and Cantonese take "。" and Burmese takes U+104B, while Thai, Lao and Khmer
    // are left without a mark. Other labels, unknown or empty ones included, take a full stop:
    // "Hello" becomes "Hello." for 英语.
    if (joinsWithoutSpace(lang))
        out += "。";
    else if (lang == "缅甸语")
        core::utf8::append(out, 0x104B);
    else if (lang != "泰语" && lang != "老挝语" && lang != "柬埔寨语")
        out += ".";
    return out;
}

std::string detectLang(const std::vector<std::string>& texts, const std::stop_token& stop)
{
    // std::map keeps the labels in byte order, which settles ties.
    std::map<std::string_view, long long> counts;
    long long latin = 0;
    for (const auto& text : texts) {
        // Looked at once per text, not per character, so a long text is finished before a stop is
        // noticed.
        if (stop.stop_requested())
            return {};
        std::string_view s = text;
        while (!s.empty()) {
            std::size_t w;
            char32_t r = core::utf8::decode(s, w);
            s.remove_prefix(w);
            auto script = core::scriptOf(r);
            // Kanji count as Chinese, so kana weigh 3 to let Japanese win in mixed text: "私は学生です"
            // gives 3 for 中文 and 9 for 日语.
            if (script == core::Script::Han)
                counts["中文"] += 1;
            else if (r >= 0x1000 && r <= 0x109F)
                counts["缅甸语"] += 1;
            else if (script == core::Script::Thai)
                counts["泰语"] += 1;
            else if (script == core::Script::Hangul)
                counts["韩语"] += 1;
            else if (script == core::Script::Hiragana || script == core::Script::Katakana)
                counts["日语"] += 3;
            else if (script == core::Script::Khmer)
                counts["柬埔寨语"] += 1;
            else if (script == core::Script::Arabic)
                counts["阿拉伯语"] += 1;
            else if (script == core::Script::Cyrillic)
                counts["俄语"] += 1;
            else if (script == core::Script::Devanagari)
                counts["印地语"] += 1;
            else if (script == core::Script::Lao)
                counts["老挝语"] += 1;
            else if (isLatinLetter(r))
                ++latin;
        }
    }
    std::string_view best;
    long long bestCount = 0;
    // The strict comparison keeps the first of equal counts, so a tie between 中文 and 俄语 goes to
    // 中文.
    for (auto [lang, n] : counts) {
        if (n > bestCount) {
            best = lang;
            bestCount = n;
        }
    }
    // Latin letters must outnumber the best other count ten to one, so foreign names do not decide
    // the language. With 2 Han characters, 20 Latin letters give 英语 and 19 give 中文. French or
    // German text also reads as 英语 here.
    if (latin > 0 && (bestCount == 0 || latin >= 10 * bestCount))
        return "英语";
    return std::string(best);
}

std::string headerLang(std::string_view cell)
{
    auto c = trimmedLower(cell);
    // The limit counts characters, not bytes. It keeps a long sentence that merely mentions a
    // language from passing as a header.
    if (c.empty() || core::utf8::runeCount(c) > 30)
        return {};
    for (const auto& row : headerLangTable()) {
        if (containsAny(c, row.keywords))
            return std::string(row.lang);
    }
    return {};
}

bool isNoteHeader(std::string_view cell)
{
    auto c = trimmedLower(cell);
    // A language name wins over a note word: "Chinese notes" names 中文 and so does not head a note
    // column.
    if (c.empty() || core::utf8::runeCount(c) > 20 || !headerLang(c).empty())
        return false;
    return containsAny(c, noteKeywords());
}

// One overlong cell rules the row out, and otherwise one header keyword is enough. Failing that,
// the cells that are not blank must each name a language or a note column: "French" with "Speaker"
// passes, "French" with "Bonjour" does not, and a row of blanks is no header.
bool looksLikeHeader(const std::vector<std::string>& cells)
{
    for (const auto& cell : cells) {
        if (core::utf8::runeCount(core::trimSpace(cell)) > 50)
            return false;
    }
    for (const auto& cell : cells) {
        if (containsAny(core::toLowerSimple(cell), headerKeywords()))
            return true;
    }
    bool any = false;
    for (const auto& cell : cells) {
        if (core::trimSpace(cell).empty())
            continue;
        any = true;
        if (headerLang(cell).empty() && !isNoteHeader(cell))
            return false;
    }
    return any;
}

} // namespace speechscript
