#pragma once

#include <cstdint>
#include <cstdio>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "internal/core/Result.h"

// The command line of the small tools (installer, update helper,
// uninstaller, legacy launcher): flags with one leading dash (two are taken
// too), given as "-name value" or "-name=value"; a boolean flag stands alone
// ("-silent") or takes "=true"/"=false". Parsing stops at the first argument
// that is not a flag, or after "--"; what follows is handed back unread.
namespace cli {

// The parse met "-h" or "-help" (neither defined as a flag).
inline const core::Error ErrHelp("flag: help requested");

class FlagSet {
public:
    explicit FlagSet(std::string programName);

    // Each adds a flag and returns where its value lives; the reference
    // stays valid as long as the set. Names are unique and have no "=" or
    // leading "-".
    const bool& addBool(std::string name, bool fallback, std::string usage);
    const std::int64_t& addInt(std::string name, std::int64_t fallback, std::string usage);
    const std::string& addString(std::string name, std::string fallback, std::string usage);

    // Parses the arguments after the program name and returns the ones left
    // after the flags. An error names the first bad argument (an unknown
    // flag, a missing or malformed value); ErrHelp for "-h"/"-help".
    core::Result<std::vector<std::string>> parse(std::span<const std::string> args);

    // Whether the command line gave the flag.
    bool given(std::string_view name) const;

    // "Usage of NAME:" and each flag, sorted by name, with its value type,
    // its usage text and any non-empty default.
    std::string usage() const;

private:
    struct Flag {
        std::string usage;
        std::variant<bool, std::int64_t, std::string> value;
        std::string fallbackText; // shown in the usage when not empty
        bool given = false;
    };
    Flag& add(std::string name, std::string usage);
    core::Result<> set(std::string_view name, Flag& flag, std::string_view text);

    std::string m_program;
    std::map<std::string, Flag, std::less<>> m_flags; // nodes never move
};

// Parses a program's argv into `flags`. On success gives the remaining
// arguments. Otherwise writes the reason and the usage to `err` and gives
// the code the program ends with: 0 after a request for help, 2 for a bad
// command line.
struct CommandLine {
    std::vector<std::string> rest;
    std::optional<int> exitCode; // set: end the program with it
};
CommandLine parseCommandLine(FlagSet& flags, int argc, const char* const* argv, std::FILE* err);

} // namespace cli
