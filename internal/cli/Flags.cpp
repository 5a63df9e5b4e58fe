/*
 * Turns a tool's argument vector into typed flag values, leftover arguments or an exit code. The
 * add methods register a flag with a default that also fixes its type, and hand out a reference
 * into its map node. A later parse splits each flag into name and text, and set converts the text
 * into that same slot, so callers read the result through the reference they kept. Flags must be
 * added before parsing, since an unknown name is an error.
 */
#include "internal/cli/Flags.h"

#include <charconv>
#include <utility>

#include "internal/core/Format.h"

namespace cli {

namespace {

// Accepts just these spellings; "yes" or the empty text of "-silent=" gives nullopt, which set
// reports as an error.
std::optional<bool> parseBool(std::string_view s)
{
    if (s == "1" || s == "t" || s == "T" || s == "true" || s == "TRUE" || s == "True")
        return true;
    if (s == "0" || s == "f" || s == "F" || s == "false" || s == "FALSE" || s == "False")
        return false;
    return std::nullopt;
}

// The whole text must be one decimal number that fits 64 bits: "12x" stops before the end and a
// number out of range sets ec, and both give nullopt.
std::optional<std::int64_t> parseInt(std::string_view s)
{
    // from_chars takes a minus sign but no plus, so a leading plus is removed first.
    if (!s.empty() && s.front() == '+')
        s.remove_prefix(1);
    std::int64_t v = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (s.empty() || ec != std::errc() || end != s.data() + s.size())
        return std::nullopt;
    return v;
}

} // namespace

FlagSet::FlagSet(std::string programName)
    : m_program(std::move(programName))
{
}

FlagSet::Flag& FlagSet::add(std::string name, std::string usage)
{
    auto [it, inserted] = m_flags.try_emplace(std::move(name));
    it->second.usage = std::move(usage);
    return it->second;
}

const bool& FlagSet::addBool(std::string name, bool fallback, std::string usage)
{
    Flag& f = add(std::move(name), std::move(usage));
    f.value = fallback;
    f.fallbackText = fallback ? "true" : "";
    return std::get<bool>(f.value);
}

const std::int64_t& FlagSet::addInt(std::string name, std::int64_t fallback, std::string usage)
{
    Flag& f = add(std::move(name), std::move(usage));
    f.value = fallback;
    f.fallbackText = fallback != 0 ? std::to_string(fallback) : "";
    return std::get<std::int64_t>(f.value);
}

const std::string& FlagSet::addString(std::string name, std::string fallback, std::string usage)
{
    Flag& f = add(std::move(name), std::move(usage));
    // Quoted before the move below empties the fallback of its text.
    f.fallbackText = fallback.empty() ? "" : core::quote(fallback);
    f.value = std::move(fallback);
    return std::get<std::string>(f.value);
}

// Assigns to the alternative already held and never switches it, so the reference from the add
// method stays good. On a parse error the old value and the given mark are left alone.
core::Result<> FlagSet::set(std::string_view name, Flag& flag, std::string_view text)
{
    if (auto* b = std::get_if<bool>(&flag.value)) {
        auto v = parseBool(text);
        if (!v)
            return core::fail(core::sprintf("invalid boolean value %q for -%s: parse error", text, name));
        *b = *v;
    } else if (auto* i = std::get_if<std::int64_t>(&flag.value)) {
        auto v = parseInt(text);
        if (!v)
            return core::fail(core::sprintf("invalid value %q for flag -%s: parse error", text, name));
        *i = *v;
    } else {
        std::get<std::string>(flag.value) = std::string(text);
    }
    flag.given = true;
    return {};
}

// Sets flags as it meets them, so on an error those before the bad argument keep their new values,
// and a repeated flag ends with its last one. For "-n 5 file", with n an integer flag, i reaches 2
// and "file" is returned.
core::Result<std::vector<std::string>> FlagSet::parse(std::span<const std::string> args)
{
    std::size_t i = 0;
    while (i < args.size()) {
        std::string_view arg = args[i];
        if (arg.size() < 2 || arg.front() != '-')
            break; // a value, or a lone "-": the flags end here
        std::string_view body = arg.substr(1);
        if (body.front() == '-') {
            body.remove_prefix(1);
            if (body.empty()) {
                ++i; // "--" ends the flags and is dropped
                break;
            }
        }
        // One or two dashes are gone by now, so a further dash or a missing name, as in "---x" or
        // "--=x", is refused.
        if (body.front() == '-' || body.front() == '=')
            return core::fail(core::sprintf("bad flag syntax: %s", arg));
        ++i;
        std::string_view name = body;
        std::optional<std::string_view> inlineValue;
        // The first = splits, so "-s=a=b" gives s the text "a=b".
        if (auto eq = body.find('='); eq != std::string_view::npos) {
            name = body.substr(0, eq);
            inlineValue = body.substr(eq + 1);
        }
        auto it = m_flags.find(name);
        if (it == m_flags.end()) {
            // Tested after the lookup has failed, so a tool may define its own h or help flag.
            if (name == "h" || name == "help")
                return core::fail(ErrHelp);
            return core::fail(core::sprintf("flag provided but not defined: -%s", name));
        }
        Flag& flag = it->second;
        if (std::holds_alternative<bool>(flag.value)) {
            // A boolean never takes the next argument: "-silent false" sets true, and "false" then
            // ends the flags.
            TRY(set(name, flag, inlineValue.value_or("true")));
            continue;
        }
        if (!inlineValue) {
            if (i >= args.size())
                return core::fail(core::sprintf("flag needs an argument: -%s", name));
            // Taken even with a leading dash, so "-n -5" gives n the value -5.
            inlineValue = args[i++];
        }
        TRY(set(name, flag, *inlineValue));
    }
    return std::vector<std::string>(args.begin() + static_cast<std::ptrdiff_t>(i), args.end());
}

bool FlagSet::given(std::string_view name) const
{
    auto it = m_flags.find(name);
    return it != m_flags.end() && it->second.given;
}

std::string FlagSet::usage() const
{
    std::string out = core::sprintf("Usage of %s:\n", m_program);
    for (const auto& [name, flag] : m_flags) {
        out += "  -" + name;
        if (std::holds_alternative<std::int64_t>(flag.value))
            out += " int";
        else if (std::holds_alternative<std::string>(flag.value))
            out += " string";
        out += "\n    \t" + flag.usage;
        if (!flag.fallbackText.empty())
            out += " (default " + flag.fallbackText + ")";
        out += "\n";
    }
    return out;
}

CommandLine parseCommandLine(FlagSet& flags, int argc, const char* const* argv, std::FILE* err)
{
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i)
        args.emplace_back(argv[i]);
    CommandLine out;
    auto rest = flags.parse(args);
    if (rest) {
        out.rest = std::move(*rest);
        return out;
    }
    std::string text;
    // Help prints the usage alone, with no error line before it.
    if (rest.error().is(ErrHelp)) {
        out.exitCode = 0;
    } else {
        text = rest.error().message() + "\n";
        out.exitCode = 2;
    }
    text += flags.usage();
    std::fwrite(text.data(), 1, text.size(), err);
    std::fflush(err);
    return out;
}

} // namespace cli
