#pragma once

#include <cstdint>
#include <limits>
#include <optional>

namespace core {

// The value of a JSON integer that fits in I, or nullopt for anything else:
// a fraction, an exponent form such as 1e100 (a double to the parser), a
// number out of I's range, or a value that is no number. Converting those
// unchecked is undefined behaviour or a silent wrap.
template<class I, class Json>
std::optional<I> jsonInteger(const Json& v)
{
    using Limits = std::numeric_limits<I>;
    if (v.is_number_unsigned()) {
        auto u = v.template get<std::uint64_t>();
        if (u > static_cast<std::uint64_t>(Limits::max()))
            return std::nullopt;
        return static_cast<I>(u);
    }
    if (v.is_number_integer()) {
        auto i = v.template get<std::int64_t>();
        if constexpr (Limits::is_signed) {
            if (i < static_cast<std::int64_t>(Limits::min()) || i > static_cast<std::int64_t>(Limits::max()))
                return std::nullopt;
        } else {
            if (i < 0 || static_cast<std::uint64_t>(i) > static_cast<std::uint64_t>(Limits::max()))
                return std::nullopt;
        }
        return static_cast<I>(i);
    }
    return std::nullopt;
}

} // namespace core
