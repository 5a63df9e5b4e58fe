/*
 * Finds units that take too long to speak and cuts them into shorter ones at sentence ends.
 * SplitLongUnitsBySentence gives splitUnits a callback that aligns the sentences of the unit's
 * languages, merges short pieces and drops the result unless piecesCoverUnit finds the full text
 * in it. splitUnits makes units of the accepted pieces and numbers the parts again. speechLen
 * measures both what is too long and what is too short, and a unit whose split is dropped stays
 * whole.
 */
#include "internal/speechscript/LongUnits.h"

#include <optional>

#include "internal/core/Strings.h"
#include "internal/core/Unicode.h"
#include "internal/core/Utf8.h"
#include "internal/speechscript/Normalize.h"
#include "internal/speechscript/ParagraphScript.h"

namespace speechscript {

namespace {

bool isShortPiece(const Piece& piece, const std::string& lang)
{
    auto it = piece.find(lang);
    // 11 CJK characters are short, 12 are not; a piece without this language measures 0 and so is
    // short too.
    return speechLen(it != piece.end() ? it->second : std::string()) <= 11;
}

Piece joinPieces(const Piece& first, const Piece& second, const std::vector<std::string>& langs)
{
    // Starting from second keeps its texts in languages outside langs; such texts in first are not
    // carried over.
    Piece out = second;
    for (const auto& l : langs) {
        auto a = first.find(l);
        auto b = second.find(l);
        out[l] = joinSentences({ a != first.end() ? a->second : std::string(), b != second.end() ? b->second : std::string() }, l);
    }
    return out;
}

std::string textIn(const Unit& unit, const std::string& lang)
{
    auto it = unit.Text.find(lang);
    return it != unit.Text.end() ? it->second : std::string();
}

} // namespace

int speechLen(std::string_view text)
{
    int cjk = 0;
    int other = 0;
    for (char32_t r : core::utf8::runes(text)) {
        // CJK is tested first because those characters are letters as well and would otherwise
        // count a third.
        if (isCJK(r))
            ++cjk;
        else if (core::isLetter(r) || core::isDecimalDigit(r))
            ++other;
    }
    // Adding 2 rounds the division up: "你好 world 24" has 2 CJK characters and 7 others, giving 2 +
    // 9 / 3 = 5.
    return cjk + (other + 2) / 3;
}

bool isLongUnit(const Unit& unit)
{
    for (const auto& [lang, text] : unit.Text) {
        if (speechLen(text) > LongSpeechLen)
            return true;
    }
    return false;
}

std::vector<std::size_t> LongUnits(const Script* script)
{
    std::vector<std::size_t> out;
    if (!script)
        return out;
    for (std::size_t i = 0; i < script->Units.size(); ++i) {
        if (isLongUnit(script->Units[i]))
            out.push_back(i);
    }
    return out;
}

std::vector<std::string> unitLangs(const Script& script, const Unit& unit)
{
    std::vector<std::string> out;
    for (const auto& l : script.Langs) {
        if (!core::trimSpace(textIn(unit, l)).empty())
            out.push_back(l);
    }
    return out;
}

std::pair<Script, int> splitUnits(
    const Script& script, const std::function<std::vector<Piece>(const Unit&)>& splitter, const std::stop_token& stop)
{
    std::vector<Unit> units;
    int count = 0;
    for (std::size_t i = 0; i < script.Units.size(); ++i) {
        if (stop.stop_requested())
            return { Script {}, 0 };
        const Unit& unit = script.Units[i];
        auto pieces = splitter(unit);
        if (pieces.size() < 2) {
            // Kept units are copied only once a unit is split: a script
            // left whole is copied once, at the end.
            if (count > 0)
                units.push_back(unit);
            continue;
        }
        if (count == 0)
            units.assign(script.Units.begin(), script.Units.begin() + static_cast<std::ptrdiff_t>(i));
        for (const auto& piece : pieces) {
            // Keeping Section and Row puts the pieces in one run for renumberParts, which replaces
            // the 0.
            Unit u { .Section = unit.Section, .Row = unit.Row, .Part = 0, .Text = {} };
            for (const auto& [lang, text] : piece) {
                auto t = core::trimSpace(text);
                if (!t.empty())
                    u.Text.emplace(lang, t);
            }
            units.push_back(std::move(u));
        }
        ++count;
    }
    if (count == 0)
        return { script, 0 };
    // Covers the whole list, since a split also moves its neighbours: parts 1 and 2 of a row, with
    // the first cut in two, become 1, 2 and 3.
    renumberParts(units);
    Script out = script;
    out.Units = std::move(units);
    return { std::move(out), count };
}

// A short piece is carried forward and joined to the next until the sum is long enough; one left
// at the end goes back onto the last finished piece. Lengths 5, 8, 20, 4 become 13 and 24.
std::vector<Piece> mergeShortPieces(const std::vector<Piece>& pieces, const std::vector<std::string>& langs)
{
    if (pieces.size() < 2 || langs.empty())
        return pieces;
    const auto& first = langs.front();
    std::vector<Piece> out;
    std::optional<Piece> pending;
    for (const auto& piece : pieces) {
        Piece current = pending ? joinPieces(*pending, piece, langs) : piece;
        pending.reset();
        if (!isShortPiece(current, first))
            out.push_back(std::move(current));
        else
            pending = std::move(current);
    }
    if (pending) {
        if (out.empty())
            out.push_back(std::move(*pending));
        else
            out.back() = joinPieces(out.back(), *pending, langs);
    }
    return out;
}

std::string compactText(std::string_view text)
{
    std::string out;
    for (char32_t r : core::utf8::runes(text)) {
        if (!core::isSpace(r))
            core::utf8::append(out, r);
    }
    return out;
}

bool piecesCoverUnit(const Unit& unit, const std::vector<std::string>& langs, const std::vector<Piece>& pieces)
{
    for (const auto& l : langs) {
        std::string joined;
        for (const auto& piece : pieces) {
            auto it = piece.find(l);
            if (it == piece.end() || core::trimSpace(it->second).empty())
                return false;
            joined += core::trimSpace(it->second);
        }
        // Compares the joined pieces in order, so lost, repeated or moved text rejects the split,
        // while spaces trimmed at the cuts do not matter.
        if (compactText(joined) != compactText(textIn(unit, l)))
            return false;
    }
    return true;
}

void renumberParts(std::vector<Unit>& units)
{
    std::size_t i = 0;
    while (i < units.size()) {
        std::size_t j = i + 1;
        // Only adjacent units form a run; the same section and row met again after other units
        // starts a new count.
        while (j < units.size() && units[j].Section == units[i].Section && units[j].Row == units[i].Row)
            ++j;
        for (std::size_t k = i; k < j; ++k)
            units[k].Part = j - i == 1 ? 0 : static_cast<std::int64_t>(k - i) + 1;
        i = j;
    }
}

std::pair<Script, int> SplitLongUnitsBySentence(const Script& script, const std::stop_token& stop)
{
    // One budget for the whole script: many long units cost no more than
    // one alignment table of its size.
    AlignBudget budget;
    return splitUnits(script, [&](const Unit& unit) -> std::vector<Piece> {
        if (!isLongUnit(unit))
            return {};
        // Blank languages are left out, because piecesCoverUnit rejects any piece that lacks text
        // in a listed language.
        auto langs = unitLangs(script, unit);
        if (langs.empty())
            return {};
        std::vector<std::string> texts;
        for (const auto& l : langs)
            texts.push_back(textIn(unit, l));
        auto pieces = mergeShortPieces(alignParagraphGroup(texts, langs, budget), langs);
        // Checked after merging, which may leave a single piece. The empty result tells splitUnits
        // to keep the unit whole.
        if (pieces.size() < 2 || !piecesCoverUnit(unit, langs, pieces))
            return {};
        return pieces;
    }, stop);
}

} // namespace speechscript
