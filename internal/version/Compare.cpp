/*
 * Orders dotted version texts by number rather than by letter. Compare splits both texts with
 * parts, which reads each piece through leadingNumber, and the first differing pair decides.
 */
#include "internal/version/Compare.h"

#include <algorithm>
#include <limits>

namespace version {

namespace {

std::uint64_t leadingNumber(std::string_view piece)
{
    constexpr auto max = std::numeric_limits<std::uint64_t>::max();
    std::uint64_t n = 0;
    for (char c : piece) {
        if (c < '0' || c > '9')
            break;
        auto digit = static_cast<std::uint64_t>(c - '0');
        // The division tests for overflow before multiplying. At n = 1844674407370955161 a digit 5
        // gives exactly max, while a 6 saturates; once at max, further digits keep it there.
        n = n > (max - digit) / 10 ? max : n * 10 + digit;
    }
    return n;
}

} // namespace

std::vector<std::uint64_t> parts(std::string_view text)
{
    if (!text.empty() && (text.front() == 'v' || text.front() == 'V'))
        text.remove_prefix(1);
    std::vector<std::uint64_t> out;
    for (;;) {
        auto dot = text.find('.');
        // With no dot left, substr takes the whole rest. Empty text therefore gives {0}, and "1."
        // gives {1, 0}.
        out.push_back(leadingNumber(text.substr(0, dot)));
        if (dot == std::string_view::npos)
            break;
        text.remove_prefix(dot + 1);
    }
    return out;
}

int Compare(std::string_view a, std::string_view b)
{
    auto pa = parts(a);
    auto pb = parts(b);
    for (std::size_t i = 0, n = std::max(pa.size(), pb.size()); i < n; ++i) {
        // "1.2" against "1.2.1" compares 0 with 1 at the third part and gives -1.
        std::uint64_t x = i < pa.size() ? pa[i] : 0;
        std::uint64_t y = i < pb.size() ? pb[i] : 0;
        if (x != y)
            return x < y ? -1 : 1;
    }
    return 0;
}

} // namespace version
