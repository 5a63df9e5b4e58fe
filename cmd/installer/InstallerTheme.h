#pragma once

#include <memory>

#include "toolkit/Theme.h"

namespace installer {

// The installer's look over the toolkit's dark theme: its own background,
// button, input and primary colours, rounder inputs, and the interface font
// the archive carries for every text but monospace and symbols.
class InstallerTheme : public toolkit::Theme {
public:
    // `font`: null when the archive has none (the base theme's fonts serve).
    explicit InstallerTheme(toolkit::ResourcePtr font);

    toolkit::Color color(std::string_view name, toolkit::Variant variant) const override;
    float size(std::string_view name) const override;
    toolkit::ResourcePtr font(const toolkit::TextStyle& style) const override;
    std::optional<char32_t> icon(std::string_view name) const override;
    toolkit::Variant variant() const override { return toolkit::Variant::Dark; }

private:
    toolkit::DefaultTheme m_base;
    toolkit::ResourcePtr m_font;
};

} // namespace installer
