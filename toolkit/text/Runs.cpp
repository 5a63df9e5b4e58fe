/*
 * Cuts a range of text into runs that each have one direction and one face, ready for shaping.
 * splitRuns takes the bidirectional levels of the range, walks its runs in visual order and passes
 * each to splitByFace, then asks runScript for the script of parts that landed on a fallback face.
 * Everything is computed from the arguments, and the parts point at the caller's text, which must
 * outlive them.
 */
#include "toolkit/text/Runs.h"

#include <unicode/uchar.h>

#include <algorithm>
#include <unicode/uscript.h>

#include "toolkit/text/Bidi.h"

namespace toolkit {

namespace {

bool sticksToPrevious(char32_t c)
{
    // ICU classes the joiners as format characters, so the mark categories below would miss them.
    if (c == 0x200C || c == 0x200D || (c >= 0xFE00 && c <= 0xFE0F) || (c >= 0xE0100 && c <= 0xE01EF))
        return true;
    auto gc = u_charType(UChar32(c));
    return gc == U_NON_SPACING_MARK || gc == U_COMBINING_SPACING_MARK || gc == U_ENCLOSING_MARK;
}

size_t faceFor(const FaceList& faces, char32_t c)
{
    for (size_t i = 0; i < faces.size(); ++i)
        if (faces[i]->hasGlyph(c))
            return i;
    return 0;
}

} // namespace

uint32_t scriptTag(std::string_view code)
{
    if (code.size() != 4)
        return 0;
    // "Thai" packs to 0x54686169. The uint8_t casts stop a negative char from spreading its sign
    // bits.
    return uint32_t(uint8_t(code[0])) << 24 | uint32_t(uint8_t(code[1])) << 16 | uint32_t(uint8_t(code[2])) << 8
        | uint32_t(uint8_t(code[3]));
}

std::vector<ShapingInput> splitByFace(const FaceList& faces, const ShapingInput& in)
{
    std::vector<ShapingInput> out;
    if (faces.empty() || in.runStart >= in.runEnd) {
        if (in.runStart < in.runEnd)
            out.push_back(in);
        return out;
    }
    const auto& text = *in.text;
    size_t current = 0;
    int start = in.runStart;
    for (int i = in.runStart; i < in.runEnd; ++i) {
        char32_t c = text[i];
        size_t f;
        // Without this a mark would go to the earliest face that has it, cutting it off from a
        // base letter drawn with a later one.
        if (i > in.runStart && sticksToPrevious(c) && faces[current]->hasGlyph(c))
            f = current;
        else
            f = faceFor(faces, c);
        // The first character only sets the face; comparing it with the initial 0 could emit an
        // empty part.
        if (i == in.runStart) {
            current = f;
            continue;
        }
        if (f != current) {
            ShapingInput part = in;
            part.runStart = start;
            part.runEnd = i;
            part.face = faces[current];
            out.push_back(std::move(part));
            start = i;
            current = f;
        }
    }
    // The last part is still open here and keeps the input's runEnd. Faces 0, 0, 1, 0 give [0,2),
    // [2,3) and [3,4).
    ShapingInput part = in;
    part.runStart = start;
    part.face = faces[current];
    out.push_back(std::move(part));
    return out;
}

uint32_t runScript(const ShapingInput& part, uint32_t fallback)
{
    for (int i = part.runStart; i < part.runEnd; ++i) {
        UErrorCode err = U_ZERO_ERROR;
        UScriptCode sc = uscript_getScript(UChar32((*part.text)[i]), &err);
        // Digits, spaces and marks say nothing about the script, so "12" before a Thai letter
        // still yields Thai.
        if (U_FAILURE(err) || sc == USCRIPT_INHERITED || sc == USCRIPT_COMMON || sc == USCRIPT_UNKNOWN)
            continue;
        if (const char* name = uscript_getShortName(sc))
            return scriptTag(name);
    }
    return fallback;
}

std::vector<ShapingInput> splitRuns(const FaceList& faces, const ShapingInput& in)
{
    std::u32string_view range(in.text->data() + in.runStart, size_t(in.runEnd - in.runStart));
    std::vector<uint8_t> levels;
    std::vector<ShapingInput> out;
    if (!bidiLevels(range, levels)) {
        out = splitByFace(faces, in);
    } else {
        for (const auto& run : visualRuns(levels)) {
            ShapingInput sub = in;
            // Levels were computed on the range alone, so run offsets start at 0 and need
            // shifting.
            sub.runStart = in.runStart + run.start;
            sub.runEnd = in.runStart + run.end;
            bool rtl = run.level % 2 == 1;
            if (rtl)
                sub.direction = Direction::RightToLeft;
            auto parts = splitByFace(faces, sub);
            // splitByFace returns text order; right to left, [0,3) and [3,5) must be drawn as
            // [3,5), [0,3).
            if (rtl)
                std::reverse(parts.begin(), parts.end());
            for (auto& p : parts)
                out.push_back(std::move(p));
        }
    }
    const Face* primary = faces.empty() ? nullptr : faces.front().get();
    for (auto& p : out)
        if (p.face.get() != primary)
            p.script = runScript(p, in.script);
    return out;
}

} // namespace toolkit
