/*
 * Composes the window's Chinese texts from a script, notes and unit positions, and picks the unit
 * that the detail view describes. The functions keep no state between calls apart from the help
 * text, which is built once. Missing parts, such as sections, spoken languages or notes, drop out
 * without leaving separators behind.
 */
#include "internal/ui/scriptwindow/ScriptWindowTexts.h"

#include "internal/core/Format.h"
#include "internal/core/Strings.h"

namespace ui {

std::string speechScriptLine(const speechscript::Script* script, const std::vector<std::string>& files, bool analysed,
    const std::vector<std::string>& spoken)
{
    if (!script) {
        const std::string q = "\"";
        return "还没有导入讲稿。讲稿用 Word（.docx）：每种语言一列的对照表格最好；没有表格时，按" + q + "一段原文、一段译文" + q
            + "或" + q + "整篇原文后面接整篇译文" + q + "排都可以；主持稿写成" + q + "女英泰：中文" + q + "、下面每种译文一行"
            + q + "---译文" + q + "也可以。";
    }
    // The AI mark follows the whole list and not a single file: a.docx and b.docx give a.docx +
    // b.docx（AI 整理）.
    std::string names = core::join(files, " + ");
    if (analysed)
        names += "（AI 整理）";
    const std::string sections = script->Sections.empty() ? std::string()
                                                          : core::sprintf("（%d 节）", static_cast<int>(script->Sections.size()));
    const std::string speaks = spoken.empty() ? std::string() : "　讲者会说：" + core::join(spoken, "、");
    return core::sprintf("讲稿：%s\n语言：%s　共 %d 段%s%s", names, core::join(script->Langs, " / "),
        static_cast<int>(script->Units.size()), sections, speaks);
}

std::string speechScriptStatusText(const std::string& aiNote, const std::string& preNote, const std::string& stateNote)
{
    std::string out;
    // Empty notes are skipped before the line break is added, so two notes make two lines with no
    // gap, whichever one is missing.
    for (const std::string* note : { &aiNote, &preNote, &stateNote }) {
        if (note->empty())
            continue;
        if (!out.empty())
            out += "\n";
        out += *note;
    }
    return std::string(core::trimSpace(out));
}

const std::string& speechScriptHelpText()
{
    // Joined on the first call and kept until the program ends, so the returned reference stays
    // valid.
    static const std::string text = core::join(
        {
            "怎么用：讲者按稿子讲话时，软件认出讲到哪一段（讲到五六个字、或一句说完），就跟着讲者讲到的位置一截一截显示这一段：原文窗口是稿子原文，各语言窗口是稿子里的译文（稿子里没有的语言、或那一格是空的，用导入时提前翻好的）。这一段剩下的话、换另一种语言再念一遍，都不会重复显示。讲者改了几个词、跳过几句直接念后面，照样认得出。",
            "太长的段（三四句话）导入时自动按句子、按意思拆短，客户的字一个不改。",
            "稿子外的话（临场发挥）照常显示并翻译；不想显示就打开「只显示稿内内容」。",
            "导入时先确认讲者会说哪几种语言、翻译成哪几种语言（软件读完稿子已经填好，读错了才要改；导入以后点「语言设置」也能改）。讲者会说两种以上时，软件自动识别每句是哪种语言，不管先说哪种都能认出讲到哪一段。",
            "没认出来时，点「显示下一段」（也可以按 PageDown 或 → 键，翻页笔可用），这一段直接整段显示。",
            "位置不对时，在下面列表里点那一段，再点「从这一段开始跟踪」。",
            "主持稿和领导致辞稿是两份文件时，先导入一份，再点「追加讲稿」把另一份接在后面，之前的不受影响。",
            "客户的排法软件没读全时会自动用 AI 整理（上面显示进度）；觉得不对也可以点「AI 整理稿子」重新整理。AI 只判断哪几行是同一句、各是什么语言，上屏的字都是稿子原文。",
            "也可以先用通义千问、ChatGPT 这类 AI 按「标准讲稿模板」的提示词把客户的稿子整理成表格，存成 .txt 文件（或贴进 Word）再导入；导入 .txt 时可以选客户的原稿，逐句核对 AI 有没有改字。",
        },
        "\n");
    return text;
}

// A selected row wins over everything. Otherwise the unit shown last is kept while tracking is on
// it or the next one. With 4 shown last, positions 4, 5 and -1 keep 4, while position 8 switches
// to 8 as 接下来.
SpeechScriptDetailChoice speechScriptDetailChoice(std::int64_t selected, bool haveScript, std::int64_t lastShown,
    std::int64_t position)
{
    if (selected >= 0)
        return { selected, "选中" };
    if (!haveScript)
        return {};
    if (lastShown <= -1 || (position >= 0 && position != lastShown && position != lastShown + 1))
        return position >= 0 ? SpeechScriptDetailChoice { position, "接下来" } : SpeechScriptDetailChoice {};
    return { lastShown, "刚显示" };
}

std::string speechScriptRowText(const speechscript::Script& script, std::int64_t index, bool current, bool done)
{
    if (index < 0 || index >= static_cast<std::int64_t>(script.Units.size()))
        return {};
    // Done wins over current, so a tracked unit already shown gets the tick. The third mark is a
    // full-width space, which keeps the labels roughly in line.
    std::string mark = current && !done ? "▶ " : done ? "✔ " : "\u3000 ";
    std::string text;
    if (!script.Langs.empty()) {
        const auto& cells = script.Units[static_cast<std::size_t>(index)].Text;
        // A unit without a cell in the first language keeps its mark and label and just has no
        // text. Line breaks become spaces so the row stays on one line.
        if (auto it = cells.find(script.Langs.front()); it != cells.end())
            text = core::replaceAll(it->second, "\n", " ");
    }
    return mark + script.Label(index) + "  " + text;
}

} // namespace ui
