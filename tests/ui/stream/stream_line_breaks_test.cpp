// Where the subtitle wrap may break a line: between words, found by the line
// break rules in scripts that write no spaces; inside a word only when the
// word alone is wider than the line.
#include "StreamFixture.h"

#include <set>

#include "internal/ui/overlay/OverlayText.h"
#include "tests/ui/stream/UnpaddedStyle.h"

using namespace ui;

namespace {

using streamtest::unpadded;

} // namespace

TEST_F(StreamTest, LinesBreakBetweenWordsInEveryScript)
{
    struct Case {
        const char* what;
        std::string text;
        float width;
        std::vector<std::string> lines;
    } cases[] = {
        // ขอบคุณ (6 code points) | ทุก (3) | ท่าน (4): seven fit a line.
        { "Thai", "ขอบคุณทุกท่าน", 160, { "ขอบคุณ", "ทุกท่าน" } },
        { "Thai, a word that fills the line", "ขอบคุณทุกท่าน", 200, { "ขอบคุณทุก", "ท่าน" } },
        { "Lao", "ສະບາຍດີທຸກຄົນ", 200, { "ສະບາຍດີ", "ທຸກຄົນ" } },
        { "Khmer", "ខ្ញុំស្រឡាញ់ភាសាខ្មែរ", 270, { "ខ្ញុំស្រឡាញ់", "ភាសាខ្មែរ" } },
        { "Myanmar", "မင်္ဂလာပါခင်ဗျာ", 200, { "မင်္ဂလာပါ", "ခင်ဗျာ" } },
        // Between ideographs, but closing punctuation stays with its character.
        { "CJK", "我们开会议，讨论。", 100, { "我们开会", "议，讨", "论。" } },
        { "Latin", "Hello wide world", 130, { "Hello wide ", "world" } },
        // Wider than the line alone: cut between clusters (a vowel mark stays
        // with its consonant), starting on a line of its own.
        { "a too-long word", "ok ขอบคุณ", 100, { "ok ", "ขอบ", "คุณ" } },
        { "mixed", "Thank you ขอบคุณทุกท่าน", 200, { "Thank you ", "ขอบคุณทุก", "ท่าน" } },
    };
    for (const auto& c : cases) {
        WrapLineState s = StreamWrapper(engine, unpadded()).wrapRuns({ { c.text, false, false, 0 } }, c.width, {});
        EXPECT_EQ(texts(linesOfWrapState(s)), c.lines) << c.what;
    }
}

TEST_F(StreamTest, TypedThaiMovesToTheNextLineWordByWord)
{
    // Revealed a code point at a time, the open line is wrapped again each
    // time: the words end where a fresh wrap of the whole text puts them.
    const std::string text = "ขอบคุณทุกท่านที่มาร่วมงาน";
    auto m = make();
    m->SetStyle(unpadded());
    std::string shown;
    for (char32_t c : core::utf8::runes(text)) {
        core::utf8::append(shown, c);
        m->SetStreaming(shown, "");
        m->allDisplayLines(180);
    }
    auto fresh = make();
    fresh->SetStyle(unpadded());
    fresh->SetStreaming(text, "");
    const auto lines = texts(m->allDisplayLines(180));
    EXPECT_EQ(lines, texts(fresh->allDisplayLines(180)));
    // Every line ends where a word of the whole text ends.
    std::set<std::size_t> wordEnds;
    std::size_t at = 0;
    for (auto piece : lineBreakPieces(text))
        wordEnds.insert(at += piece.size());
    std::string shownSoFar;
    for (const auto& l : lines) {
        shownSoFar += l;
        EXPECT_TRUE(wordEnds.count(shownSoFar.size())) << "a line ends inside a word: " << l;
    }
    EXPECT_EQ(shownSoFar, text);
}

TEST(LineBreakPieces, JoinBackAndSplitWhereWordsEnd)
{
    struct Case {
        std::string text;
        std::vector<std::string_view> pieces;
    } cases[] = {
        { "", {} },
        { "ขอบคุณทุกท่าน", { "ขอบคุณ", "ทุก", "ท่าน" } },
        { "Hello  world", { "Hello  ", "world" } },
        { "今天，好", { "今", "天，", "好" } },
    };
    for (const auto& c : cases)
        EXPECT_EQ(lineBreakPieces(c.text), c.pieces) << c.text;
    // Bytes that are no UTF-8 are kept where they were.
    const std::string broken = "ab\xff\xfe cd";
    std::string joined;
    for (auto piece : lineBreakPieces(broken))
        joined += piece;
    EXPECT_EQ(joined, broken);
}
