/*
 * Carries the update helper's command line both ways: toArgs writes the four flags, and parse
 * registers the same names on a local flag set, runs it and copies the values out before that set
 * is destroyed.
 */
#include "internal/installation/UpdateHelperArgs.h"

#include <limits>

#include "internal/cli/Flags.h"

namespace installation {

std::vector<std::string> UpdateHelperArgs::toArgs() const
{
    return { "-pid", std::to_string(pid), "-staging", staging, "-install", install, "-exe", exe };
}

core::Result<UpdateHelperArgs> UpdateHelperArgs::parse(std::span<const std::string> args)
{
    cli::FlagSet set { std::string(updateHelperName) };
    const UpdateHelperFlags flags(set);
    auto rest = set.parse(args);
    if (!rest)
        return std::unexpected(rest.error());
    return flags.args();
}

UpdateHelperFlags::UpdateHelperFlags(cli::FlagSet& flags)
    : m_pid(flags.addInt("pid", 0, "等待退出的主程序进程号"))
    , m_staging(flags.addString("staging", "", "解压好的新版本文件所在目录"))
    , m_install(flags.addString("install", "", "安装目录（主程序所在目录）"))
    , m_exe(flags.addString("exe", std::string(mainProgramName), "主程序可执行文件名"))
{
}

UpdateHelperArgs UpdateHelperFlags::args() const
{
    // Checked in 64 bits before the cast: 4294967297 would otherwise narrow to 1, a real process
    // id, but gives 0 here.
    const bool waitable = m_pid > 0 && m_pid <= std::numeric_limits<std::int32_t>::max();
    return { .pid = waitable ? static_cast<int>(m_pid) : 0, .staging = m_staging, .install = m_install, .exe = m_exe };
}

} // namespace installation
