#pragma once

#include "internal/ui/overlay/OverlayImage.h"
#include "internal/ui/stream/SourceStreamStyle.h"
#include "internal/ui/stream/StreamTextEngine.h"
#include "toolkit/image/RgbaImage.h"

#include <memory>
#include <vector>

namespace ui {

// Paints one display line into a premultiplied image of the inner width and
// the line height: every shadow first, then every text, runs side by side.
toolkit::RgbaImage renderSourceStreamLine(const StreamTextEngine& engine, const SourceStreamStyle& style,
    const SourceStreamLine& line, float innerWidth, float lineHeight);

// The same line as the screen takes it: the columns up to the rightmost
// painted one, rounded up to whole blocks of 64 (a line typed a character at
// a time then keeps its texture's size for a while), at most the inner width;
// empty when nothing is painted. Columns no layer reaches are never cleared.
toolkit::RgbaImage renderSourceStreamLineColumns(const StreamTextEngine& engine, const SourceStreamStyle& style,
    const SourceStreamLine& line, float innerWidth, float lineHeight);

// The columns up to and including the rightmost painted one (0 for an image
// with nothing painted).
int paintedColumns(const toolkit::RgbaImage& img);
// The first `columns` columns of the image.
toolkit::RgbaImage leftColumns(const toolkit::RgbaImage& img, int columns);

// A line painted for the screen, with the layers it was painted from: the
// next painting of the same slot starts from it.
struct PaintedStreamLine {
    struct Layer {
        RGBAImagePtr image;
        int x = 0;
        // Columns from the left that equal the layer painted before it in
        // this place (0: not known).
        int keptColumns = 0;
    };
    std::vector<Layer> layers;
    // As renderSourceStreamLineColumns paints it; null when nothing is painted.
    std::shared_ptr<const toolkit::RgbaImage> image;
    // The columns from the left that equal the painting before it.
    int keptColumns = 0;
};

// The same pixels as renderSourceStreamLineColumns, painted from `before`
// (the slot's last painting, or null) where it can be: a line typed a
// character further keeps the columns its layers share with the last
// painting, and only the layers' columns from the first that differs on are
// painted again.
PaintedStreamLine paintSourceStreamLine(const StreamTextEngine& engine, const SourceStreamStyle& style,
    const SourceStreamLine& line, float innerWidth, float lineHeight, const PaintedStreamLine* before);

// How far right the painted pixels of a straight-alpha segment reach in an
// image of `width` x `height` when drawn at (x, y): one past the rightmost
// painted column inside the image, 0 when none is.
int paintedReach(const RGBAImage& segment, int x, int y, int width, int height);

// Copies the painted pixels of a straight-alpha segment into `dst` at (x, y)
// as premultiplied colour; transparent pixels change nothing.
void drawSegmentNRGBA(toolkit::RgbaImage& dst, const RGBAImage& segment, int x, int y);
// The same, only into the columns of `dst` from `fromColumn` on.
void drawSegmentNRGBA(toolkit::RgbaImage& dst, const RGBAImage& segment, int x, int y, int fromColumn);

} // namespace ui
