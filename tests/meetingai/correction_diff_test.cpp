/*
 * Checks how an edited sentence is reduced to before-and-after fragments. Text is seen as tokens,
 * whole Latin words or single characters, with spaces and punctuation left out. The cases run from
 * the tokens themselves through small edits to rewrites too long to report and inputs too large to
 * compare.
 */
#include <gtest/gtest.h>

#include "internal/meetingai/CorrectionDiff.h"
#include "internal/meetingai/Tokens.h"

namespace {

using meetingai::CorrectionFragment;
using meetingai::Token;
using Fragments = std::vector<CorrectionFragment>;

std::string repeat(std::string_view s, int n)
{
    std::string out;
    for (int i = 0; i < n; ++i)
        out += s;
    return out;
}

TEST(Tokenize, LatinWordsAndSingleCharacters)
{
    using T = std::vector<Token>;
    // An apostrophe or hyphen stays only inside a word; at an edge it is dropped, so the next line
    // gets AI from "AI-" and n from "'n'".
    EXPECT_EQ(meetingai::tokenize("don't e-mail COVID-19"), (T { { "don't", true }, { "e-mail", true }, { "COVID-19", true } }));
    EXPECT_EQ(meetingai::tokenize("AI- rock 'n' roll"), (T { { "AI", true }, { "rock", true }, { "n", true }, { "roll", true } }));
    EXPECT_EQ(meetingai::tokenize("U.S."), (T { { "U", true }, { "S", true } }));
    EXPECT_EQ(meetingai::tokenize("5G芯片，好！"), (T { { "5G", true }, { "芯", false }, { "片", false }, { "好", false } }));
    EXPECT_EQ(meetingai::tokenize("Привет ٣"), (T { { "П", false }, { "р", false }, { "и", false }, { "в", false }, { "е", false }, { "т", false }, { "٣", true } }));
    // The literal is split because b is a hex digit and would otherwise join the \xFF escape. The
    // invalid byte ends a word and yields no token.
    EXPECT_EQ(meetingai::tokenize(std::string("a\xFF" "b")), (T { { "a", true }, { "b", true } }));
    // A space returns only between two neighbouring word tokens, so "open ai" keeps its space and
    // "芯 片" loses it.
    EXPECT_EQ(meetingai::joinTokens(meetingai::tokenize("open ai 的 AI芯 片")), "open ai的AI芯片");
}

TEST(DiffCorrection, WorkedExamples)
{
    // Only 很 changed; a lone character is widened by one token on each side, giving 气很好.
    EXPECT_EQ(meetingai::DiffCorrection("今天天气很好", "今天天气真好"), (Fragments { { "气很好", "气真好" } }));
    EXPECT_EQ(meetingai::DiffCorrection("你好", "你们好"), (Fragments { { "你好", "你们好" } }));
    EXPECT_EQ(meetingai::DiffCorrection("我们用open ai的模型", "我们用OpenAI的模型"), (Fragments { { "open ai", "OpenAI" } }));
    EXPECT_EQ(meetingai::DiffCorrection("Hello, world!", "Hello world."), Fragments {});
}

TEST(DiffCorrection, EdgeCases)
{
    EXPECT_EQ(meetingai::DiffCorrection("同样的句子", "同样的句子"), Fragments {});
    EXPECT_EQ(meetingai::DiffCorrection("同样 的，句子", "同样的句子。"), Fragments {});
    EXPECT_EQ(meetingai::DiffCorrection("Hello world", "hello world"), (Fragments { { "Hello", "hello" } }));
    EXPECT_EQ(meetingai::DiffCorrection("", "你好"), (Fragments { { "", "你好" } }));
    EXPECT_EQ(meetingai::DiffCorrection("你好", ""), (Fragments { { "你好", "" } }));
    // At the very start: not widened to the left.
    EXPECT_EQ(meetingai::DiffCorrection("很好的天气", "真好的天气"), (Fragments { { "很好", "真好" } }));
    // At the very end: not widened to the right.
    EXPECT_EQ(meetingai::DiffCorrection("天气很好", "天气很棒"), (Fragments { { "很好", "很棒" } }));
}

TEST(DiffCorrection, LongRewritesAreDropped)
{
    std::string longOld = repeat("甲", 61);
    std::string longNew = repeat("乙", 61);
    // The long rewrite gives nothing, the short change after it still does.
    auto got = meetingai::DiffCorrection("开始" + longOld + "中间很好", "开始" + longNew + "中间真好");
    // The unchanged 中间 separates the two rewrites, so dropping the first leaves the second whole.
    EXPECT_EQ(got, (Fragments { { "间很好", "间真好" } }));
}

TEST(DiffCorrection, HugePasteIsBoundedAndSafe)
{
    // 3000 x 3000 tokens exceed the table limit: no fragment, no exhaustion.
    EXPECT_EQ(meetingai::DiffCorrection(repeat("甲", 3000), repeat("乙", 3000)), Fragments {});
    // A long common prefix costs no table rows.
    std::string head = repeat("同", 5000);
    // Both sides have 5002 tokens, a larger table than the 3000 x 3000 refused above, so the
    // prefix must be cut off before the size is judged. Widening still reaches back into it for
    // one 同.
    EXPECT_EQ(meetingai::DiffCorrection(head + "很好", head + "真好"), (Fragments { { "同很好", "同真好" } }));
}

} // namespace
