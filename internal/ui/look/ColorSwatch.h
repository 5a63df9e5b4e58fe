#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "internal/ui/look/Colors.h"
#include "toolkit/Input.h"
#include "toolkit/widget/Widget.h"

namespace ui {

inline constexpr RGBA SwatchBorderColor { 214, 220, 228, 180 };
inline constexpr RGBA SwatchSelectedBorderColor { 255, 255, 255, 255 };

// A tappable colour square: a border rectangle that fills it and the colour
// on top, inset 2 (4 while `isSelected` says so). Its look follows `value`
// and `isSelected` as they were at its last refresh.
class ColorSwatch : public toolkit::Widget, public toolkit::Tappable {
public:
    ColorSwatch(RGBA value, std::function<void(RGBA)> onTap, std::function<bool()> isSelected)
        : value(value)
        , onTap(std::move(onTap))
        , isSelected(std::move(isSelected))
    {
    }
    RGBA value;
    std::function<void(RGBA)> onTap;
    std::function<bool()> isSelected;

    bool selectedNow() const { return isSelected && isSelected(); }
    void Tapped();
    void onTapped(const toolkit::PointEvent&) override { Tapped(); }

protected:
    std::unique_ptr<toolkit::WidgetRenderer> createRenderer() override;
};

std::shared_ptr<ColorSwatch> newColorSwatch(uint8_t r, uint8_t g, uint8_t b, uint8_t a, std::function<void(RGBA)> onTap,
    std::function<bool()> isSelected);

// The ten preset colours, each with the given alpha.
std::vector<RGBA> colorPalette(uint8_t alpha);
// The colour when there is one, else opaque white.
RGBA defaultColorOrWhite(const std::optional<RGBA>& c);
// Refreshes every swatch of the list that is there.
void refreshSwatches(const std::vector<std::shared_ptr<ColorSwatch>>& swatches);

} // namespace ui
