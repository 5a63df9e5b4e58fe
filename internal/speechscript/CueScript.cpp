/*
 * Recognises two script layouts and brings them into a common form. buildCueScript reads
 * paragraphs in which host cues, marked by a label such as "主持人" plus language initials, are
 * followed by translation lines, and gives a Script with one unit per cue.
 * normalizeTransposedTables handles tables that hold a language per row and rewrites them with a
 * language per column. Both judge the whole document: when the layout does not fit, the first
 * returns nothing and the second returns the blocks unchanged.
 */
#include "internal/speechscript/CueScript.h"

#include <algorithm>
#include <array>

#include <re2/re2.h>

#include "internal/core/Strings.h"
#include "internal/core/Unicode.h"
#include "internal/core/Utf8.h"
#include "internal/speechscript/ScriptRules.h"
#include "internal/speechscript/ScriptTables.h"
#include "internal/speechscript/StageDirections.h"

namespace speechscript {

using namespace std::string_view_literals;

namespace {

// Longer forms stand before their own beginnings because parseCueLabel takes the first match. Were
// "主持" ahead of "主持人", the 人 would be left where the language initials are expected.
constexpr std::array HostPrefixes {
    U"女主持人"sv, U"男主持人"sv, U"女主持"sv, U"男主持"sv, U"主持人"sv, U"主持"sv, U"女"sv, U"男"sv,
};

const RE2& timeOfDayPattern()
{
    static const RE2 re(R"(^\d{1,2}\s*[:：]\s*\d{2})");
    return re;
}

// Matches a duration sum such as "12s*2=24s" with the spaces before it. The unit after the first
// number is required, so plain arithmetic like "3*4=12" stays in the text.
const RE2& timingNotePattern()
{
    static const RE2 re(R"(\s*\d+(?:\.\d+)?\s*[sS秒]\s*[*×xX]\s*\d+\s*=\s*\d+(?:\.\d+)?\s*[sS秒]?)");
    return re;
}

// Matches a group holding no bracket of its own kind, so of nested groups the inner one is found.
// Opening and closing brackets must be of the same width.
const RE2& bracketPattern()
{
    static const RE2 re(R"((（[^（）]*）|\([^()]*\)))");
    return re;
}

std::string_view initialLangA(char32_t r)
{
    for (const auto& i : initialsA()) {
        if (i.rune == r)
            return i.lang;
    }
    return {};
}

bool isLeadingPause(char32_t r)
{
    return r == U'…' || r == U'．' || r == U'.' || r == U'·' || r == U'。' || r == U' ' || r == U'\t'
        || r == 0x3000;
}

bool isCueDash(char32_t r)
{
    return r == U'-' || r == U'—' || r == U'–' || r == U'－';
}

std::string trimmedString(std::u32string_view s)
{
    return core::utf8::fromRunes(core::trimSpace(s));
}

// Keeps the order of first appearance, which for tables becomes the order of the columns.
void addOnce(std::vector<std::string>& list, const std::string& v)
{
    if (std::find(list.begin(), list.end(), v) == list.end())
        list.push_back(v);
}

bool blank(const Cell& cell)
{
    return core::trimSpace(core::join(cell, "")).empty();
}

} // namespace

// Reads a cue label strictly from left to right: leading pauses, a host prefix, at least one
// language initial, an optional bracketed note, then a colon. With X for a rune listed in
// initialsA, "…主持人X（note）：text" gives X's language and "text". A step that fails makes the line no
// cue.
std::optional<CueLabel> parseCueLabel(std::string_view line)
{
    auto runes = core::utf8::runes(line);
    std::u32string_view s = runes;
    while (!s.empty() && isLeadingPause(s.front()))
        s.remove_prefix(1);
    auto prefix = std::find_if(HostPrefixes.begin(), HostPrefixes.end(),
        [&](std::u32string_view p) { return s.starts_with(p); });
    if (prefix == HostPrefixes.end())
        return std::nullopt;
    s.remove_prefix(prefix->size());
    CueLabel label;
    while (!s.empty()) {
        auto lang = initialLangA(s.front());
        if (lang.empty())
            break;
        addOnce(label.langs, std::string(lang));
        s.remove_prefix(1);
    }
    // A host label without a language initial, such as "主持人：", is not a cue.
    if (label.langs.empty())
        return std::nullopt;
    auto skipSpace = [&] {
        while (!s.empty() && core::isSpace(s.front()))
            s.remove_prefix(1);
    };
    skipSpace();
    if (!s.empty() && (s.front() == U'(' || s.front() == U'（')) {
        char32_t close = s.front() == U'(' ? U')' : U'）';
        auto end = s.find(close);
        // A bracket that is never closed in its own width rejects the line, as the colon could not
        // be placed.
        if (end == std::u32string_view::npos)
            return std::nullopt;
        s.remove_prefix(end + 1);
        skipSpace();
    }
    if (s.empty() || (s.front() != U':' && s.front() != U'：'))
        return std::nullopt;
    // The text may be empty; the label still counts as a cue.
    label.text = trimmedString(s.substr(1));
    return label;
}

// Takes a line starting with two or more dashes, of mixed kinds if need be: "——Hello" gives
// "Hello", "-Hello" gives nothing. A line of dashes alone gives an empty text, not nothing, so
// buildCueScript still consumes it.
std::optional<std::string> cueTranslationLine(std::string_view line)
{
    auto runes = core::utf8::runes(core::trimSpace(line));
    std::size_t n = 0;
    while (n < runes.size() && isCueDash(runes[n]))
        ++n;
    if (n < 2)
        return std::nullopt;
    return trimmedString(std::u32string_view(runes).substr(n));
}

std::optional<LabeledLine> langLabeledLine(std::string_view line)
{
    auto runes = core::utf8::runes(core::trimSpace(line));
    std::u32string_view s = runes;
    auto colon = s.find_first_of(U":：");
    if (colon == std::u32string_view::npos || colon == 0)
        return std::nullopt;
    auto label = core::trimSpace(s.substr(0, colon));
    // A label over 12 characters is taken for prose that happens to hold a colon. Host labels are
    // kept out so that a line parseCueLabel refused is not read as a translation.
    if (label.size() > 12 || label.find(U"主持") != std::u32string_view::npos)
        return std::nullopt;
    auto lang = headerLang(core::utf8::fromRunes(label));
    if (lang.empty())
        return std::nullopt;
    return LabeledLine { lang, trimmedString(s.substr(colon + 1)) };
}

// Expects the group with its brackets and skips the first and last character. "（12）" is a number
// note; "(2a)" and "( )" are not, the latter for want of a digit.
bool isNumberNote(std::string_view group)
{
    auto runes = core::utf8::runes(group);
    if (runes.size() < 2)
        return false;
    bool digit = false;
    for (std::size_t i = 1; i + 1 < runes.size(); ++i) {
        if (core::isDecimalDigit(runes[i]))
            digit = true;
        else if (!core::isSpace(runes[i]))
            return false;
    }
    return digit;
}

std::string cleanCueText(std::string_view text)
{
    std::string t(text);
    // Timing notes go first, so a bracketed one is fully removed: "(5s*2=10s)" becomes "()", which
    // the loop below then drops because it holds no digit.
    RE2::GlobalReplace(&t, timingNotePattern(), "");
    std::string out;
    re2::StringPiece rest(t);
    re2::StringPiece match;
    // Both rest and match point into t, so t must not change during the loop; the pointer
    // differences give the text before each group.
    while (RE2::PartialMatch(rest, bracketPattern(), &match)) {
        out.append(rest.data(), static_cast<std::size_t>(match.data() - rest.data()));
        std::string_view group(match.data(), match.size());
        if (isNumberNote(group))
            out.append(group);
        rest.remove_prefix(static_cast<std::size_t>(match.data() - rest.data()) + match.size());
    }
    out.append(rest.data(), rest.size());
    // Removing a group from the middle can leave the spaces on both its sides next to each other.
    return core::collapseSpaces(out);
}

// Tries each non-empty paragraph as a cue, then a translation line, then a clock-time heading,
// then the title; the first fit wins. Tables are skipped. Translations attach to the latest cue,
// and rows are numbered from 1 again in each section.
std::optional<Script> buildCueScript(const std::vector<Block>& blocks)
{
    Script script;
    script.ByParagraph = true;
    // An index rather than a pointer, since adding a unit can move the others.
    std::optional<std::size_t> lastCue;
    // Stays -1 for cues standing before the first heading.
    std::int64_t section = -1;
    std::int64_t row = 0;
    int labels = 0;
    int translated = 0;
    // Makes translated count cues, not lines: a cue with three translation lines adds one.
    bool cueTranslated = false;
    for (const auto& block : blocks) {
        if (!block.table.empty())
            continue;
        auto t = std::string(core::trimSpace(block.para));
        if (t.empty())
            continue;
        if (auto label = parseCueLabel(t)) {
            Unit unit { .Section = section, .Row = ++row, .Part = 0, .Text = {} };
            auto c = cleanCueText(label->text);
            if (!c.empty()) {
                // The language of the cue's text comes from the text itself; the label's initials
                // go only into Spoken. A unit is added even when its text is empty or of no known
                // language, so the translations below have a cue to join.
                if (auto lang = detectLang({ c }); !lang.empty()) {
                    unit.Text[lang] = c;
                    addOnce(script.Langs, lang);
                }
            }
            for (const auto& l : label->langs)
                addOnce(script.Spoken, l);
            script.Units.push_back(std::move(unit));
            lastCue = script.Units.size() - 1;
            ++labels;
            cueTranslated = false;
            continue;
        }
        std::optional<std::string> text;
        std::string labelLang;
        if (auto dash = cueTranslationLine(t)) {
            text = std::move(*dash);
        } else if (auto labeled = langLabeledLine(t)) {
            text = std::move(labeled->text);
            labelLang = std::move(labeled->lang);
        }
        if (text) {
            auto c = cleanCueText(*text);
            if (isPlaceholder(c))
                continue;
            auto lang = detectLang({ c });
            // The label decides when detection finds nothing, or when it answers English for a
            // line labelled with another language in Latin letters. Otherwise the detected
            // language wins over the label.
            if (!labelLang.empty() && (lang.empty() || (lang == "英语" && isLatinScriptLang(labelLang))))
                lang = labelLang;
            // A translation line before the first cue has nothing to join and is dropped.
            if (lastCue && !c.empty() && !lang.empty()) {
                auto& map = script.Units[*lastCue].Text;
                auto it = map.find(lang);
                // Appended in place: joined anew, a cue followed by many
                // translation lines would copy its growing text once a line.
                if (it != map.end())
                    appendJoined(it->second, c, lang);
                else
                    map.emplace(lang, c);
                addOnce(script.Langs, lang);
                if (!cueTranslated) {
                    cueTranslated = true;
                    ++translated;
                }
            }
            continue;
        }
        if (RE2::PartialMatch(t, timeOfDayPattern())) {
            // "9:30 Opening--notes" becomes the section title "9:30 Opening".
            auto cut = t.find("--");
            std::string title(core::trimSpace(cut != std::string::npos && cut > 0 ? t.substr(0, cut) : t));
            script.Sections.push_back(std::move(title));
            section = static_cast<std::int64_t>(script.Sections.size()) - 1;
            row = 0;
            continue;
        }
        // The title is the first plain paragraph ahead of all cues and sections that is not a
        // stage direction; other plain paragraphs are ignored.
        if (script.Title.empty() && script.Units.empty() && script.Sections.empty() && !isStageDirection(t))
            script.Title = t;
    }
    // Fewer than three cues, three translated cues or two languages is too little evidence of this
    // layout, so a stray label does not turn an ordinary document into a cue script.
    if (labels < 3 || translated < 3 || script.Langs.size() < 2)
        return std::nullopt;
    return script;
}

// Reads a table whose rows each start with a language name. Rows gather into one unit until a
// language comes again: 中文, 英语, 中文, 英语 gives two units of two languages. A row that starts
// otherwise rejects the table, except for blank rows and a header in the first row.
std::optional<TransposedTable> transposedUnits(const std::vector<Row>& table)
{
    TransposedTable out;
    // Points at the last unit and is set anew after each growth of the vector, which may move the
    // units.
    std::map<std::string, std::vector<std::string>>* current = nullptr;
    int langRows = 0;
    for (std::size_t index = 0; index < table.size(); ++index) {
        std::vector<const Cell*> cells;
        for (const auto& cell : table[index]) {
            // Blank cells are left out, so the label is the first cell with text, wherever it
            // stands.
            if (!blank(cell))
                cells.push_back(&cell);
        }
        if (cells.empty())
            continue;
        auto label = std::string(core::trimSpace(core::join(*cells.front(), " ")));
        std::string lang;
        if (core::utf8::runeCount(label) <= 16 && label.find("主持") == std::string::npos)
            lang = headerLang(label);
        if (lang.empty()) {
            Row kept;
            for (const auto* c : cells)
                kept.push_back(*c);
            // The index counts blank rows too, so a header is accepted only as the very first row
            // of the table.
            if (index != 0 || !looksLikeHeader(flatCells(kept)))
                return std::nullopt;
            continue;
        }
        std::vector<std::string> lines;
        for (std::size_t c = 1; c < cells.size(); ++c) {
            for (const auto& line : *cells[c]) {
                auto t = core::trimSpace(line);
                if (t.empty() || isPlaceholder(t) || isStageDirection(t))
                    continue;
                lines.push_back(stripStageNotes(t));
            }
        }
        // The row's language starts a new unit if the current one already has it, even when that
        // earlier row kept no lines.
        if (!current || current->contains(lang)) {
            out.units.emplace_back();
            current = &out.units.back();
        }
        (*current)[lang] = std::move(lines);
        addOnce(out.langs, lang);
        ++langRows;
    }
    if (langRows < 2)
        return std::nullopt;
    return out;
}

bool tableHasText(const std::vector<Row>& table)
{
    for (const auto& row : table) {
        for (const auto& cell : row) {
            if (!blank(cell))
                return true;
        }
    }
    return false;
}

// Works in two passes. The first converts the tables and collects the languages of all of them, so
// that every merged table has the same columns; the second rebuilds the blocks in order.
std::vector<Block> normalizeTransposedTables(std::vector<Block> blocks)
{
    std::map<std::size_t, TransposedTable> transposed;
    std::vector<std::string> langs;
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        if (blocks[i].table.empty())
            continue;
        if (auto t = transposedUnits(blocks[i].table)) {
            for (const auto& l : t->langs)
                addOnce(langs, l);
            transposed.emplace(i, std::move(*t));
        } else if (tableHasText(blocks[i].table)) {
            // One table with text in another layout cancels the whole change, so a document is
            // never left half converted.
            return blocks;
        }
    }
    if (transposed.empty())
        return blocks;
    Row header;
    for (const auto& l : langs)
        header.push_back({ l });
    std::vector<Block> out;
    std::optional<std::size_t> open;
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        const auto& block = blocks[i];
        if (auto it = transposed.find(i); it != transposed.end()) {
            // Transposed tables following one another share one merged table, with the header as
            // its first row.
            if (!open) {
                Block merged;
                merged.table.push_back(header);
                out.push_back(std::move(merged));
                open = out.size() - 1;
            }
            for (const auto& unit : it->second.units) {
                Row row;
                for (const auto& l : langs) {
                    auto u = unit.find(l);
                    // A language the unit lacks gets an empty cell, which keeps the row lined up
                    // with the header.
                    row.push_back(u != unit.end() ? u->second : Cell {});
                }
                out[*open].table.push_back(std::move(row));
            }
        } else if (!block.table.empty()) {
            // Only tables without text reach this point, as others ended the first pass, so
            // dropping them loses nothing.
            continue;
        } else {
            out.push_back(block);
            auto t = core::trimSpace(block.para);
            // A paragraph of real text closes the merged table, and the next transposed table
            // starts a new one after it. Blank paragraphs and stage directions leave it open, so
            // later rows then land ahead of them in the output.
            if (!t.empty() && !isStageDirection(t))
                open.reset();
        }
    }
    return out;
}

} // namespace speechscript
