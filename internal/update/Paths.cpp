/*
 * Works out where update files live and makes the private folder that holds them. updateFolder
 * gives the base path, prepareUpdateFolder creates and checks it on disk, and tempPaths names one
 * version's zip and staging folder inside it. helperNames is the single source of the helper's
 * names, which defaultSkipNames expands.
 */
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "internal/core/Files.h"
#include "internal/core/Format.h"
#include "internal/core/Strings.h"
#include "internal/installation/ProgramNames.h"
#include "internal/update/Update.h"

namespace update {

core::Result<fs::path> installDir(const fs::path& programPath)
{
    if (programPath.empty())
        return core::fail("program path unknown");
    std::error_code ec;
    fs::path resolved = fs::canonical(programPath, ec);
    // Taking the parent after resolving links matters: a link /usr/bin/app to /opt/app/app gives
    // /opt/app, where the installed files are.
    return (ec ? programPath : resolved).parent_path();
}

core::Result<fs::path> installDir() { return installDir(TRY(core::programPath())); }

core::Result<fs::path> updateFolder(const core::Environment& env)
{
    fs::path base;
    if (auto tmp = env.value("TMPDIR"); !tmp.empty())
        base = tmp;
    else
        base = TRY(core::userCacheDir(env));
    return base / "simulTalk_update";
}

core::Result<> prepareUpdateFolder(const fs::path& folder)
{
    TRY(core::makeDirs(folder.parent_path(), fs::perms(0755)));
    // EEXIST is accepted because an earlier update may have left the folder, but a file or link of
    // that name gives it too, hence the checks below.
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        return core::fail(core::sprintf("mkdir %s: %s", folder.string(), std::strerror(errno)));
    struct stat st {};
    // lstat does not follow a link, so a link to a directory fails the S_ISDIR test instead of
    // passing as its target.
    if (::lstat(folder.c_str(), &st) != 0)
        return core::fail(core::sprintf("stat %s: %s", folder.string(), std::strerror(errno)));
    if (!S_ISDIR(st.st_mode))
        return core::fail(core::sprintf("%s: 不是本用户的文件夹（可能是链接），不能存放更新文件", folder.string()));
    if (st.st_uid != ::geteuid())
        return core::fail(core::sprintf("%s: 不是本用户的文件夹，不能存放更新文件", folder.string()));
    // The mask includes the setuid, setgid and sticky bits, so 0755 and 02700 both lead to a
    // chmod.
    if ((st.st_mode & 07777) != 0700 && ::chmod(folder.c_str(), 0700) != 0)
        return core::fail(core::sprintf("chmod %s: %s", folder.string(), std::strerror(errno)));
    return {};
}

TempFiles tempPaths(const fs::path& updateFolder, std::string_view version)
{
    std::string safe(version);
    // A separator left in would add path levels; "1/2" becomes "v1_2.zip".
    for (char& c : safe)
        if (c == '/' || c == '\\')
            c = '_';
    return TempFiles { updateFolder / ("v" + safe + ".zip"), updateFolder / ("v" + safe + "_staging") };
}

std::vector<std::string> helperNames()
{
    return { std::string(installation::updateHelperName), std::string(installation::oldUpdaterName) };
}

std::vector<std::string> defaultSkipNames()
{
    std::vector<std::string> out;
    for (const auto& name : helperNames()) {
        out.push_back(name);
        out.push_back(name + ".exe");
    }
    return out;
}

} // namespace update
