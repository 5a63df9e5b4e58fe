#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "internal/core/Result.h"
#include "internal/installation/ProgramNames.h"

namespace cli {
class FlagSet;
}

// The update helper's command line, written by the main program when it
// hands an update over and read by the helper: one type for both ends, so a
// flag cannot be renamed or dropped on one side only.
namespace installation {

struct UpdateHelperArgs {
    int pid = 0;          // the main program to wait for
    std::string staging;  // the unpacked new version
    std::string install;  // the installation folder
    std::string exe = std::string(mainProgramName);

    // "-pid", "-staging", "-install" and "-exe", each followed by its value
    // as its own argument: the arguments after the helper's file name.
    std::vector<std::string> toArgs() const;

    // Reads arguments that toArgs wrote (or a person typed); an error names
    // the first bad one.
    static core::Result<UpdateHelperArgs> parse(std::span<const std::string> args);

    friend bool operator==(const UpdateHelperArgs&, const UpdateHelperArgs&) = default;
};

// The helper's flags added to a flag set (with their usage texts, for the
// helper's -help); once the set has parsed, args() reads them.
class UpdateHelperFlags {
public:
    explicit UpdateHelperFlags(cli::FlagSet& flags);
    // A process id outside 1 .. INT32_MAX reads as 0: there is nothing to
    // wait for.
    UpdateHelperArgs args() const;

private:
    const std::int64_t& m_pid;
    const std::string& m_staging;
    const std::string& m_install;
    const std::string& m_exe;
};

} // namespace installation
