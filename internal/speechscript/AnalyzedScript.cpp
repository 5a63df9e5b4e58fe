/*
 * Builds a script out of the units the model's replies were resolved to, and measures how much of
 * a file's text a script holds. buildAnalyzedScript sorts the units by first line, places them in
 * sections, splits them into aligned sentence groups and works out the spoken languages from the
 * labels beside the cited lines. It relies on AnalyzeLine::Where being empty outside tables.
 * Coverage reads the file again and compares text lengths per language, so it works for a script
 * from any source.
 */
#include "internal/speechscript/AnalyzedScript.h"

#include <algorithm>

#include <re2/re2.h>

#include "internal/core/Strings.h"
#include "internal/speechscript/BlockLimit.h"
#include "internal/core/Utf8.h"
#include "internal/speechscript/Analyze.h"
#include "internal/speechscript/CueScript.h"
#include "internal/speechscript/Normalize.h"
#include "internal/speechscript/ParagraphScript.h"
#include "internal/speechscript/ScriptRules.h"
#include "internal/speechscript/StageDirections.h"

namespace speechscript {

namespace {

const RE2& headingPattern()
{
    static const RE2 re(R"(^(\d{1,2}\s*[:：]\s*\d{2}|[一二三四五六七八九十]{1,3}\s*[、.．]|第[一二三四五六七八九十0-9]{1,3}\s*[部分节章环]|[ⅠⅡⅢⅣⅤⅥⅦⅧⅨⅩⅪⅫ]{1,3}\s*[.．、]?|(?:I|II|III|IV|V|VI|VII|VIII|IX|X)\.\s))");
    return re;
}

void appendOnce(std::vector<std::string>& list, const std::string& v)
{
    if (std::find(list.begin(), list.end(), v) == list.end())
        list.push_back(v);
}

} // namespace

// Text over 60 characters is taken as a paragraph that happens to begin like a heading.
bool isSectionHeading(std::string_view text)
{
    std::string_view t = core::trimSpace(text);
    if (t.empty() || core::utf8::runeCount(t) > 60 || isStageDirection(t))
        return false;
    return RE2::PartialMatch(re2::StringPiece(t.data(), t.size()), headingPattern());
}

std::string sectionTitleText(std::string_view text)
{
    std::string_view t = core::trimSpace(text);
    // Drops what follows a double hyphen, so 一、开场 -- 5分钟 becomes 一、开场. Text that starts with the
    // hyphens is kept whole, since cutting there would leave nothing.
    if (auto cut = t.find("--"); cut != std::string_view::npos && cut > 0)
        t = t.substr(0, cut);
    return std::string(core::trimSpace(t));
}

// Cells of one row share the key: 表2 第3行第1列 and 表2 第3行第4列 both give 表2 第3行. A line outside a table
// has an empty Where and gets no key.
std::optional<std::string> tableRowKey(std::string_view where)
{
    constexpr std::string_view row = "行";
    if (!where.starts_with("表"))
        return std::nullopt;
    auto p = where.find(row);
    if (p == std::string_view::npos)
        return std::nullopt;
    return std::string(where.substr(0, p + row.size()));
}

// 中文 goes first when present, and the others keep the map's order, so the same set of languages is
// always aligned in the same order.
std::vector<std::string> alignOrder(const std::map<std::string, std::string>& texts)
{
    std::vector<std::string> out;
    for (const auto& [lang, _] : texts)
        out.push_back(lang);
    if (auto it = std::find(out.begin(), out.end(), "中文"); it != out.end() && it != out.begin())
        std::rotate(out.begin(), it, it + 1);
    return out;
}

core::Result<Script> buildAnalyzedScript(const std::vector<AnalyzeLine>& lines, std::vector<AnalyzedUnit> units)
{
    // Replies need not list units in file order, and the section walk below does. The stable sort
    // keeps reply order among units that share a first line.
    std::stable_sort(units.begin(), units.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    Script s;
    s.ByParagraph = true;
    for (const auto& l : lines) {
        if (l.Where.empty() && !isStageDirection(l.Text)) {
            s.Title = l.Text;
            break;
        }
    }
    std::vector<int> headings;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].Where.empty() && isSectionHeading(lines[i].Text))
            headings.push_back(static_cast<int>(i));
    }
    // A short cell naming a speaker labels its whole row, because the sentences sit in other
    // cells. If several cells of a row name languages, the last one counts.
    std::map<std::string, std::vector<std::string>> speakerRows;
    for (const auto& l : lines) {
        auto key = tableRowKey(l.Where);
        if (!key || core::utf8::runeCount(l.Text) > 20)
            continue;
        if (auto langs = speakerLangs(l.Text); !langs.empty())
            speakerRows[*key] = std::move(langs);
    }

    std::int64_t section = -1;
    std::int64_t row = 0;
    // Holds pointers into units, so units must not be changed or moved while this loop runs.
    std::vector<const AnalyzedUnit*> walked;
    AlignBudget budget;
    for (const auto& u : units) {
        // A repeat needs the same first line as well as the same texts, so a sentence the speaker
        // really says twice, on different lines, stays.
        bool dup = std::any_of(walked.begin(), walked.end(),
            [&](const AnalyzedUnit* w) { return w->first == u.first && w->texts == u.texts; });
        if (dup)
            continue;
        walked.push_back(&u);

        std::string title;
        // Headings found in the file outrank the section named by the model, which is used only
        // when the file has none. The indices ascend, so the last one before the unit wins.
        if (!headings.empty()) {
            for (int h : headings) {
                if (h < u.first)
                    title = sectionTitleText(lines[h].Text);
            }
        } else {
            title = u.section;
        }
        // Compared with the current section only, so a title that returns after another opens a
        // new section. A unit without a title stays in the current one, or at -1 before the first.
        if (!title.empty() && (section < 0 || s.Sections[section] != title)) {
            s.Sections.push_back(title);
            section = static_cast<std::int64_t>(s.Sections.size()) - 1;
            row = 0;
        }

        auto langs = alignOrder(u.texts);
        std::vector<std::string> texts;
        for (const auto& l : langs)
            texts.push_back(u.texts.at(l));
        // When alignment yields no groups, the unit is kept whole instead of being lost. The
        // budget is shared by all units of the script.
        auto groups = alignParagraphGroup(texts, langs, budget);
        if (groups.empty())
            groups.push_back(u.texts);
        for (auto& g : groups)
            s.Units.push_back(Unit { .Section = section, .Row = ++row, .Part = 0, .Text = std::move(g) });

        // A label in the cited line itself comes before the speaker of its table row.
        for (int idx : u.lineIdx) {
            if (idx < 0 || idx >= static_cast<int>(lines.size()))
                continue;
            std::vector<std::string> named;
            if (auto cue = parseCueLabel(lines[idx].Text)) {
                named = cue->langs;
            } else if (auto key = tableRowKey(lines[idx].Where)) {
                if (auto it = speakerRows.find(*key); it != speakerRows.end())
                    named = it->second;
            }
            for (const auto& l : named)
                appendOnce(s.Spoken, l);
        }
    }
    if (s.Units.empty())
        return core::fail(ErrNoSentencesFound);

    for (const auto& u : units) {
        for (const auto& [lang, _] : u.texts)
            appendOnce(s.Langs, lang);
    }
    if (auto it = std::find(s.Langs.begin(), s.Langs.end(), "中文"); it != s.Langs.end() && it != s.Langs.begin())
        std::rotate(s.Langs.begin(), it, it + 1);
    // try_emplace adds an empty text for a missing language and leaves existing ones alone, so all
    // units end up with an entry for every script language.
    for (auto& unit : s.Units) {
        for (const auto& l : s.Langs)
            unit.Text.try_emplace(l);
    }
    // Rebuilding the list from Langs gives both the same order and drops a labelled language that
    // has no text in the script.
    std::vector<std::string> spoken;
    for (const auto& l : s.Langs) {
        if (std::find(s.Spoken.begin(), s.Spoken.end(), l) != s.Spoken.end())
            spoken.push_back(l);
    }
    s.Spoken = std::move(spoken);
    return s;
}

// Both sides are weighed by NormLen and sorted by detected language. When stopped it returns an
// empty report that means nothing, so the caller must check the token afterwards.
CoverageReport coverageOfLines(const std::vector<AnalyzeLine>& lines, const Script* script, const std::stop_token& stop)
{
    std::map<std::string, long long> fileCount, scriptCount;
    long long fileTotal = 0, scriptTotal = 0;
    for (const auto& l : lines) {
        if (stop.stop_requested())
            return {};
        std::string cleaned = cleanAnalyzedText(l.Text);
        // Language headers and note headers are table furniture that a complete script would not
        // contain either.
        if (cleaned.empty() || !headerLang(cleaned).empty() || isNoteHeader(cleaned))
            continue;
        std::string lang = detectLang({ cleaned });
        if (lang.empty())
            continue;
        int w = NormLen(cleaned);
        fileCount[lang] += w;
        fileTotal += w;
    }
    if (script) {
        for (const auto& u : script->Units) {
            if (stop.stop_requested())
                return {};
            for (const auto& [column, text] : u.Text) {
                int w = NormLen(text);
                std::string lang = detectLang({ text });
                // Text without a detected language counts under its column, so it is not lost from
                // the script's side.
                scriptCount[lang.empty() ? column : lang] += w;
                scriptTotal += w;
            }
        }
    }
    CoverageReport r;
    // With nothing to cover the ratio is 1, which also avoids a division by zero.
    if (fileTotal == 0) {
        r.ratio = 1;
        return r;
    }
    for (const auto& [lang, n] : fileCount) {
        long long have = scriptCount.contains(lang) ? scriptCount[lang] : 0;
        // A language is missing if it has at least 80 units of length and a twentieth of the file,
        // yet under three tenths of that in the script. With 100 out of 1000 in the file, 29 in
        // the script is missing (290 < 300) and 30 is not.
        if (n >= 80 && n * 20 >= fileTotal && have * 10 < n * 3)
            r.missing.push_back(lang);
    }
    // Capped because the script can hold more than was counted in the file, for instance when a
    // line is cited by two units.
    r.ratio = std::min(1.0, static_cast<double>(scriptTotal) / static_cast<double>(fileTotal));
    return r;
}

core::Result<CoverageReport> Coverage(const std::string& path, const Script* script, std::stop_token stop)
{
    auto lines = TRY(DocxLines(path, stop));
    auto report = coverageOfLines(lines, script, stop);
    // Turns a stop during the counting into an error, so the empty report is not taken for a real
    // result.
    TRY(stillWanted(stop));
    return report;
}

} // namespace speechscript
