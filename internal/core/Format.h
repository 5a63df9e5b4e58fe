#pragma once

#include <chrono>
#include <concepts>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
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

// A format known only when the program runs (a table of texts, a prompt
// read elsewhere): checked as it is rendered, a wrong verb printing a
// "%!" marker, so a literal is always the better choice.
struct RuntimeFormat {
    std::string_view text;
};
inline RuntimeFormat runtimeFormat(std::string_view text) { return { text }; }

namespace fmtcheck {

// What an argument renders as; Other accepts every verb.
enum class Kind { Int, Bool, Float, String, Duration, Error, Strings, Other, Dangling };

template<class T>
struct IsDuration : std::false_type { };
template<class Rep, class Period>
struct IsDuration<std::chrono::duration<Rep, Period>> : std::true_type { };

template<class T>
consteval Kind kindOf()
{
    using U = std::remove_cvref_t<T>;
    if constexpr (std::is_same_v<U, bool>)
        return Kind::Bool;
    else if constexpr (std::integral<U>)
        return Kind::Int;
    else if constexpr (std::floating_point<U>)
        return Kind::Float;
    else if constexpr (std::is_convertible_v<const U&, std::string_view> || std::is_convertible_v<const U&, const char*>)
        return Kind::String;
    else if constexpr (IsDuration<U>::value)
        return Kind::Duration;
    else if constexpr (std::is_base_of_v<Error, U>)
        return Kind::Error;
    else if constexpr (std::is_same_v<U, std::vector<std::string>>)
        return Kind::Strings;
    // A path and the like turn into a std::string that is gone before the
    // text is rendered: such an argument is given as text by the caller.
    else if constexpr (std::is_convertible_v<const U&, std::string>)
        return Kind::Dangling;
    else
        return Kind::Other;
}

consteval bool verbFits(Kind kind, char verb)
{
    std::string_view verbs;
    switch (kind) {
    case Kind::Int: verbs = "dvxXocqf"; break;
    case Kind::Bool: verbs = "tv"; break;
    case Kind::Float: verbs = "fFvge"; break;
    case Kind::String: verbs = "svqx"; break;
    case Kind::Duration: verbs = "svqd"; break;
    case Kind::Error: verbs = "svwq"; break;
    case Kind::Strings: verbs = "svq"; break;
    case Kind::Other: return true;
    case Kind::Dangling: return false;
    }
    return verbs.find(verb) != std::string_view::npos;
}

enum class Problem { None, VerbUnknownForItsArgument, MoreVerbsThanArguments, MoreArgumentsThanVerbs, EndsInsideAVerb,
    ArgumentMustBeGivenAsText };

// The same walk as vsprintf: flags, width, precision, then the verb.
consteval Problem findProblem(std::string_view format, const Kind* kinds, std::size_t n)
{
    std::size_t arg = 0;
    for (std::size_t i = 0; i < format.size(); ++i) {
        if (format[i] != '%')
            continue;
        ++i;
        while (i < format.size() && std::string_view("-+0 #").find(format[i]) != std::string_view::npos)
            ++i;
        while (i < format.size() && format[i] >= '0' && format[i] <= '9')
            ++i;
        if (i < format.size() && format[i] == '.') {
            ++i;
            while (i < format.size() && format[i] >= '0' && format[i] <= '9')
                ++i;
        }
        if (i >= format.size())
            return Problem::EndsInsideAVerb;
        if (format[i] == '%')
            continue;
        if (arg >= n)
            return Problem::MoreVerbsThanArguments;
        if (kinds[arg] == Kind::Dangling)
            return Problem::ArgumentMustBeGivenAsText;
        if (!verbFits(kinds[arg], format[i]))
            return Problem::VerbUnknownForItsArgument;
        ++arg;
    }
    return arg == n ? Problem::None : Problem::MoreArgumentsThanVerbs;
}

template<class... Args>
consteval Problem problemOf(std::string_view format)
{
    const Kind kinds[] = { kindOf<Args>()..., Kind::Other };
    return findProblem(format, kinds, sizeof...(Args));
}

// Not constant expressions on purpose: reaching one while a format is
// checked stops the compilation with its name in the message.
void formatVerbUnknownForItsArgument();
void formatHasMoreVerbsThanArguments();
void formatHasMoreArgumentsThanVerbs();
void formatEndsInsideAVerb();
void formatArgumentMustBeGivenAsText();

template<class... Args>
consteval void check(std::string_view format)
{
    switch (problemOf<Args...>(format)) {
    case Problem::None: break;
    case Problem::VerbUnknownForItsArgument: formatVerbUnknownForItsArgument(); break;
    case Problem::MoreVerbsThanArguments: formatHasMoreVerbsThanArguments(); break;
    case Problem::MoreArgumentsThanVerbs: formatHasMoreArgumentsThanVerbs(); break;
    case Problem::EndsInsideAVerb: formatEndsInsideAVerb(); break;
    case Problem::ArgumentMustBeGivenAsText: formatArgumentMustBeGivenAsText(); break;
    }
}

} // namespace fmtcheck

// A format string checked against its arguments when the program is
// compiled: a verb the argument cannot render, a verb without an argument
// or an argument without a verb does not compile.
template<class... Args>
class FormatString {
public:
    template<class S>
        requires std::convertible_to<const S&, std::string_view>
    consteval FormatString(const S& text)
        : m_text(text)
    {
        fmtcheck::check<Args...>(m_text);
    }
    FormatString(RuntimeFormat format)
        : m_text(format.text)
    {
    }
    std::string_view get() const { return m_text; }

private:
    std::string_view m_text;
};

template<class... Args>
using FormatFor = FormatString<std::type_identity_t<Args>...>;

// printf with Go's verbs: %d %s %q %v %t %f %.Nf %x %X %o %c %%, widths and '-'.
template<class... Args>
std::string sprintf(FormatFor<Args...> format, const Args&... args)
{
    const FmtArg list[] = { FmtArg(args)..., FmtArg(0) };
    return vsprintf(format.get(), list, sizeof...(Args));
}

} // namespace core
