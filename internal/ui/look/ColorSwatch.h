#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "internal/ui/look/Colors.h"
#include "internal/ui/look/SwatchRowPort.h"
#include "toolkit/Input.h"
#include "toolkit/widget/Widget.h"

namespace ui {

inline constexpr RGBA SwatchBorderColor { 214, 220, 228, 180 };
inline constexpr RGBA SwatchSelectedBorderColor { 255, 255, 255, 255 };

// A tappable colour square: a border rectangle that fills it and the colour
// on top, inset 2 (4 while its row has chosen `value`). Its look follows
// `value` and the row's choice as they were at its last refresh.
class ColorSwatch : public toolkit::Widget, public toolkit::Tappable {
public:
    // A null row: the swatch chooses nothing and is never selected.
    ColorSwatch(RGBA value, std::shared_ptr<SwatchRowPort> row)
        : value(value)
        , row(std::move(row))
    {
    }
    RGBA value;
    std::shared_ptr<SwatchRowPort> row;

    bool selectedNow() const { return row && row->chosen() == value; }
    void Tapped();
    void onTapped(const toolkit::PointEvent&) override { Tapped(); }

protected:
    std::unique_ptr<toolkit::WidgetRenderer> createRenderer() override;
};

std::shared_ptr<ColorSwatch> newColorSwatch(uint8_t r, uint8_t g, uint8_t b, uint8_t a, std::shared_ptr<SwatchRowPort> row);

// The ten preset colours, each with the given alpha.
std::vector<RGBA> colorPalette(uint8_t alpha);
// The colour when there is one, else opaque white.
RGBA defaultColorOrWhite(const std::optional<RGBA>& c);
// Refreshes every swatch of the list that is there.
void refreshSwatches(const std::vector<std::shared_ptr<ColorSwatch>>& swatches);

} // namespace ui
