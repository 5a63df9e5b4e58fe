/*
 * Keeps each window's size and position as text entries in the preference store, one entry per
 * field, and searches for a spot that overlaps none of the given rectangles. Integer reads share
 * one strict parser, so a missing or malformed entry becomes the caller's fallback instead of an
 * error. A position counts only while its saved flag is on. The search uses no stored state.
 */
#include "internal/ui/display/WindowPlacement.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "internal/core/Strings.h"
#include "internal/ui/windows/WindowFrame.h"

namespace ui {

namespace {

constexpr std::string_view kFields[] = { "width", "height", "pos_x", "pos_y", "pos_saved" };

int roundHalfUpClamped(float v)
{
    // Halves go up: 2.5 gives 3 and -2.5 gives -2. Double holds both int limits exactly, which
    // float cannot do for 2147483647.
    double r = std::floor(double(v) + 0.5);
    // NaN would pass through the clamp and make the cast undefined.
    if (!std::isfinite(r))
        return 0;
    return int(std::clamp(r, -2147483648.0, 2147483647.0));
}

} // namespace

int WindowGeometryPrefs::readInt(std::string_view key, std::string_view field, int fallback) const
{
    std::string text = m_prefs.StringWithFallback(translationWindowPrefKey(key, field), "");
    std::string_view t = core::trimSpace(text);
    int v = 0;
    auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
    // The whole trimmed text must be a number that fits an int: "720" is taken, while "720px" and
    // "7.5" give the fallback.
    if (t.empty() || ec != std::errc() || end != t.data() + t.size())
        return fallback;
    return v;
}

void WindowGeometryPrefs::storeWindowGeometry(std::string_view key, float x, float y, bool positionOk, bool sizeOk,
    float width, float height)
{
    // Size and position are stored independently. A width of 100 is stored as 320, one of 2500 as
    // 1920.
    if (sizeOk) {
        m_prefs.SetString(translationWindowPrefKey(key, "width"),
            std::to_string(std::clamp(roundHalfUpClamped(width), kStoredMinWidth, kStoredMaxWidth)));
        m_prefs.SetString(translationWindowPrefKey(key, "height"),
            std::to_string(std::clamp(roundHalfUpClamped(height), kStoredMinHeight, kStoredMaxHeight)));
    }
    int px = roundHalfUpClamped(x), py = roundHalfUpClamped(y);
    if (positionOk && isValidWindowPosition(px, py)) {
        m_prefs.SetString(translationWindowPrefKey(key, "pos_x"), std::to_string(px));
        m_prefs.SetString(translationWindowPrefKey(key, "pos_y"), std::to_string(py));
        // Written after both coordinates, so the flag is not turned on before they are stored.
        m_prefs.SetBool(translationWindowPrefKey(key, "pos_saved"), true);
    }
}

void WindowGeometryPrefs::clearWindowGeometry(std::string_view key)
{
    if (core::trimSpace(key).empty())
        return;
    // The text store has no removal: an empty text reads as absent for every
    // reader here (numbers and switches fall back to their defaults).
    for (auto field : kFields)
        m_prefs.SetString(translationWindowPrefKey(key, field), "");
}

bool WindowGeometryPrefs::positionSaved(std::string_view key) const
{
    return m_prefs.BoolWithFallback(translationWindowPrefKey(key, "pos_saved"), false);
}

bool WindowGeometryPrefs::hasSavedWindowGeometry(std::string_view key) const
{
    return positionSaved(key) || storedSize(key).has_value();
}

SavedPosition WindowGeometryPrefs::savedWindowPosition(std::string_view key) const
{
    if (!positionSaved(key))
        return {};
    int x = readInt(key, "pos_x", 0), y = readInt(key, "pos_y", 0);
    // Checked on reading too, so an entry out of range counts as no position even with the flag
    // on.
    if (!isValidWindowPosition(x, y))
        return {};
    return { x, y, true };
}

std::optional<std::pair<int, int>> WindowGeometryPrefs::storedSize(std::string_view key) const
{
    int w = readInt(key, "width", 0), h = readInt(key, "height", 0);
    if (w <= 0 || h <= 0)
        return std::nullopt;
    return std::pair { w, h };
}

int WindowGeometryPrefs::storedWidth(std::string_view key) const { return readInt(key, "width", kDefaultStoredWidth); }

int WindowGeometryPrefs::storedHeight(std::string_view key) const
{
    return readInt(key, "height", kDefaultStoredHeight);
}

bool rectsOverlap(const PixelRect& a, const PixelRect& b)
{
    // Strict comparisons: rectangles that only touch do not overlap, so a window placed with gap 0
    // directly below another is free.
    return a.x < b.x + b.w && b.x < a.x + a.w && a.y < b.y + b.h && b.y < a.y + a.h;
}

PlacementResult searchFreePlace(int x, int y, int w, int h, const std::vector<PixelRect>& occupied,
    const PlacementArea& area, int gap)
{
    // Example: a 200 x 100 window at (0, 0), gap 10, top 0, bottom 300, with 200 x 100 windows at
    // (0, 0) and (0, 110). It moves to y 110, then to y 220, where 320 passes the bottom, so it
    // goes to (210, 0), which is free.
    PixelRect cand { x, y, w, h };
    for (int move = 0; move < kPlacementMoves; ++move) {
        // The test against the top lets a window taller than the area stay at a column's top
        // instead of skipping every column.
        if (area.bottom && cand.y + h > *area.bottom && cand.y > area.top) {
            // No column left: the spot asked for, covering another window,
            // rather than one off the screen.
            if (area.right && cand.x + w + gap + w > *area.right)
                return { x, std::min(y, std::max(area.top, *area.bottom - h)), false };
            cand.x += w + gap;
            cand.y = area.top;
            continue;
        }
        auto hit = std::find_if(occupied.begin(), occupied.end(), [&](const PixelRect& r) { return rectsOverlap(cand, r); });
        if (hit == occupied.end())
            return { cand.x, cand.y, true };
        cand.y = hit->y + hit->h + gap;
    }
    // The moves ran out before this last spot was tested, so it is not reported as free.
    return { cand.x, cand.y, false };
}

} // namespace ui
