/*
 * Cleans recognised text by cutting it into clauses, judging each clause against the filler tables
 * and joining what is left. stripASRFillers drives this in two passes: the first asks whether the
 * whole text is filler, interjections included, and the second drops single clauses by a narrower
 * test and removes filler characters from inside the others. Normalising is a separate step that
 * stripASRFillers does not call.
 */
#include "internal/asr/TextCleaning.h"

#include <algorithm>

#include "internal/asr/WordTables.h"
#include "internal/core/Strings.h"
#include "internal/core/Unicode.h"
#include "internal/core/Utf8.h"
#include "internal/textfix/Mojibake.h"

namespace asr {

namespace {

constexpr std::u32string_view fillerRunes = U"嗯呃额啊哦噢喔唔呣诶欸哎唉呀哼";

bool isFillerRune(char32_t r) { return fillerRunes.find(r) != std::u32string_view::npos; }

// A dropped clause hands a sentence end on to the clause kept before it.
bool hasSentenceEndMark(std::string_view punct)
{
    for (std::string_view mark : { "。", ".", "!", "！", "？", "?" }) {
        if (punct.find(mark) != std::string_view::npos)
            return true;
    }
    return false;
}

bool onlyRune(std::string_view s, std::string_view rune)
{
    if (s.empty())
        return false;
    // Steps by the byte length of the one character looked for, so "额额" passes and "额度" fails at
    // the second step.
    for (std::size_t i = 0; i < s.size(); i += rune.size()) {
        if (s.substr(i, rune.size()) != rune)
            return false;
    }
    return true;
}

} // namespace

bool isASRClausePunct(char32_t r)
{
    return core::isSpace(r) || std::u32string_view(U"，,。.!！？?；;：:、…~～").find(r) != std::u32string_view::npos;
}

std::string normalizeASRRecognizedText(std::string_view text)
{
    std::string repaired = textfix::FixMojibake(core::trimSpace(text));
    // CR LF, a lone CR and LF are all white space, so joining the runs of
    // white space with single spaces turns each line break into one space.
    return core::collapseSpaces(repaired);
}

bool isASRPartialCommitSource(std::string_view source)
{
    return source.find("interim_commit") != std::string_view::npos
        || source.find("interim_timeout_commit") != std::string_view::npos
        || source.find("标点强制断句") != std::string_view::npos;
}

std::vector<ASRClause> splitASRClauses(std::string_view text)
{
    std::vector<ASRClause> clauses;
    ASRClause current;
    bool inPunct = false;
    while (!text.empty()) {
        std::size_t w;
        char32_t r = core::utf8::decode(text, w);
        std::string_view piece = text.substr(0, w);
        if (isASRClausePunct(r)) {
            current.punct.append(piece);
            inPunct = true;
        } else {
            // A clause closes only when text follows its punctuation, so a run such as "?!" or ",
            // " stays with one clause. "嗯，好。" gives 嗯 with "，" and 好 with "。".
            if (inPunct) {
                clauses.push_back(std::move(current));
                current = {};
                inPunct = false;
            }
            current.text.append(piece);
        }
        text.remove_prefix(w);
    }
    // The last clause has no following text to close it; an empty input adds nothing here.
    if (!current.text.empty() || !current.punct.empty())
        clauses.push_back(std::move(current));
    return clauses;
}

bool isASRSentenceFillerClause(std::string_view clause)
{
    // The lookup takes the clause as a whole, so "um" matches and "umbrella" does not.
    std::string lower = core::toLowerSimple(clause);
    if (asrHesitationFillers.contains(lower) || asrInterjectionFillers.contains(lower))
        return true;
    for (char32_t r : core::utf8::runes(clause)) {
        if (!isFillerRune(r))
            return false;
    }
    return true;
}

std::string removeASRInnerFillerRunes(std::string_view clause)
{
    if (clause.find("嗯") == std::string_view::npos && clause.find("呃") == std::string_view::npos)
        return std::string(clause);
    std::u32string r = core::utf8::runes(clause);
    std::string out;
    out.reserve(clause.size());
    for (std::size_t i = 0; i < r.size(); ++i) {
        if (r[i] == U'嗯')
            continue;
        if (r[i] == U'呃') {
            // Looks at both neighbours in the original characters, not in the output, so an
            // earlier removal cannot change the answer.
            bool hiccup = (i + 1 < r.size() && r[i + 1] == U'逆') || (i > 0 && r[i - 1] == U'打');
            if (!hiccup)
                continue;
        }
        core::utf8::append(out, r[i]);
    }
    return out;
}

std::string stripASRFillers(std::string_view text)
{
    std::string_view trimmed = core::trimSpace(text);
    if (trimmed.empty())
        return {};
    std::vector<ASRClause> clauses = splitASRClauses(trimmed);

    // Interjections count as filler in this pass, so "Oh." alone becomes empty.
    bool allFiller = true;
    bool anyText = false;
    for (const auto& c : clauses) {
        if (!c.text.empty())
            anyText = true;
        if (!c.text.empty() && !isASRSentenceFillerClause(c.text))
            allFiller = false;
    }
    // With punctuation only, no clause clears allFiller, and anyText tells that case from real
    // fillers.
    if (allFiller)
        return anyText ? std::string() : std::string(trimmed);

    std::vector<ASRClause> kept;
    kept.reserve(clauses.size());
    bool changed = false;
    for (const auto& c : clauses) {
        // A leading clause with punctuation but no text is not dropped below, since the
        // empty-result test applies only where there was text before.
        std::string inner = removeASRInnerFillerRunes(c.text);
        if (inner != c.text)
            changed = true;
        // Interjections stay inside a longer text: "Oh, I see." keeps its "Oh".
        bool drop = (!c.text.empty() && inner.empty()) || onlyRune(inner, "额")
            || asrHesitationFillers.contains(core::toLowerSimple(inner));
        if (!drop) {
            kept.push_back({ std::move(inner), c.punct });
            continue;
        }
        changed = true;
        // For "好的，嗯。" the clause 嗯 goes and its "。" replaces the "，" before it, giving "好的。". With
        // nothing kept yet the mark is lost with its clause.
        if (hasSentenceEndMark(c.punct) && !kept.empty() && !hasSentenceEndMark(kept.back().punct))
            kept.back().punct = c.punct;
    }
    if (!changed)
        return std::string(trimmed);
    std::string out;
    for (const auto& c : kept) {
        out.append(c.text);
        out.append(c.punct);
    }
    // Dropping a last word leaves the separator of the one before it: "yes uh" is rebuilt as "yes
    // " and trimmed here.
    return std::string(core::trimSpace(out));
}

} // namespace asr
