/*
 * Turns a Go-style format string and a list of typed arguments into text. vsprintf walks the
 * format once, takes the arguments in order and hands each to FmtArg::render, which builds the
 * text for the verb and then pads it to the width. Quoting, floats and durations have helpers of
 * their own. A format that does not match its arguments leaves a "%!" marker in the output rather
 * than an error, since formats made at run time arrive unchecked. Format.h checks literal formats
 * with the same syntax and verbs, so the two have to change together.
 */
#include "internal/core/Format.h"

#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <unicode/uchar.h>

#include <fmt/format.h>

#include "internal/core/Utf8.h"

namespace core {

namespace {

// Decides whether quote copies a character or escapes it. The plain space is the one space
// character that counts as printable: others, such as U+00A0, fall in a separator category the
// switch leaves out, so they cannot pass for an ordinary space in a log.
bool isPrintRune(char32_t r)
{
    if (r == ' ')
        return true;
    if (r < 0x20 || r == 0x7F)
        return false;
    if (r < 0x7F)
        return true;
    switch (u_charType(static_cast<UChar32>(r))) {
    case U_UPPERCASE_LETTER:
    case U_LOWERCASE_LETTER:
    case U_TITLECASE_LETTER:
    case U_MODIFIER_LETTER:
    case U_OTHER_LETTER:
    case U_NON_SPACING_MARK:
    case U_ENCLOSING_MARK:
    case U_COMBINING_SPACING_MARK:
    case U_DECIMAL_DIGIT_NUMBER:
    case U_LETTER_NUMBER:
    case U_OTHER_NUMBER:
    case U_DASH_PUNCTUATION:
    case U_START_PUNCTUATION:
    case U_END_PUNCTUATION:
    case U_CONNECTOR_PUNCTUATION:
    case U_OTHER_PUNCTUATION:
    case U_INITIAL_PUNCTUATION:
    case U_FINAL_PUNCTUATION:
    case U_MATH_SYMBOL:
    case U_CURRENCY_SYMBOL:
    case U_MODIFIER_SYMBOL:
    case U_OTHER_SYMBOL:
        return true;
    default:
        return false;
    }
}

// Appends `s` to `out`, filled up to `width`. The width counts runes, not bytes, so "é" at width 3
// gets two fill characters although it takes two bytes itself. A width of -1 (none given) or one
// the text already reaches makes n zero or less, and the text goes out uncut.
void pad(std::string& out, std::string_view s, int width, bool minus, bool zero = false)
{
    int n = width - static_cast<int>(utf8::runeCount(s));
    if (n <= 0) {
        out.append(s);
        return;
    }
    if (minus) {
        out.append(s);
        out.append(static_cast<std::size_t>(n), ' ');
    } else if (zero) {
        // Zeros go between the sign and the digits: "-42" at width 6 has n = 3 and becomes
        // "-00042", not "000-42".
        std::size_t signLen = (!s.empty() && (s[0] == '-' || s[0] == '+')) ? 1 : 0;
        out.append(s.substr(0, signLen));
        out.append(static_cast<std::size_t>(n), '0');
        out.append(s.substr(signLen));
    } else {
        out.append(static_cast<std::size_t>(n), ' ');
        out.append(s);
    }
}

// Go's strconv.FormatFloat(v, 'g', -1, 64) as used by %v: shortest repr,
// exponent form for exponents < -4 or >= 21.
std::string goFloat(double v)
{
    if (std::isnan(v))
        return "NaN";
    if (std::isinf(v))
        return v > 0 ? "+Inf" : "-Inf";
    // Zero has to leave before the logarithm below, which is minus infinity for it and cannot be
    // converted to int. signbit recovers the sign that the comparison ignores.
    if (v == 0)
        return std::signbit(v) ? "-0" : "0";
    int exp = static_cast<int>(std::floor(std::log10(std::fabs(v))));
    if (exp < -4 || exp >= 21) {
        std::string s = fmt::format("{:e}", v);
        // fmt gives shortest digits with e+XX; Go writes e+XX with at least two digits too.
        return s;
    }
    return fmt::format("{}", v);
}

} // namespace

std::string quote(std::string_view s)
{
    std::string out;
    out.reserve(s.size() + 2);
    out.push_back('"');
    while (!s.empty()) {
        std::size_t w;
        char32_t r = utf8::decode(s, w);
        // The width of 1 marks a byte that is not valid UTF-8; a correctly encoded U+FFFD takes
        // three bytes and goes on to the switch. One byte is dropped, so decoding resumes at the
        // very next one.
        if (r == utf8::RuneError && w == 1) {
            out += fmt::format("\\x{:02x}", static_cast<unsigned char>(s[0]));
            s.remove_prefix(1);
            continue;
        }
        switch (r) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\a': out += "\\a"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        case '\v': out += "\\v"; break;
        default:
            if (isPrintRune(r))
                out.append(s.substr(0, w));
            else if (r < 0x80)
                out += fmt::format("\\x{:02x}", static_cast<unsigned>(r));
            else if (r < 0x10000)
                out += fmt::format("\\u{:04x}", static_cast<unsigned>(r));
            else
                out += fmt::format("\\U{:08x}", static_cast<unsigned>(r));
        }
        s.remove_prefix(w);
    }
    out.push_back('"');
    return out;
}

// Below one second a single unit (ns, µs or ms) is chosen by size; from there on hours, minutes
// and seconds are used. Leading zero units are dropped but inner ones stay, so 3600 seconds give
// "1h0m0s".
std::string formatDuration(Duration d)
{
    std::int64_t ns = d.count();
    if (ns == 0)
        return "0s";
    bool neg = ns < 0;
    // The smallest int64 has no positive counterpart, so negating it directly would overflow.
    // Adding 1 before the negation and 1 again in unsigned avoids that: -5 goes to 4, then 5.
    std::uint64_t u = neg ? static_cast<std::uint64_t>(-(ns + 1)) + 1 : static_cast<std::uint64_t>(ns);
    auto frac = [](std::uint64_t v, int prec) {
        // v split into integer part and a fraction of `prec` digits without trailing zeros.
        std::uint64_t p = 1;
        for (int i = 0; i < prec; ++i)
            p *= 10;
        std::string s = std::to_string(v / p);
        std::uint64_t f = v % p;
        if (f != 0) {
            // The fraction is padded to `prec` digits before its trailing zeros go, or its place
            // value would be lost: v = 1050 with prec 3 leaves f = 50, then "050", then "05",
            // giving "1.05".
            std::string fs = fmt::format("{:0{}}", f, prec);
            while (!fs.empty() && fs.back() == '0')
                fs.pop_back();
            s += "." + fs;
        }
        return s;
    };
    std::string out;
    if (u < 1000000000ULL) {
        if (u < 1000ULL)
            out = std::to_string(u) + "ns";
        else if (u < 1000000ULL)
            out = frac(u, 3) + "µs";
        else
            out = frac(u, 6) + "ms";
    } else {
        std::uint64_t secs = u / 1000000000ULL;
        std::uint64_t nanos = u % 1000000000ULL;
        std::uint64_t h = secs / 3600, m = (secs / 60) % 60, s = secs % 60;
        // Seconds and nanoseconds are joined again for frac to split: 1 s and 250000000 ns make
        // 1250000000, which prints as "1.25".
        std::string sec = frac(s * 1000000000ULL + nanos, 9) + "s";
        if (h > 0)
            out = std::to_string(h) + "h" + std::to_string(m) + "m" + sec;
        else if (m > 0)
            out = std::to_string(m) + "m" + sec;
        else
            out = sec;
    }
    return neg ? "-" + out : out;
}

// Builds the text in a local string and appends it at the end, so padding applies alike to values
// and to the "%!" markers. A negative width or precision means the format gave none.
void FmtArg::render(std::string& out, char verb, int width, int precision, bool minus, bool plus, bool zero) const
{
    std::string s;
    auto bad = [&](std::string_view type) { s = fmt::format("%!{}({})", verb, type); };
    // The chain has no final else: a type added to m_v without a branch here would compile and
    // print nothing.
    std::visit(
        [&](const auto& v) {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, std::int64_t> || std::is_same_v<T, std::uint64_t>) {
                switch (verb) {
                case 'd':
                case 'v': s = plus && v >= 0 ? fmt::format("+{}", v) : fmt::format("{}", v); break;
                case 'x': s = fmt::format("{:x}", v); break;
                case 'X': s = fmt::format("{:X}", v); break;
                case 'o': s = fmt::format("{:o}", v); break;
                case 'c': s = utf8::encode(static_cast<char32_t>(v)); break;
                // quote adds double quotes, and the first and last characters are then swapped for
                // single ones, so 65 prints as 'A'.
                case 'q': s = quote(utf8::encode(static_cast<char32_t>(v))); s.front() = s.back() = '\''; break;
                case 'f': s = fmt::format("{:.{}f}", static_cast<double>(v), precision < 0 ? 6 : precision); break;
                default: bad("int");
                }
            } else if constexpr (std::is_same_v<T, bool>) {
                if (verb == 't' || verb == 'v')
                    s = v ? "true" : "false";
                else
                    bad("bool");
            } else if constexpr (std::is_same_v<T, double>) {
                switch (verb) {
                case 'f':
                case 'F': s = fmt::format("{:.{}f}", v, precision < 0 ? 6 : precision); break;
                case 'v':
                case 'g': s = precision < 0 ? goFloat(v) : fmt::format("{:.{}g}", v, precision); break;
                case 'e': s = fmt::format("{:.{}e}", v, precision < 0 ? 6 : precision); break;
                default: bad("float64");
                }
                // goFloat already puts a '+' on positive infinity, which must not get a second
                // one. NaN fails the comparison and stays unsigned.
                if (plus && v >= 0 && !s.empty() && s[0] != '+')
                    s = "+" + s;
            } else if constexpr (std::is_same_v<T, std::string_view>) {
                switch (verb) {
                case 's':
                case 'v': s = precision >= 0 ? std::string(utf8::firstRunes(v, static_cast<std::size_t>(precision))) : std::string(v); break;
                case 'q': s = quote(v); break;
                case 'x':
                    // Going through unsigned char keeps bytes from 0x80 up from becoming negative
                    // numbers, so 0xE9 prints as "e9".
                    for (unsigned char c : v)
                        s += fmt::format("{:02x}", c);
                    break;
                default: bad("string");
                }
            } else if constexpr (std::is_same_v<T, Duration>) {
                switch (verb) {
                case 's':
                case 'v': s = formatDuration(v); break;
                case 'q': s = quote(formatDuration(v)); break;
                case 'd': s = fmt::format("{}", v.count()); break;
                default: bad("time.Duration");
                }
            } else if constexpr (std::is_same_v<T, const Error*>) {
                const std::string& msg = v->ok() ? std::string("<nil>") : v->message();
                switch (verb) {
                case 's':
                case 'v':
                case 'w': s = v->ok() ? "<nil>" : msg; break;
                case 'q': s = quote(v->ok() ? "<nil>" : v->message()); break;
                default: bad("error");
                }
            } else if constexpr (std::is_same_v<T, const Strings*>) {
                if (verb == 'q') {
                    s = "[";
                    for (std::size_t i = 0; i < v->size(); ++i)
                        s += (i ? " " : "") + quote((*v)[i]);
                    s += "]";
                } else {
                    s = "[";
                    for (std::size_t i = 0; i < v->size(); ++i)
                        s += (i ? " " : "") + (*v)[i];
                    s += "]";
                }
            }
        },
        m_v);
    // '-' wins over '0', as zeros on the right would change a number: 42 at width 5 would read
    // 42000.
    pad(out, s, width, minus, zero && !minus);
}

// The arguments may point into the caller's values, which must live until this returns; the result
// owns its text.
std::string vsprintf(std::string_view format, const FmtArg* args, std::size_t n)
{
    std::string out;
    out.reserve(format.size() + 16 * n);
    std::size_t argi = 0;
    for (std::size_t i = 0; i < format.size(); ++i) {
        char c = format[i];
        if (c != '%') {
            out.push_back(c);
            continue;
        }
        if (++i >= format.size()) {
            out += "%!(NOVERB)";
            break;
        }
        bool minus = false, plus = false, zero = false;
        // Flags may come in any order. A '0' met here is a flag, so "%05d" means zero fill and
        // width 5, while "%10d" ends this loop at the '1' and keeps its 0 for the width. Space and
        // '#' are accepted without effect.
        for (; i < format.size(); ++i) {
            if (format[i] == '-')
                minus = true;
            else if (format[i] == '+')
                plus = true;
            else if (format[i] == '0')
                zero = true;
            else if (format[i] == ' ' || format[i] == '#')
                continue;
            else
                break;
        }
        int width = -1, precision = -1;
        // -1 stands for no width, so the first digit starts afresh from 0: "12" takes width from
        // -1 to 1 to 12.
        while (i < format.size() && format[i] >= '0' && format[i] <= '9')
            width = (width < 0 ? 0 : width * 10) + (format[i++] - '0');
        if (i < format.size() && format[i] == '.') {
            // A dot without digits means precision 0, not the default of 6: "%.f" prints 3.7 as
            // "4".
            precision = 0;
            ++i;
            while (i < format.size() && format[i] >= '0' && format[i] <= '9')
                precision = precision * 10 + (format[i++] - '0');
        }
        if (i >= format.size()) {
            out += "%!(NOVERB)";
            break;
        }
        char verb = format[i];
        // A literal percent sign uses up no argument, and flags or a width before it are dropped:
        // "%5%" gives "%".
        if (verb == '%') {
            out.push_back('%');
            continue;
        }
        // The walk goes on after the marker, so the rest of the text still appears.
        if (argi >= n) {
            out += fmt::format("%!{}(MISSING)", verb);
            continue;
        }
        args[argi++].render(out, verb, width, precision, minus, plus, zero);
    }
    if (argi < n)
        out += "%!(EXTRA)";
    return out;
}

} // namespace core
