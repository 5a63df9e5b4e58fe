#pragma once

#include <chrono>
#include <concepts>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "internal/core/Clock.h"
#include "internal/core/Error.h"

// Go-style formatting, shared by logs and status texts, so that a format
// quoted from a log line ("name=%q recovered=%v") prints the same everywhere.
namespace core {

// %q: double-quoted, with backslash escapes; printable non-ASCII stays as is,
// invalid bytes become \xNN.
std::string quote(std::string_view s);
// A duration as "1.25s", "153.456789ms", "2m3.25s", "1h0m0s", "0s".
std::string formatDuration(Duration d);

// One argument of sprintf. Strings are copied only when the value is a
// temporary std::string; views and C strings are referenced.
class FmtArg {
public:
    using Strings = std::vector<std::string>;
    template<std::signed_integral T>
        requires(!std::same_as<T, bool>)
    FmtArg(T v)
        : m_v(static_cast<std::int64_t>(v))
    {
    }
    template<std::unsigned_integral T>
        requires(!std::same_as<T, bool>)
    FmtArg(T v)
        : m_v(static_cast<std::uint64_t>(v))
    {
    }
    FmtArg(bool v)
        : m_v(v)
    {
    }
    FmtArg(double v)
        : m_v(v)
    {
    }
    FmtArg(float v)
        : m_v(static_cast<double>(v))
    {
    }
    FmtArg(std::string_view v)
        : m_v(v)
    {
    }
    FmtArg(const char* v)
        : m_v(std::string_view(v ? v : "<nil>"))
    {
    }
    FmtArg(const std::string& v)
        : m_v(std::string_view(v))
    {
    }
    template<class Rep, class Period>
    FmtArg(std::chrono::duration<Rep, Period> d)
        : m_v(std::chrono::duration_cast<Duration>(d))
    {
    }
    FmtArg(const Error& e)
        : m_v(&e)
    {
    }
    FmtArg(const Strings& v)
        : m_v(&v)
    {
    }

    // Renders this argument for one verb with its flags.
    void render(std::string& out, char verb, int width, int precision, bool minus, bool plus, bool zero) const;

private:
    std::variant<std::int64_t, std::uint64_t, bool, double, std::string_view, Duration, const Error*, const Strings*> m_v;
};

std::string vsprintf(std::string_view format, const FmtArg* args, std::size_t n);

// printf with Go's verbs: %d %s %q %v %t %f %.Nf %x %X %o %c %%, widths and '-'.
template<class... Args>
std::string sprintf(std::string_view format, const Args&... args)
{
    const FmtArg list[] = { FmtArg(args)..., FmtArg(0) };
    return vsprintf(format, list, sizeof...(Args));
}

} // namespace core
