// The overlay wrap of scripts without spaces breaks where a word ends, with
// the real fonts: a Thai line ends between words, and a word wider than the
// line is the only one cut.
#include <gtest/gtest.h>

#include <set>

#include "internal/ui/overlay/OverlayText.h"
#include "tests/ui/overlay/OverlayFixture.h"

using namespace ui;

namespace {

// The byte offsets in `text` where a word ends.
std::set<std::size_t> wordEnds(const std::string& text)
{
    std::set<std::size_t> ends;
    std::size_t at = 0;
    for (auto piece : lineBreakPieces(text))
        ends.insert(at += piece.size());
    return ends;
}

} // namespace

TEST_F(OverlayFixture, ThaiAndLaoLinesEndBetweenWords)
{
    struct Case {
        const char* font;
        std::string text;
    } cases[] = {
        { "NotoSansThai-Bold.ttf", "ขอบคุณทุกท่านที่มาร่วมงานในวันนี้ และขอให้ทุกคนมีความสุข" },
        { "NotoSansLao-Bold.ttf", "ສະບາຍດີທຸກຄົນ ຂອບໃຈຫຼາຍໆທີ່ມາຮ່ວມງານມື້ນີ້" },
    };
    for (const auto& c : cases) {
        auto s = style(c.font, 36);
        auto lines = engine().wrapText(c.text, 320, s);
        ASSERT_GT(lines.size(), 1u) << c.font;
        const auto ends = wordEnds(c.text);
        // The lines are the text without the blanks at the breaks.
        std::size_t at = 0;
        for (const auto& l : lines) {
            at = c.text.find(l, at);
            ASSERT_NE(at, std::string::npos) << l;
            at += l.size();
            std::size_t next = at;
            while (next < c.text.size() && c.text[next] == ' ')
                ++next;
            EXPECT_TRUE(ends.count(at) || ends.count(next)) << c.font << ": a line ends inside a word: " << l;
        }
        EXPECT_EQ(at, c.text.size());
    }

    // One word wider than the line alone is cut between its clusters.
    auto s = style("NotoSansThai-Bold.ttf", 36);
    auto lines = engine().wrapText("ขอบคุณ", 60, s);
    EXPECT_GT(lines.size(), 1u);
    std::string rejoined;
    for (const auto& l : lines)
        rejoined += l;
    EXPECT_EQ(rejoined, "ขอบคุณ");
}
