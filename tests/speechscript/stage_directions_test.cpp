#include <gtest/gtest.h>

#include "internal/speechscript/StageDirections.h"

namespace speechscript {
namespace {

TEST(StageDirections, Lines)
{
    // The number of leading dots matters: one … is enough, while 。 and . need two and · needs
    // three. A bracketed line counts only if nothing but full stops or spaces follows the closing
    // mark.
    struct Case {
        std::string line;
        bool stage;
    } cases[] = {
        { "（掌声）", true },
        { "(Applause) ", true },
        { "（掌声）。。", true },
        { "……", true },
        { "…谢谢", true },
        { "..", true },
        { "。。然后", true },
        { "···", true },
        { "··", false },
        { "主持人上台时", true },
        { "主持人上台", false },
        { "（掌声）欢迎大家", false },
        { "（没有结束", false },
        { "（主持人上台时", true },   // no closing mark: the host rule decides
        { "（", false },
        { "", false },
        { "   ", false },
        { "欢迎大家", false },
    };
    for (const auto& c : cases)
        EXPECT_EQ(isStageDirection(c.line), c.stage) << c.line;
}

TEST(StageDirections, StripNotes)
{
    // A bracket goes only if its content is a known note, whatever the case of its letters, and
    // its two marks are of one kind. Spaces are collapsed and trimmed only after a removal.
    struct Case {
        std::string line, want;
    } cases[] = {
        { "欢迎（掌声）大家", "欢迎大家" },
        { "Hello (applause) everyone", "Hello everyone" },
        { "Hello (APPLAUSE)  everyone ", "Hello everyone" },
        { "Hello (world)", "Hello (world)" },
        { "  keep   spacing (world) ", "  keep   spacing (world) " }, // unchanged when nothing is removed
        { "甲（外（音乐）内）乙", "甲（外内）乙" },               // only the innermost note
        { "开场（音乐）(pause)结束", "开场结束" },
        { "（音乐) 混合括号", "（音乐) 混合括号" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(stripStageNotes(c.line), c.want) << c.line;
}

TEST(StageDirections, Placeholders)
{
    // Without a bracket, 6 characters pass and 8 do not. A bracketed marker lifts that bound, but
    // not the one of 40: 【待译】 plus 40 letters makes 44.
    struct Case {
        std::string text;
        bool placeholder;
    } cases[] = {
        { "【原稿未提供】", true },
        { "待译", true },
        { " 待定 ", true },
        { "(待翻译)", true },
        { "[ 无译文 ] 稍后补上，谢谢各位的理解与支持", true },
        { "（原英文稿件未提供）", true },
        { "原英文稿件未提供", false },     // eight characters without a bracket
        { "暂无相关安排，请大家稍候片刻", false },
        { "暂无相关安排", true },          // six characters
        { "欢迎大家", false },
        { "", false },
        { "【待译】" + std::string(40, 'x'), false }, // longer than 40 characters
    };
    for (const auto& c : cases)
        EXPECT_EQ(isPlaceholder(c.text), c.placeholder) << c.text;
}

TEST(StageDirections, SpeakerLanguages)
{
    // Language letters count only right after a speaker word or a ·, with separators skipped.
    // Another character ends the run: in 中文/英文 the 文 stops it after 中. Repeats are kept once, in
    // order of appearance.
    struct Case {
        std::string note;
        std::vector<std::string> langs;
    } cases[] = {
        { "主持人（中英）", { "中文", "英语" } },
        { "男·粤", { "粤语" } },
        { "中英", {} },
        { "主持人：中文/英文", { "中文" } },
        { "女主持：泰/缅、英", { "泰语", "缅甸语", "英语" } },
        { "主持人 中+英 男：俄法", { "中文", "英语", "俄语", "法语" } },
        { "·印马 主持人 中中", { "印尼语", "马来语", "中文" } },
        { "主持人是中英", {} },
    };
    for (const auto& c : cases)
        EXPECT_EQ(speakerLangs(c.note), c.langs) << c.note;
}

TEST(StageDirections, Cells)
{
    std::vector<Cell> cells = {
        { "（掌声）", "欢迎（音乐）大家", "待译" },
        { "Hello", "second line" },
        {},
    };
    // Emptied lines vanish, but an empty cell stays in the row, so later cells keep their column.
    EXPECT_EQ(withoutStageDirections(cells), (std::vector<Cell> { { "欢迎大家" }, { "Hello", "second line" }, {} }));
    EXPECT_EQ(flatCells(cells), (std::vector<std::string> { "（掌声） 欢迎（音乐）大家 待译", "Hello second line", "" }));
}

} // namespace
} // namespace speechscript
