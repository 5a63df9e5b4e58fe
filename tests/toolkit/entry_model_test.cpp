/*
 * Exercises the text, cursor and selection rules of an entry without a window. Cursor positions
 * are byte offsets into UTF-8 text, yet moves and deletions go by whole visible characters, so the
 * expected numbers follow from byte lengths.
 */
#include <gtest/gtest.h>

#include "toolkit/widget/EntryModel.h"

using namespace toolkit;

TEST(EntryModel, TypingDeletingAndMovingByCharacterAndWord)
{
    EntryModel m;
    EXPECT_TRUE(m.insert("热词 one"));
    EXPECT_EQ(m.text(), "热词 one");
    // The text has ten bytes: two characters of three, a space and "one". The word starts at 7.
    m.moveLeft(false, true);
    EXPECT_EQ(m.cursor(), 7u) << "word left stops at the start of \"one\"";
    m.moveLeft(false);
    m.moveLeft(false);
    EXPECT_EQ(m.cursor(), 3u) << "one Chinese character is three bytes";
    EXPECT_TRUE(m.backspace());
    EXPECT_EQ(m.text(), "词 one");
    EXPECT_TRUE(m.deleteForward());
    EXPECT_EQ(m.text(), " one");
    EXPECT_FALSE(m.backspace()) << "nothing before the cursor";
    m.setCursor(m.text().size());
    EXPECT_TRUE(m.backspace(true));
    EXPECT_EQ(m.text(), " ");
    m.setText("e\u0301!");
    // The string has four bytes. The first move passes "!" to 3, the second passes the mark and
    // its base to 0.
    m.moveLeft(false);
    m.moveLeft(false);
    EXPECT_EQ(m.cursor(), 0u) << "a base and its combining mark move as one";
    EXPECT_TRUE(m.deleteForward());
    EXPECT_EQ(m.text(), "!");
}

TEST(EntryModel, SelectionReplaceAndCollapse)
{
    EntryModel m;
    m.setText("hello world");
    m.setCursor(0);
    m.moveRight(true, true);
    EXPECT_EQ(m.selectedText(), "hello");
    EXPECT_TRUE(m.insert("bye"));
    EXPECT_EQ(m.text(), "bye world");
    EXPECT_FALSE(m.hasSelection());
    m.selectAll();
    EXPECT_EQ(m.selectedText(), "bye world");
    m.moveLeft(false);
    EXPECT_EQ(m.cursor(), 0u) << "Left collapses a selection to its start";
    // The ends may come in reverse; selection() returns them in order, and Right collapses to the
    // later one.
    m.select(4, 2);
    EXPECT_EQ(m.selection(), (std::pair<size_t, size_t> { 2, 4 }));
    m.moveRight(false);
    EXPECT_EQ(m.cursor(), 4u);
    m.setCursor(100);
    EXPECT_EQ(m.cursor(), m.text().size()) << "clamped";
    m.setCursor(1);
    m.setText("中");
    m.setCursor(1);
    EXPECT_EQ(m.cursor(), 0u) << "a cursor inside a character snaps back";
}

TEST(EntryModel, LineBreaksFollowTheMode)
{
    EntryModel single;
    single.insert("a\r\nb\nc");
    EXPECT_EQ(single.text(), "a b c") << "a single line turns breaks into spaces and drops CR";
    EntryModel multi(true);
    multi.insert("a\r\nb");
    EXPECT_EQ(multi.text(), "a\nb");
    // Leaving multi-line mode also converts the breaks already in the text.
    multi.setMultiLine(false);
    EXPECT_EQ(multi.text(), "a b");
    EntryModel bad;
    bad.insert(std::string("x\xff", 2));
    EXPECT_EQ(bad.text(), "x\uFFFD") << "invalid bytes become U+FFFD";
}
