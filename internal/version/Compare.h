#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace version {

// Compares two dotted version numbers leniently: -1 when a is older than b,
// 0 when equal, 1 when a is newer. A leading "v" or "V" is dropped, missing
// parts count as 0, and each part is read from its leading digits only, so
// "1.2.3-beta" equals "1.2.3".
int Compare(std::string_view a, std::string_view b);

// The numeric parts of one version text: one number per "."-separated piece
// (an empty piece or one not starting with a digit gives 0). A number too
// large for 64 bits saturates rather than wrapping, so it still compares as
// very new instead of as an arbitrary value.
std::vector<std::uint64_t> parts(std::string_view text);

} // namespace version
