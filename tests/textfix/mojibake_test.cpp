#include <gtest/gtest.h>

#include "internal/textfix/LegacyEncoding.h"
#include "internal/textfix/Mojibake.h"

namespace {

using textfix::CodePage;

// The UTF-8 bytes of `s`, each taken as the code point of its value (the
// Latin-1 misreading).
std::string asLatin1(std::string_view s)
{
    std::string out;
    for (unsigned char b : s) {
        if (b < 0x80) {
            out.push_back(static_cast<char>(b));
        } else {
            out.push_back(static_cast<char>(0xC0 | (b >> 6)));
            out.push_back(static_cast<char>(0x80 | (b & 0x3F)));
        }
    }
    return out;
}

TEST(FixMojibake, Repairs)
{
    struct Case {
        const char* name;
        std::string in;
        std::string want;
    };
    const Case cases[] = {
        // ä ½ NBSP å ¥ ½: score 8, the Latin-1 candidate scores 0.
        { "chinese read as latin-1", "\u00E4\u00BD\u00A0\u00E5\u00A5\u00BD", "你好" },
        { "longer chinese read as latin-1", asLatin1("今天的会议现在开始"), "今天的会议现在开始" },
        { "thai read as latin-1", asLatin1("สวัสดีครับ"), "สวัสดีครับ" },
        // 鐜板湪: three of the eight GB18030 ideographs, score 9.
        { "chinese read as gb18030", "鐜板湪", "现在" },
        // â€™ holds € and ™, which Latin-1 cannot give back: only the
        // Windows-1252 candidate exists.
        { "apostrophe read as windows-1252", "Itâ€™s", "It’s" },
        { "mixed ascii and latin-1 garble", "Hello " + asLatin1("世界"), "Hello 世界" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(textfix::FixMojibake(c.in), c.want) << c.name;
}

TEST(FixMojibake, LeavesGoodAndUndecidableTextAlone)
{
    const std::string cases[] = {
        "",
        "plain ascii, with punctuation: 1.5!",
        "你好，世界。",
        "สวัสดีครับ",
        "こんにちは、한국어",
        "café crème, naïve façade",
        "Ünïcödé – “quoted” — fine",
        // 你好 read as GB18030: ideographs and a katakana outside the eight
        // tell-tale ones; it scores 0 and nothing can score lower.
        "浣犲ソ",
        // 你在 read as GB18030 scores 3; 你在 scores 0, only 3 better, and is
        // less readable by the count: rejected.
        "浣犲湪",
        // é read as Latin-1 is Ã© (score 4); é itself scores 4 as well.
        "cafÃ©",
        // A replacement character scores 10 but has no Latin-1 candidate,
        // and a lone U+FFFD is not what any encoding reads back as UTF-8.
        "bad \uFFFD byte",
        std::string("bad \xFF byte"),
    };
    for (const auto& in : cases)
        EXPECT_EQ(textfix::FixMojibake(in), in) << in;
}

TEST(MojibakeScore, Weights)
{
    EXPECT_EQ(textfix::mojibakeScore("你好 hello"), 0);
    EXPECT_EQ(textfix::mojibakeScore("\uFFFD"), 10);
    EXPECT_EQ(textfix::mojibakeScore(std::string("\xFF")), 10); // bad byte counts as U+FFFD
    EXPECT_EQ(textfix::mojibakeScore(std::string("\x01\t\n\r", 4)), 5);
    EXPECT_EQ(textfix::mojibakeScore("\u0085\u009F"), 10);
    EXPECT_EQ(textfix::mojibakeScore("Ã€™"), 12);
    EXPECT_EQ(textfix::mojibakeScore("áâ÷"), 0); // not members of the set
    EXPECT_EQ(textfix::mojibakeScore("鐜板湪"), 9);
    EXPECT_EQ(textfix::mojibakeScore("\u00E4\u00BD\u00A0\u00E5\u00A5\u00BD"), 8);
}

TEST(MojibakeScore, LatinSetHasExactly85Members)
{
    int members = 0;
    for (char32_t r = 0x80; r < 0x2200; ++r) {
        std::string s;
        if (r < 0x800) {
            s = { static_cast<char>(0xC0 | (r >> 6)), static_cast<char>(0x80 | (r & 0x3F)) };
        } else {
            s = { static_cast<char>(0xE0 | (r >> 12)), static_cast<char>(0x80 | ((r >> 6) & 0x3F)),
                static_cast<char>(0x80 | (r & 0x3F)) };
        }
        members += textfix::mojibakeScore(s) == 4;
    }
    EXPECT_EQ(members, 85);
}

TEST(ReadableScore, Weights)
{
    EXPECT_EQ(textfix::readableScore("中ไあア한"), 15);
    EXPECT_EQ(textfix::readableScore("aZé9٣"), 5); // letters and decimal digits of any script
    EXPECT_EQ(textfix::readableScore(" ,.!？—½"), 0);
}

TEST(MojibakeCandidates, OrderAndValidity)
{
    // Latin-1 and Windows-1252 agree here; GB18030 of these letters is not UTF-8.
    auto c = textfix::mojibakeCandidates("\u00E4\u00BD\u00A0\u00E5\u00A5\u00BD");
    ASSERT_EQ(c.size(), 2u);
    EXPECT_EQ(c[0], "你好");
    EXPECT_EQ(c[1], "你好");

    c = textfix::mojibakeCandidates("鐜板湪");
    ASSERT_EQ(c.size(), 1u);
    EXPECT_EQ(c[0], "现在");

    EXPECT_TRUE(textfix::mojibakeCandidates(std::string("\xFF")).empty());
}

TEST(EncodeLegacy, Windows1252)
{
    EXPECT_EQ(textfix::encodeLegacy("é€…—", CodePage::Windows1252), std::string("\xE9\x80\x85\x97"));
    // The five bytes Windows-1252 leaves undefined read as C1 controls and
    // must map back, or text that held them could not be repaired.
    EXPECT_EQ(textfix::encodeLegacy("\u0081\u008D\u008F\u0090\u009D", CodePage::Windows1252),
        std::string("\x81\x8D\x8F\x90\x9D"));
    // No silent substitute byte for what the code page lacks.
    EXPECT_EQ(textfix::encodeLegacy("中", CodePage::Windows1252), std::nullopt);
    EXPECT_EQ(textfix::encodeLegacy("\u0080", CodePage::Windows1252), std::nullopt);
    EXPECT_EQ(textfix::encodeLegacy(std::string("a\xFF"), CodePage::Windows1252), std::nullopt);
    EXPECT_EQ(textfix::encodeLegacy("", CodePage::Windows1252), std::string());
}

TEST(EncodeLegacy, GB18030)
{
    EXPECT_EQ(textfix::encodeLegacy("中文a", CodePage::GB18030), std::string("\xD6\xD0\xCE\xC4" "a"));
    EXPECT_EQ(textfix::encodeLegacy("€", CodePage::GB18030), std::string("\xA2\xE3"));
    EXPECT_EQ(textfix::encodeLegacy("\U00020000", CodePage::GB18030), std::string("\x95\x32\x82\x36"));
    EXPECT_EQ(textfix::encodeLegacy(std::string("\xC3"), CodePage::GB18030), std::nullopt);
}

} // namespace
