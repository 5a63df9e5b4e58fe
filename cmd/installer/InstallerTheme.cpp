/*
 * Looks up a handful of names itself and hands the rest to a DefaultTheme held as a member, so a
 * name with no entry here still gets a colour or size.
 */
#include "cmd/installer/InstallerTheme.h"

namespace installer {

InstallerTheme::InstallerTheme(toolkit::ResourcePtr font)
    : m_base(toolkit::Variant::Dark)
    , m_font(std::move(font))
{
}

toolkit::Color InstallerTheme::color(std::string_view name, toolkit::Variant) const
{
    if (name == toolkit::colors::Background)
        return { 0x11, 0x13, 0x1C, 0xFF };
    if (name == toolkit::colors::Button || name == toolkit::colors::InputBackground)
        return { 0x2A, 0x2F, 0x3A, 0xFF };
    if (name == toolkit::colors::Primary)
        return { 0x42, 0x87, 0xF5, 0xFF };
    // Dark whatever variant is asked for: the window has one look.
    return m_base.color(name, toolkit::Variant::Dark);
}

float InstallerTheme::size(std::string_view name) const
{
    if (name == toolkit::sizes::InputRadius)
        return 8;
    return m_base.size(name);
}

toolkit::ResourcePtr InstallerTheme::font(const toolkit::TextStyle& style) const
{
    // Only monospace and symbol are checked, so bold text, such as the window's heading, gets this
    // same font resource too.
    if (m_font && !style.monospace && !style.symbol)
        return m_font;
    return m_base.font(style);
}

std::optional<char32_t> InstallerTheme::icon(std::string_view name) const { return m_base.icon(name); }

} // namespace installer
