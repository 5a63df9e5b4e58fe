/*
 * Checks how splitRuns cuts a string into runs by font face, script and direction, and in what
 * order the runs come back. Each test makes a UI context, then the fixture's faces, and passes a
 * face list and a string to runsOf. That helper copies every run into a Part, so the expectations
 * can compare text and face pointers directly. The order of the face list matters, since its first
 * face is the primary one.
 */
#include <gtest/gtest.h>

#include "internal/core/Utf8.h"
#include "text_fixture.h"
#include "toolkit/text/Runs.h"
#include "toolkit/UiContext.h"

using namespace toolkit;

namespace {

// Holds its own copy of the text but a bare face pointer, which is compared by identity and relies
// on the fixture keeping the faces alive.
struct Part {
    std::u32string text;
    const Face* face;
    Direction dir;
    uint32_t script;
};

// The list must not be empty, because its front becomes the primary face. The whole string is
// shaped, from its start to text.size().
std::vector<Part> runsOf(const FaceList& faces, const std::u32string& text)
{
    ShapingInput in;
    in.text = &text;
    in.runEnd = int(text.size());
    in.face = faces.front();
    in.size = 14 * 64;
    std::vector<Part> out;
    for (auto& r : splitRuns(faces, in))
        out.push_back({ text.substr(r.runStart, r.runEnd - r.runStart), r.face.get(), r.direction, r.script });
    return out;
}

// Returns the first part containing t, or null. The pointer leads into the caller's vector, so
// that vector must outlive it.
const Part* partWith(const std::vector<Part>& parts, std::u32string_view t)
{
    for (auto& p : parts)
        if (p.text.find(t) != std::u32string::npos)
            return &p;
    return nullptr;
}

} // namespace

TEST(TextRuns, LatinWordInAFontThatHasItIsOneRun)
{
    toolkit::OwnUiContext ui;
    ScriptFaces f;
    REQUIRE_FONTS(f);
    auto parts = runsOf({ f.latin, f.thai }, U"Hello");
    ASSERT_EQ(parts.size(), 1u);
    EXPECT_EQ(parts[0].face, f.latin.get());
    EXPECT_EQ(parts[0].script, 0u);
}

TEST(TextRuns, ThaiInAChineseLabelGoesToTheThaiFallbackWithItsScript)
{
    toolkit::OwnUiContext ui;
    ScriptFaces f;
    REQUIRE_FONTS(f);
    auto parts = runsOf(f.interfaceList(), U"中文ภาษาไทย中文");
    ASSERT_EQ(parts.size(), 3u);
    EXPECT_EQ(parts[0].face, f.cjk.get());
    EXPECT_EQ(parts[0].script, 0u);
    EXPECT_EQ(parts[1].text, U"ภาษาไทย");
    EXPECT_EQ(parts[1].face, f.thai.get());
    EXPECT_EQ(parts[1].script, scriptTag("Thai"));
    EXPECT_EQ(parts[2].face, f.cjk.get());
}

TEST(TextRuns, MixedScriptsPickTheirFacesAndArabicRunsRightToLeft)
{
    toolkit::OwnUiContext ui;
    ScriptFaces f;
    REQUIRE_FONTS(f);
    std::u32string text = U"中文 Hello ไทย مرحبا 123 हिन्दी မြန်မာ ខ្មែរ";
    auto parts = runsOf(f.interfaceList(), text);
    struct Want {
        std::u32string_view word;
        const Face* face;
        const char* script;
        Direction dir;
    };
    const Want wants[] = {
        { U"中文", f.cjk.get(), nullptr, Direction::LeftToRight },
        { U"Hello", f.cjk.get(), nullptr, Direction::LeftToRight },
        { U"ไทย", f.thai.get(), "Thai", Direction::LeftToRight },
        { U"مرحبا", f.arabic.get(), "Arab", Direction::RightToLeft },
        { U"123", f.cjk.get(), nullptr, Direction::LeftToRight },
        { U"हिन्दी", f.devanagari.get(), "Deva", Direction::LeftToRight },
        { U"မြန်မာ", f.myanmar.get(), "Mymr", Direction::LeftToRight },
        { U"ខ្មែរ", f.khmer.get(), "Khmr", Direction::LeftToRight },
    };
    for (auto& w : wants) {
        auto p = partWith(parts, w.word);
        ASSERT_NE(p, nullptr) << core::utf8::fromRunes(w.word);
        // Runs in the primary face may also hold neighbouring spaces, so for those words
        // containment is enough. A word in a fallback face must be a run of its own.
        if (w.face != f.cjk.get()) {
            EXPECT_EQ(p->text, w.word) << "marks and joiners stay with their base";
        }
        EXPECT_EQ(p->face, w.face) << core::utf8::fromRunes(w.word);
        EXPECT_EQ(p->script, w.script ? scriptTag(w.script) : 0u) << core::utf8::fromRunes(w.word);
        EXPECT_EQ(p->dir, w.dir) << core::utf8::fromRunes(w.word);
    }
    // The digits after the Arabic word stand to its left in visual order.
    EXPECT_LT(partWith(parts, U"123"), partWith(parts, U"مرحبا"));
}

TEST(TextRuns, RightToLeftRunNeedingTwoFacesHasItsPartsReversed)
{
    toolkit::OwnUiContext ui;
    ScriptFaces f;
    REQUIRE_FONTS(f);
    // The Arabic pair comes first in the string, yet the runs are expected in visual order:
    // Hebrew, space, Arabic.
    auto parts = runsOf({ f.latin, f.arabic, f.hebrew }, U"بب אא");
    ASSERT_EQ(parts.size(), 3u);
    EXPECT_EQ(parts[0].text, U"אא");
    EXPECT_EQ(parts[0].face, f.hebrew.get());
    EXPECT_EQ(parts[0].script, scriptTag("Hebr"));
    EXPECT_EQ(parts[1].text, U" ");
    EXPECT_EQ(parts[2].text, U"بب");
    EXPECT_EQ(parts[2].face, f.arabic.get());
    for (auto& p : parts)
        EXPECT_EQ(p.dir, Direction::RightToLeft);
}

TEST(TextRuns, TextWithoutRightToLeftIsNeverReordered)
{
    toolkit::OwnUiContext ui;
    ScriptFaces f;
    REQUIRE_FONTS(f);
    // Brackets, digits and punctuation around the Thai word may split into several runs, but
    // joining them in order must restore the input.
    auto parts = runsOf(f.interfaceList(), U"(1,234) 5% ไทย!");
    std::u32string joined;
    for (auto& p : parts)
        joined += p.text;
    EXPECT_EQ(joined, U"(1,234) 5% ไทย!");
}

TEST(TextRuns, CharacterNoFaceHasGoesToThePrimaryFace)
{
    toolkit::OwnUiContext ui;
    ScriptFaces f;
    REQUIRE_FONTS(f);
    // The unsupported character sits between two Latin letters and must not break their run.
    auto parts = runsOf({ f.latin, f.thai }, U"a\U000E0FFFb");
    ASSERT_EQ(parts.size(), 1u);
    EXPECT_EQ(parts[0].face, f.latin.get());
}
