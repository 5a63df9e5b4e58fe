#pragma once

#include <cstddef>
#include <functional>

namespace toolkit {

// How a text is drawn. tabWidth is the width of a tab in spaces (0 means 4);
// it is also the slot a theme may use to pick a per-language display font
// (see Theme::font), which is why the whole style reaches the theme.
struct TextStyle {
    bool bold = false;
    bool italic = false;
    bool monospace = false;
    bool symbol = false;
    int tabWidth = 0;
    friend bool operator==(const TextStyle&, const TextStyle&) = default;
};

enum class TextAlign { Leading, Center, Trailing };

inline size_t hashStyle(const TextStyle& s)
{
    return size_t(s.bold) | size_t(s.italic) << 1 | size_t(s.monospace) << 2 | size_t(s.symbol) << 3
        | std::hash<int> {}(s.tabWidth) << 4;
}

} // namespace toolkit
