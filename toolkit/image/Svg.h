#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

#include "internal/core/Result.h"
#include "toolkit/image/Held.h"

namespace toolkit {

// What an SVG may ask to draw, counted before it is handed to the renderer:
// its elements, each <use> counted again with everything it repeats (so a
// fan-out of uses is refused unwalked), and its filter steps. Drawing time
// has no such count: the program draws an SVG in a helper process it can
// end (toolkit/image/PictureWire.h).
inline constexpr int MaxSvgElements = 20000;
inline constexpr int MaxSvgFilterPrimitives = 100;

// Reads the document with expat and refuses it past those counts, or when
// it does not read, with "image decode failed: the SVG …". The document is
// read a mebibyte at a time; `goOn`, when given, is asked before each, and
// a false answer ends the count with "image decode failed: stopped".
core::Result<> checkSvgCost(std::string_view bytes, const std::function<bool()>& goOn = {});
// The same count over a source, read a mebibyte at a time: the document is
// never held whole.
class PictureSource;
core::Result<> checkSvgCost(PictureSource& source, const std::function<bool()>& goOn = {});

// Draws an SVG as a window holds it (toolkit/image/Held.h): the whole
// document scaled to at most the bound, side by side, and no corner (the
// renderer would work filters out over the whole document at its own size
// to cut one): tiled, a document larger than the bound repeats as it is
// held. Its own size is its width and height, else its view box.
// Premultiplied. Checked by checkSvgCost first. Runs as long as the
// renderer takes: the program calls it in the helper.
core::Result<HeldPicture> drawSvgHeld(std::string_view bytes, PixelBound bound);

} // namespace toolkit
