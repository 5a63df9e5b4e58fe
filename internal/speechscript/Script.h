#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/core/Error.h"

// The speech script: units of one passage aligned across the script's
// languages, as every script reader produces them and the script-mode
// manager holds them. Plain values; every function here is pure and safe from
// any thread (a script shared between tasks is guarded by its holder).
namespace speechscript {

// No script to work on: one sentinel for every operation that needs one
// (errors compare by identity).
inline const core::Error ErrNoScript { "没有讲稿" };

struct Unit {
    std::int64_t Section = -1; // index into Script::Sections, or -1
    std::int64_t Row = 0;
    std::int64_t Part = 0;     // 0 for a whole row, else 1..n
    std::map<std::string, std::string> Text; // language label -> text

    friend bool operator==(const Unit&, const Unit&) = default;
};

struct Script {
    std::string Path;
    std::string Title;
    std::vector<std::string> Langs;
    std::vector<std::string> Sections;
    std::vector<Unit> Units;
    bool ByParagraph = false;
    std::vector<std::string> Spoken;

    // The label shown for the unit at `index` (一·第3行, 第5句, 第2行(1));
    // "" when the index is outside Units.
    std::string Label(std::int64_t index) const;

    // Recognition hot words taken from the units in `langs`, at most `max`.
    std::vector<std::string> Terms(const std::vector<std::string>& langs, int max) const;

    friend bool operator==(const Script&, const Script&) = default;
};

// The short form of a section title used in unit labels: a leading time or
// time range, else a short numbering before the first separator, else
// index + 1.
std::string sectionShortName(std::string_view title, std::size_t index);

// `second` appended to `first` (either may be absent); nothing when both are.
// Neither input changes.
std::optional<Script> AppendScript(const Script* first, const Script* second);

} // namespace speechscript
