#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "toolkit/text/Face.h"

namespace toolkit {

enum class Direction { LeftToRight, RightToLeft };

// What the shaper gets for one run: the whole text as context, the run's
// range in it, direction, face, size (26.6 fixed point), script (ISO 15924
// tag packed big-endian like "Thai", 0 when unset) and language (empty).
struct ShapingInput {
    const std::u32string* text = nullptr;
    int runStart = 0;
    int runEnd = 0;
    Direction direction = Direction::LeftToRight;
    FacePtr face;
    int size = 0;
    uint32_t script = 0;
    std::string language;
};

// Packs a four-letter ISO 15924 code ("Thai") into a script tag.
uint32_t scriptTag(std::string_view code);

// Cuts the input's range into consecutive parts, each in the first face of
// the list that has its characters; a character no face has goes to the
// first face. Combining marks, joiners and variation selectors stay with the
// character before them when its face has them too.
std::vector<ShapingInput> splitByFace(const FaceList& faces, const ShapingInput& in);

// The script of a part drawn with a fallback face: that of its first
// character with a real script, else `fallback`.
uint32_t runScript(const ShapingInput& part, uint32_t fallback);

// The runs of the input in visual order: split by direction (from the
// bidirectional levels) and by face; fallback-face runs get their script.
std::vector<ShapingInput> splitRuns(const FaceList& faces, const ShapingInput& in);

} // namespace toolkit
