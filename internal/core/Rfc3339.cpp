/*
 * Converts between RFC 3339 text and nanosecond time points. Parsing moves a Cursor over the text
 * from left to right and returns at the first failure with the input and a reason. The time point
 * is put together only after the whole text has been accepted. Formatting goes the other way, in
 * UTC and without a fraction.
 */
#include "internal/core/Rfc3339.h"

#include <fmt/format.h>

namespace core {

namespace {

struct Cursor {
    std::string_view s;
    std::size_t i = 0;

    // Reads exactly n digits. The cursor moves only on success, though out may hold a partial
    // number after a failure.
    bool digits(int n, int& out)
    {
        if (i + static_cast<std::size_t>(n) > s.size())
            return false;
        out = 0;
        for (int k = 0; k < n; ++k) {
            char c = s[i + static_cast<std::size_t>(k)];
            if (c < '0' || c > '9')
                return false;
            out = out * 10 + (c - '0');
        }
        i += static_cast<std::size_t>(n);
        return true;
    }
    // b is an optional second spelling; at 0 it is not compared, so a NUL in the text does not
    // match by default.
    bool lit(char a, char b = 0)
    {
        if (i < s.size() && (s[i] == a || (b && s[i] == b))) {
            ++i;
            return true;
        }
        return false;
    }
};

} // namespace

Result<SysTime> parseRfc3339(std::string_view text)
{
    using namespace std::chrono;
    auto bad = [&](std::string_view why) { return fail(fmt::format("parse time \"{}\": {}", text, why)); };
    Cursor c { text };
    // Left unset: the || chains below return before a field that was not read could be used.
    int y, mo, d, h, mi, se;
    if (!c.digits(4, y) || !c.lit('-') || !c.digits(2, mo) || !c.lit('-') || !c.digits(2, d))
        return bad("bad date");
    if (!c.lit('T', 't'))
        return bad("missing 'T'");
    if (!c.digits(2, h) || !c.lit(':') || !c.digits(2, mi) || !c.lit(':') || !c.digits(2, se))
        return bad("bad time");
    // ok() knows month lengths and leap years, so 2026-02-29 is refused here.
    year_month_day ymd { year(y), month(static_cast<unsigned>(mo)), day(static_cast<unsigned>(d)) };
    if (!ymd.ok())
        return bad("date out of range");
    if (h > 23 || mi > 59 || se > 59)
        return bad("time out of range");
    nanoseconds frac {};
    if (c.lit('.')) {
        int n = 0;
        long long v = 0;
        while (c.i < text.size() && text[c.i] >= '0' && text[c.i] <= '9') {
            // The cap keeps v below 10^9, so neither it nor the scaling below can overflow.
            if (++n > 9)
                return bad("fraction longer than 9 digits");
            v = v * 10 + (text[c.i++] - '0');
        }
        if (n == 0)
            return bad("empty fraction");
        // Scales to nanoseconds: ".25" gives n = 2 and v = 25, and seven more zeros make
        // 250000000.
        for (int k = n; k < 9; ++k)
            v *= 10;
        frac = nanoseconds(v);
    }
    minutes offset {};
    if (!c.lit('Z', 'z')) {
        if (c.i >= text.size() || (text[c.i] != '+' && text[c.i] != '-'))
            return bad("missing zone");
        bool neg = text[c.i++] == '-';
        int oh, om;
        if (!c.digits(2, oh) || !c.lit(':') || !c.digits(2, om) || oh > 23 || om > 59)
            return bad("bad zone offset");
        // The sign is applied to the whole sum so that it covers the minutes too: -03:30 is -210
        // minutes. Local time runs ahead of UTC by the offset, so it is subtracted below, and
        // 09:30+08:00 becomes 01:30Z.
        offset = hours(oh) + minutes(om);
        if (neg)
            offset = -offset;
    }
    if (c.i != text.size())
        return bad("extra text");
    // In whole seconds first: a nanosecond count holds only 1677 to 2262,
    // and services write "never" as 9999-12-31T23:59:59Z. What lies beyond
    // is clamped to the nearest end, which still compares the right way.
    const sys_seconds secs = sys_days(ymd) + hours(h) + minutes(mi) + seconds(se) - offset;
    constexpr sys_seconds first = ceil<seconds>(SysTime::min());
    constexpr sys_seconds last = floor<seconds>(SysTime::max());
    if (secs < first) {
        // The second before the first whole one is partly representable.
        const nanoseconds below = seconds(1) - (SysTime(first) - SysTime::min());
        // min() lies 0.854775808 s before first, so below is 0.145224192 s. A fraction of .2 gives
        // min() + 0.054775808 s; one smaller than below is clamped. Counting from min() avoids
        // forming the start of this second, which would overflow.
        if (secs == first - seconds(1) && frac >= below)
            return SysTime::min() + (frac - below);
        return SysTime::min();
    }
    // The last second is only partly representable too, so there the fraction decides.
    if (secs > last || (secs == last && frac > SysTime::max() - SysTime(last)))
        return SysTime::max();
    return SysTime(secs) + frac;
}

std::string formatRfc3339(SysTime t)
{
    using namespace std::chrono;
    // In whole seconds before whole days: the day that holds the first
    // nanosecond time point began before it, and a nanosecond count cannot
    // hold that day's start.
    const sys_seconds secs = floor<seconds>(t);
    // floor rounds towards the past, which matters before 1970: one second before the epoch gives
    // day -1 and 23:59:59.
    const sys_days day = floor<days>(secs);
    year_month_day ymd(day);
    hh_mm_ss hms(secs - day);
    return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}Z", static_cast<int>(ymd.year()), static_cast<unsigned>(ymd.month()),
        static_cast<unsigned>(ymd.day()), hms.hours().count(), hms.minutes().count(), hms.seconds().count());
}

} // namespace core
