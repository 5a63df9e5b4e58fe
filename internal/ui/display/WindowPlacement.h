#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "internal/ui/runtime/StringPrefs.h"

// The stored rectangles of the subtitle windows and the search for a place
// that covers no other window. Pure logic over the preference store; safe
// from any thread.
namespace ui {

// Stored sizes are kept within these; positions within ±31999 (a minimised
// window reports -32000, which is never stored or used).
inline constexpr int kStoredMinWidth = 320, kStoredMaxWidth = 1920;
inline constexpr int kStoredMinHeight = 64, kStoredMaxHeight = 720;
inline constexpr int kDefaultStoredWidth = 720, kDefaultStoredHeight = 96;

struct PixelRect {
    int x = 0, y = 0, w = 0, h = 0;
    friend bool operator==(const PixelRect&, const PixelRect&) = default;
};

struct SavedPosition {
    int x = 0, y = 0;
    bool ok = false;
};

// The five entries "translate.window.<key part>.{width,height,pos_x,pos_y,
// pos_saved}" of one window key.
class WindowGeometryPrefs {
public:
    explicit WindowGeometryPrefs(StringPreferenceStore& prefs)
        : m_prefs(prefs)
    {
    }

    // Size rounded half up and clamped; a position only when it is valid.
    // What is not ok keeps its old entries.
    void storeWindowGeometry(std::string_view key, float x, float y, bool positionOk, bool sizeOk, float width,
        float height);
    // Forgets the five entries; a blank key does nothing.
    void clearWindowGeometry(std::string_view key);
    bool hasSavedWindowGeometry(std::string_view key) const;
    SavedPosition savedWindowPosition(std::string_view key) const;
    bool positionSaved(std::string_view key) const;
    // Width and height as stored, when both are above 0.
    std::optional<std::pair<int, int>> storedSize(std::string_view key) const;
    // The stored width and height with the readers' defaults, unclamped.
    int storedWidth(std::string_view key) const;
    int storedHeight(std::string_view key) const;

private:
    int readInt(std::string_view key, std::string_view field, int fallback) const;
    StringPreferenceStore& m_prefs;
};

// Where the search may go: the column's top row and, when known, the bottom
// of the work area.
struct PlacementArea {
    int left = 0, top = 0; // margin already added
    std::optional<int> bottom, right;
};

struct PlacementResult {
    int x = 0, y = 0;
    bool free = false; // no rectangle overlaps the answer
};

inline constexpr int kPlacementMoves = 64;

// From (x, y), moves a w × h window down below whatever it overlaps, and to
// the next column when it would reach below the work area; at most 64 moves.
PlacementResult searchFreePlace(int x, int y, int w, int h, const std::vector<PixelRect>& occupied,
    const PlacementArea& area, int gap);

bool rectsOverlap(const PixelRect& a, const PixelRect& b);

} // namespace ui
