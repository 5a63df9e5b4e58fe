/*
 * Runs three independent start-up steps on the program folder: hiding the legacy launcher,
 * deleting superseded files and updating the registered version. The first two touch only the
 * folder; the third also needs the uninstall entry, so the overload taking an environment skips it
 * when no entry path can be determined.
 */
#include "internal/installation/Housekeeping.h"

#include <system_error>

#include "internal/installation/Installed.h"
#include "internal/installation/ProgramNames.h"
#include "internal/platform/HiddenFiles.h"

namespace installation {

namespace fs = std::filesystem;

std::string cleanPath(std::string_view path)
{
    if (path.empty())
        return {};
    std::string s = fs::path(path).lexically_normal().string();
    // Normalizing keeps one trailing separator, so "/opt/app/./" is still "/opt/app/" here and
    // becomes "/opt/app"; the size check preserves the root "/".
    while (s.size() > 1 && s.back() == '/')
        s.pop_back();
    return s;
}

namespace {

void hideLegacyLauncher(const fs::path& folder)
{
    const fs::path launcher = folder / legacyLauncherName;
    std::error_code ec;
    if (!fs::exists(launcher, ec))
        return;
    (void)platform::listHidden(launcher);
}

void removeOldReleaseFiles(const fs::path& folder)
{
    std::error_code ec;
    // Without the update helper the old updater stays in place. Removing a file that is already
    // gone is not an error, so this can run at each start.
    if (!fs::exists(folder / updateHelperName, ec))
        return;
    fs::remove(folder / oldUpdaterName, ec);
    fs::remove(folder / oldManualName, ec);
}

void refreshRegisteredVersion(const fs::path& folder, std::string_view buildVersion, platform::UninstallEntry& entry)
{
    const Installation inst = Installed(entry);
    if (!inst.found || inst.version == buildVersion)
        return;
    // A copy started from another folder never changes the registration.
    if (cleanPath(inst.location) != cleanPath(folder.string()))
        return;
    (void)entry.setString(platform::uninstallValueVersion, buildVersion);
}

} // namespace

void Housekeeping(const fs::path& programFolder, std::string_view buildVersion, platform::UninstallEntry& entry)
{
    hideLegacyLauncher(programFolder);
    removeOldReleaseFiles(programFolder);
    refreshRegisteredVersion(programFolder, buildVersion, entry);
}

void Housekeeping(const core::Environment& env, const fs::path& programFolder, std::string_view buildVersion)
{
    auto path = platform::uninstallEntryPath(env);
    if (!path) {
        hideLegacyLauncher(programFolder);
        removeOldReleaseFiles(programFolder);
        return;
    }
    auto entry = platform::fileUninstallEntry(*path);
    Housekeeping(programFolder, buildVersion, *entry);
}

} // namespace installation
