/*
 * Composes the explanatory texts of the import card as lines joined by newlines. The summary
 * compares the ticked languages with what the script holds, going from what was read through
 * spoken languages, recognition and speaker change to missing targets and unused languages. Its
 * helpers append to one shared list of lines, so the call order is the reading order. The verify
 * note stands apart and turns the result of a manuscript comparison into text.
 */
#include "internal/ui/scriptwindow/ImportSummary.h"

#include <algorithm>

#include "internal/core/Format.h"
#include "internal/core/Strings.h"
#include "internal/core/Utf8.h"
#include "internal/translate/Languages.h"

namespace ui {

namespace {

// The script language that `lang` names, as the script spells it.
const std::string* scriptLanguage(const speechscript::Script& script, std::string_view lang)
{
    // The pointer leads into script.Langs, so it is valid only while that list is unchanged.
    // Callers need the script's spelling because the counts are looked up by it.
    for (const auto& l : script.Langs) {
        if (l == lang || translate::sameLanguage(l, lang))
            return &l;
    }
    return nullptr;
}

// What becomes of each language the speaker will speak.
void noteSpokenLanguages(std::vector<std::string>& lines, const speechscript::Script& script,
    SpeechScriptImportMode mode, const std::vector<std::string>& spoken, const std::vector<std::string>& targets)
{
    for (const auto& l : spoken) {
        // A spoken language the script has needs no remark. For the others the advice depends on
        // the mode.
        if (languageInScript(script, l))
            continue;
        if (mode == SpeechScriptImportMode::Languages) {
            lines.push_back(core::sprintf("讲者会说的%s稿子里没有：讲者说%s时按稿子外的话 AI 翻译。", l, l));
            lines.emplace_back("（可以点「AI 整理稿子」再找一遍）");
        } else {
            lines.push_back(core::sprintf("讲者会说的%s稿子里没读到：导入后用 AI 再找一遍。", l));
            lines.push_back(core::sprintf("还是没有的话，讲者说%s时按稿子外的话 AI 翻译。", l));
        }
    }

    // With several spoken languages one of them can also be a target. Those that are both get a
    // line saying their window shows the original words.
    if (spoken.size() > 1) {
        lines.emplace_back("讲者会说好几种语言：每句话软件自己判断是哪种语言，按那种语言翻译。");
        std::vector<std::string> shown;
        for (const auto& l : spoken) {
            if (listHasLanguage(targets, l))
                shown.push_back(l);
        }
        if (!shown.empty()) {
            auto joined = core::join(shown, "、");
            lines.push_back("讲者说" + joined + "时，" + joined + "窗口直接显示原话。");
        }
    }
}

// The target languages the script lacks wholly or in part.
void noteTargetLanguages(std::vector<std::string>& lines, const speechscript::Script& script,
    std::map<std::string, int>& counts, const std::vector<std::string>& effective)
{
    // `effective` has already lost the speaker language when there is a single one, so this line
    // can appear even though the caller passed targets.
    if (effective.empty())
        lines.emplace_back("还没勾翻译语言：至少勾一种才能开始翻译。");
    std::vector<std::string> missing;
    std::vector<std::string> gaps;
    const int units = static_cast<int>(script.Units.size());
    for (const auto& t : effective) {
        const auto* in = scriptLanguage(script, t);
        if (!in) {
            missing.push_back(t);
            continue;
        }
        // The lookup uses the script's spelling, not the ticked one. A key without an entry is
        // inserted as 0, which is why `counts` is not const, and all units then count as empty.
        int n = counts[*in];
        // With 12 units and 10 filled, the line reports 2 empty ones. A language with no gaps adds
        // nothing.
        if (n < units)
            gaps.push_back(core::sprintf("%s有 %d 段是空的", t, units - n));
    }
    if (!missing.empty())
        lines.push_back(core::join(missing, "、") + "稿子里没有，导入后用 AI 提前翻好。");
    if (!gaps.empty())
        lines.push_back(core::join(gaps, "、") + "，这几段导入后用 AI 提前翻好。");
}

} // namespace

std::string speechScriptImportSummary(const speechscript::Script& script, SpeechScriptImportMode mode,
    const std::vector<std::string>& spoken, const std::vector<std::string>& targets, const std::string& source,
    const NeedsAzure& needsAzure)
{
    std::vector<std::string> lines;
    auto counts = speechscript::LangCounts(&script);

    if (script.Langs.empty()) {
        lines.emplace_back("稿子里没读到内容。");
    } else {
        std::vector<std::string> read;
        for (const auto& l : script.Langs)
            read.push_back(core::sprintf("%s %d 段", l, counts[l]));
        lines.push_back("稿子里读到：" + core::join(read, "、"));
    }

    if (spoken.empty())
        lines.emplace_back("请至少勾一种讲者会说的语言。");

    noteSpokenLanguages(lines, script, mode, spoken, targets);

    std::vector<std::string> azure;
    for (const auto& l : spoken) {
        // An empty function counts as no answer, and the Azure line is then left out.
        if (needsAzure && needsAzure(l))
            azure.push_back(l);
    }
    if (!azure.empty())
        lines.push_back(core::join(azure, "、") + "只有 Azure 能识别，会自动切到 Azure 识别。");

    auto newSource = importSourceLanguage(spoken, source);
    if (!translate::sameLanguage(newSource, source))
        lines.push_back(core::sprintf("主界面的演讲者语言会从%s改成%s。", source, newSource));

    // The new speaker language is passed, not the old one: if the speaker changes from Chinese to
    // English, English is the one removed from the targets.
    noteTargetLanguages(lines, script, counts, importTargetOptions(targets, spoken, newSource));

    std::vector<std::string> unused;
    for (const auto& l : script.Langs) {
        // The newSource test matters when nothing is ticked as spoken: the speaker language then
        // stays `source`, which is in neither list by necessity, and must not be reported as
        // unused.
        if (listHasLanguage(spoken, l) || listHasLanguage(targets, l) || translate::sameLanguage(l, newSource))
            continue;
        unused.push_back(l);
    }
    if (!unused.empty())
        lines.push_back("稿子里的" + core::join(unused, "、") + "没勾，不会显示。");

    return core::join(lines, "\n");
}

std::string speechScriptVerifyNote(const speechscript::Script& script,
    const std::vector<speechscript::TextMismatch>& mismatches, double ratio)
{
    constexpr std::size_t shownMismatches = 3;
    constexpr std::size_t quoteRunes = 40;
    std::string note;
    if (!mismatches.empty()) {
        note = core::sprintf("核对原稿：有 %d 句和原稿对不上（AI 多半改了字）。", mismatches.size());
        note += "\n建议让 AI 重新整理，或者导入后在列表里改回原稿的字：";
        for (std::size_t i = 0; i < mismatches.size() && i < shownMismatches; ++i) {
            const auto& m = mismatches[i];
            std::string text(core::trimSpace(m.Text));
            // Length is counted in characters, not bytes, so Chinese text is not cut inside a
            // character. A sentence of exactly 40 is shown whole; one of 41 gets its first 40 and
            // "…".
            if (core::utf8::runeCount(text) > quoteRunes)
                text = std::string(core::utf8::firstRunes(text, quoteRunes)) + "…";
            note += "\n" + core::sprintf("%s %s：「%s」", script.Label(m.Unit), m.Lang, text);
        }
        // Five mismatches give three quotes and a line saying that 2 more remain.
        if (mismatches.size() > shownMismatches)
            note += "\n" + core::sprintf("……还有 %d 句", mismatches.size() - shownMismatches);
    } else {
        // Counts filled cells, not units: three units in two languages with one blank cell make 5.
        // A missing entry and one of mere spaces both add 0.
        int cells = 0;
        for (const auto& u : script.Units) {
            for (const auto& l : script.Langs) {
                auto it = u.Text.find(l);
                cells += it != u.Text.end() && !core::trimSpace(it->second).empty();
            }
        }
        note = core::sprintf("核对原稿：%d 句都和原稿一字不差。", cells);
    }
    // A ratio of 0.9 prints as 90%; exactly 0.95 gives no warning. The line is added after either
    // kind of note.
    if (ratio < 0.95)
        note += "\n" + core::sprintf("表格只有原稿 %.0f%% 的内容，可能漏了句子，请核对。", ratio * 100);
    return note;
}

} // namespace ui
