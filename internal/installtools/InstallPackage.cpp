/*
 * Answers for one user's installation by forwarding to the install functions. The location, the
 * created folders and unregistering go through one uninstall entry held as long as the object; the
 * shortcut paths come from the stored environment, and the file check and the removal use just the
 * path passed in.
 */
#include "internal/installtools/InstallPackage.h"

#include "internal/install/Installed.h"
#include "internal/install/Package.h"

namespace installtools {

namespace {

class UserPackage final : public InstallPackage {
public:
    explicit UserPackage(core::Environment env)
        : m_env(std::move(env))
        , m_entry(install::userUninstallEntry(m_env))
    {
    }
    std::string installedLocation() override { return install::Installed(*m_entry).location; }
    core::Result<> unregister() override { return install::Unregister(*m_entry); }
    fs::path desktopShortcut() override { return install::DesktopShortcut(m_env); }
    fs::path startMenuDir() override { return install::StartMenuDir(m_env); }
    bool fileInUse(const fs::path& file) override { return install::FileInUse(file); }
    core::Result<> removeInstall(const fs::path& folder) override { return install::RemoveInstall(folder.string()); }
    std::vector<fs::path> createdFolders() override { return install::createdFolders(*m_entry); }

private:
    core::Environment m_env;
    // Must stay declared after m_env: members are initialised in declaration order, and this one
    // is built from m_env.
    std::unique_ptr<platform::UninstallEntry> m_entry;
};

} // namespace

std::unique_ptr<InstallPackage> installPackage(core::Environment env) { return std::make_unique<UserPackage>(std::move(env)); }

} // namespace installtools
