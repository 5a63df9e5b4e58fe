/*
 * Counts a script's texts per language, relabels a column wrongly taken for English, and compares
 * a script with the lines of its file. ApplyExpectedLangs lets looksEnglish judge the 英语 texts and
 * leaves the relabelling to renameLang, which builds a new script. VerifyAgainstOriginal reads the
 * lines, and verifyAgainstLines searches them for each text once compact has stripped both sides.
 * Inputs are never changed, and an absent script gives an empty result.
 */
#include "internal/speechscript/LangCheck.h"

#include <algorithm>
#include <array>

#include <unicode/uchar.h>

#include "internal/core/Strings.h"
#include "internal/core/Utf8.h"
#include "internal/speechscript/Analyze.h"
#include "internal/speechscript/BlockLimit.h"
#include "internal/speechscript/ScriptRules.h"
#include "internal/speechscript/ScriptTables.h"

namespace speechscript {

namespace {

constexpr std::array<std::string_view, 21> englishWords { "the", "and", "of", "to", "is", "are", "we", "you", "our",
    "for", "with", "this", "that", "it", "will", "be", "have", "has", "your", "thank", "welcome" };

bool invisible(char32_t r)
{
    return r == 0x00AD || r == 0x200B || r == 0x200C || r == 0x200D || r == 0x2060 || r == 0xFEFF;
}

std::string compact(std::string_view text)
{
    std::string out;
    for (std::size_t i = 0; i < text.size();) {
        std::size_t w = 0;
        char32_t r = core::utf8::decode(text.substr(i), w);
        // Copies the original bytes of each kept character, so both sides of a comparison keep
        // their own spelling and lose only spaces and invisible characters.
        if (!core::isSpace(r) && !invisible(r))
            out.append(text.substr(i, w));
        i += w;
    }
    return out;
}

} // namespace

std::map<std::string, int> LangCounts(const Script* script)
{
    std::map<std::string, int> out;
    if (!script)
        return out;
    for (const auto& lang : script->Langs) {
        int n = 0;
        for (const auto& u : script->Units) {
            auto it = u.Text.find(lang);
            n += it != u.Text.end() && !core::trimSpace(it->second).empty();
        }
        // Set even when n is 0, so each script language has an entry.
        out[lang] = n;
    }
    return out;
}

bool looksEnglish(const std::vector<std::string>& texts)
{
    long words = 0, english = 0;
    for (const auto& t : texts) {
        std::string word;
        // Ends the current word, if there is one. Any character that is not a letter calls it, so
        // "we're" counts as two words, "we" and "re", of which one is common.
        auto flush = [&] {
            if (word.empty())
                return;
            ++words;
            english += std::find(englishWords.begin(), englishWords.end(), word) != englishWords.end();
            word.clear();
        };
        for (char32_t r : core::utf8::runes(t)) {
            if (u_isalpha(static_cast<UChar32>(r)))
                core::utf8::append(word, static_cast<char32_t>(u_tolower(static_cast<UChar32>(r))));
            else
                flush();
        }
        flush();
    }
    // Under 20 words there is too little to judge, so the text passes as English. Above that, 100
    // words need 5 common ones: 5 * 20 reaches 100, 4 * 20 does not.
    return words < 20 || english * 20 >= words;
}

// `to` must not be in the script yet, or two texts of a unit would fall on one key and one would
// be lost; ApplyExpectedLangs checks Langs for this first.
Script renameLang(const Script& script, std::string_view from, std::string_view to)
{
    Script out;
    out.Path = script.Path;
    out.Title = script.Title;
    out.Sections = script.Sections;
    out.ByParagraph = script.ByParagraph;
    auto renamed = [&](const std::vector<std::string>& list) {
        std::vector<std::string> r;
        for (const auto& l : list)
            r.push_back(l == from ? std::string(to) : l);
        return r;
    };
    out.Langs = renamed(script.Langs);
    out.Spoken = renamed(script.Spoken);
    for (const auto& u : script.Units) {
        Unit n { .Section = u.Section, .Row = u.Row, .Part = u.Part, .Text = {} };
        for (const auto& [lang, text] : u.Text)
            n.Text[lang == from ? std::string(to) : lang] = text;
        out.Units.push_back(std::move(n));
    }
    return out;
}

std::optional<Script> ApplyExpectedLangs(const Script* script, const std::vector<std::string>& expected)
{
    if (!script)
        return std::nullopt;
    bool englishExpected = false;
    std::vector<std::string> latin;
    for (const auto& l : expected) {
        if (l == "英语")
            englishExpected = true;
        else if (isLatinScriptLang(l) && std::find(latin.begin(), latin.end(), l) == latin.end())
            latin.push_back(l);
    }
    auto has = [&](std::string_view l) { return std::find(script->Langs.begin(), script->Langs.end(), l) != script->Langs.end(); };
    // Relabels only with a single candidate: two different expected Latin-script languages, or one
    // the script already has, leave the script as it is.
    if (englishExpected || latin.size() != 1 || has(latin[0]) || !has("英语"))
        return *script;
    std::vector<std::string> texts;
    for (const auto& u : script->Units) {
        auto it = u.Text.find("英语");
        texts.push_back(it == u.Text.end() ? std::string() : it->second);
    }
    if (looksEnglish(texts))
        return *script;
    return renameLang(*script, "英语", latin[0]);
}

// Lines are joined without separators, so a text spread over several lines is still found. The
// maps per language find one whose lines alternate with translations: after A1, B1, A2 the whole
// holds "A1B1A2", but the map entry for A holds "A1A2". A stopped call returns an empty list,
// which looks like a full match, so callers must check `stop` themselves.
std::vector<TextMismatch> verifyAgainstLines(
    const Script& script, const std::vector<AnalyzeLine>& lines, const std::stop_token& stop)
{
    std::string raw, cleaned;
    std::map<std::string, std::string> rawByLang, cleanedByLang;
    for (const auto& l : lines) {
        if (stop.stop_requested())
            return {};
        std::string r = compact(l.Text), c = compact(cleanAnalyzedText(l.Text));
        std::string lang = detectLang({ l.Text });
        raw += r;
        cleaned += c;
        rawByLang[lang] += r;
        cleanedByLang[lang] += c;
    }
    auto in = [](const std::map<std::string, std::string>& m, const std::string& lang, const std::string& needle) {
        auto it = m.find(lang);
        return it != m.end() && it->second.find(needle) != std::string::npos;
    };
    std::vector<TextMismatch> out;
    for (std::size_t i = 0; i < script.Units.size(); ++i) {
        if (stop.stop_requested())
            return {};
        const auto& u = script.Units[i];
        for (const auto& lang : script.Langs) {
            auto it = u.Text.find(lang);
            if (it == u.Text.end())
                continue;
            std::string c = compact(it->second);
            if (c.empty())
                continue;
            // The entry is chosen by detectLang, as for the lines, and not by the column's label,
            // which renameLang may have changed.
            std::string textLang = detectLang({ it->second });
            if (raw.find(c) != std::string::npos || cleaned.find(c) != std::string::npos || in(rawByLang, textLang, c)
                || in(cleanedByLang, textLang, c))
                continue;
            out.push_back({ static_cast<std::int64_t>(i), lang, it->second });
        }
    }
    return out;
}

core::Result<std::vector<TextMismatch>> VerifyAgainstOriginal(const Script* script, const std::string& path, std::stop_token stop)
{
    if (!script)
        return std::vector<TextMismatch> {};
    auto lines = TRY(DocxLines(path, stop));
    auto mismatches = verifyAgainstLines(*script, lines, stop);
    // Turns a stop during the comparison into an error, so its empty list is not taken for a
    // match.
    TRY(stillWanted(stop));
    return mismatches;
}

} // namespace speechscript
