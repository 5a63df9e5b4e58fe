/*
 * Builds the labels shown for script units, collects hot words from their text and joins two
 * scripts into one. A label gets its section part from sectionShortName, while the hot word scan
 * cuts runs of Latin letters and katakana out of the decoded text. Label, and AppendScript for the
 * units it appends, check a unit's section number against the section list before relying on it.
 * Joining works on copies and renumbers the appended sections.
 */
#include "internal/speechscript/Script.h"

#include <algorithm>
#include <set>

#include <re2/re2.h>

#include "internal/core/Strings.h"
#include "internal/core/Unicode.h"
#include "internal/core/Utf8.h"
#include "internal/speechscript/ScriptRules.h"

namespace speechscript {

namespace {

// The directory goes first, so a dot in a folder name is not taken for an extension: "a.b/talk"
// gives "talk".
std::string_view baseNameWithoutExtension(std::string_view path)
{
    auto slash = path.find_last_of("/\\");
    if (slash != std::string_view::npos)
        path.remove_prefix(slash + 1);
    auto dot = path.rfind('.');
    if (dot != std::string_view::npos)
        path = path.substr(0, dot);
    return path;
}

// The range takes in the middle dot U+30FB and the long vowel mark U+30FC, so a name such as "ア・イ"
// stays one run of three.
bool isKatakanaWordRune(char32_t r) { return r >= 0x30A1 && r <= 0x30FC; }

bool isTermEdge(char32_t r)
{
    return r == U'-' || r == U'.' || r == U'·' || r == U'・' || r == U' ';
}

// The end of the Latin run that starts at `i` and the number of its letters.
std::pair<std::size_t, int> latinRun(std::u32string_view s, std::size_t i)
{
    int letters = 0;
    std::size_t j = i;
    while (j < s.size()) {
        char32_t r = s[j];
        if (isLatinLetter(r)) {
            ++letters;
            ++j;
        } else if (core::isDecimalDigit(r)) {
            // Digits extend a run but are not counted: "B2" has one letter and is too short for
            // Terms.
            ++j;
        } else if ((r == U' ' || r == U'-' || r == U'.') && j + 1 < s.size() && isLatinLetter(s[j + 1])) {
            // A joining mark is taken only before a Latin letter: "Open AI" is one run, "GPT-4"
            // ends after "GPT".
            ++j;
        } else {
            break;
        }
    }
    return { j, letters };
}

} // namespace

std::string sectionShortName(std::string_view title, std::size_t index)
{
    // Full-width colons and inner spaces are accepted here and evened out below: "9：00 – 10：30 开场"
    // becomes "9:00-10:30".
    static const RE2 timeRange(R"(^(\d{1,2}\s*[:：]\s*\d{2}(?:\s*[-–—~～]\s*\d{1,2}\s*[:：]\s*\d{2})?))");
    auto t = core::trimSpace(title);
    re2::StringPiece match;
    if (RE2::PartialMatch(re2::StringPiece(t.data(), t.size()), timeRange, &match)) {
        std::string out;
        for (char c : std::string_view(match.data(), match.size())) {
            if (c != ' ' && c != '\t' && c != '\n' && c != '\r' && c != '\f' && c != '\v')
                out += c;
        }
        // A range reads the same whichever dash the title used.
        return core::replaceAll(core::replaceAll(core::replaceAll(out, "：", ":"), "–", "-"), "—", "-");
    }
    // Separators are tried in this order, not by their place in the title: "1.2、开场" gives "1.2". A
    // prefix of five or more characters is passed over for the next separator.
    for (std::string_view sep : { "、", ".", "．", " " }) {
        auto at = t.find(sep);
        if (at == std::string_view::npos || at == 0)
            continue;
        auto prefix = t.substr(0, at);
        if (core::utf8::runeCount(prefix) < 5)
            return std::string(core::trimSpace(prefix));
    }
    return std::to_string(index + 1);
}

std::string Script::Label(std::int64_t index) const
{
    if (index < 0 || static_cast<std::uint64_t>(index) >= Units.size())
        return {};
    const Unit& u = Units[static_cast<std::size_t>(index)];
    std::string out;
    // A unit without a valid section still gets a label, just without the section part.
    if (u.Section >= 0 && static_cast<std::uint64_t>(u.Section) < Sections.size()) {
        auto s = static_cast<std::size_t>(u.Section);
        out = sectionShortName(Sections[s], s) + "·";
    }
    out += "第" + std::to_string(u.Row) + (ByParagraph ? "句" : "行");
    if (u.Part > 0)
        out += "(" + std::to_string(u.Part) + ")";
    return out;
}

std::vector<std::string> Script::Terms(const std::vector<std::string>& langs, int max) const
{
    std::vector<std::string> out;
    if (max <= 0)
        return out;
    // Holds lower-cased forms, so "OpenAI" followed by "openai" yields one term in the spelling
    // met first.
    std::set<std::string> seen;
    auto take = [&](std::u32string_view candidate) {
        auto c = core::trimSpace(candidate);
        while (!c.empty() && isTermEdge(c.front()))
            c.remove_prefix(1);
        while (!c.empty() && isTermEdge(c.back()))
            c.remove_suffix(1);
        if (c.empty())
            return;
        auto word = core::utf8::fromRunes(c);
        if (seen.insert(core::toLowerSimple(word)).second)
            out.push_back(std::move(word));
    };
    for (const auto& lang : langs) {
        std::vector<std::string> texts;
        for (const auto& u : Units) {
            if (auto it = u.Text.find(lang); it != u.Text.end())
                texts.push_back(it->second);
        }
        // Judged over all the texts of the language together. In English, ordinary words would
        // pass as Latin runs and use up the limit.
        if (detectLang(texts) == "英语")
            continue;
        for (const auto& text : texts) {
            auto runes = core::utf8::runes(text);
            std::u32string_view s = runes;
            std::size_t i = 0;
            while (i < s.size()) {
                if (isLatinLetter(s[i])) {
                    auto [end, letters] = latinRun(s, i);
                    if (letters >= 2)
                        take(s.substr(i, end - i));
                    // The run began on a Latin letter, so its end lies past i and the scan moves
                    // on.
                    i = end;
                } else if (isKatakanaWordRune(s[i])) {
                    std::size_t end = i;
                    while (end < s.size() && isKatakanaWordRune(s[end]))
                        ++end;
                    if (end - i >= 3)
                        take(s.substr(i, end - i));
                    i = end;
                } else {
                    ++i;
                    continue;
                }
                // One run adds at most one term, so checking after each run keeps the list from
                // exceeding max.
                if (out.size() >= static_cast<std::size_t>(max))
                    return out;
            }
        }
    }
    return out;
}

std::optional<Script> AppendScript(const Script* first, const Script* second)
{
    if (!first && !second)
        return std::nullopt;
    if (!first)
        return *second;
    if (!second)
        return *first;
    // Path, Title and ByParagraph stay those of the first script, so Label words the appended
    // units by the first script's ByParagraph.
    Script out = *first;
    auto offset = static_cast<std::int64_t>(first->Sections.size());
    out.Sections.insert(out.Sections.end(), second->Sections.begin(), second->Sections.end());
    // Set at the first unit that has no section and then shared by the later ones; if every unit
    // has one, no extra section is added.
    std::int64_t ownSection = -1;
    for (const auto& u : second->Units) {
        Unit v = u;
        // A section index outside the second script's sections (a stored
        // script may hold any number) counts as none.
        if (u.Section >= 0 && static_cast<std::uint64_t>(u.Section) < second->Sections.size()) {
            v.Section = u.Section + offset;
        } else {
            if (ownSection < 0) {
                std::string title(core::trimSpace(second->Title));
                if (title.empty())
                    title = baseNameWithoutExtension(second->Path);
                // Read before the push, when the size equals the new title's index: after 2 and 3
                // sections it is 5.
                ownSection = static_cast<std::int64_t>(out.Sections.size());
                out.Sections.push_back(std::move(title));
            }
            v.Section = ownSection;
        }
        out.Units.push_back(std::move(v));
    }
    // Keeps the order already in place and appends only what is new.
    auto addMissing = [](std::vector<std::string>& to, const std::vector<std::string>& from) {
        for (const auto& x : from) {
            if (std::ranges::find(to, x) == to.end())
                to.push_back(x);
        }
    };
    addMissing(out.Langs, second->Langs);
    addMissing(out.Spoken, second->Spoken);
    return out;
}

} // namespace speechscript
