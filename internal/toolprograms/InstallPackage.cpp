/*
 * Adapts the functions of the installation namespace to the InstallPackage interface. The object
 * keeps an environment and the uninstall entry made from it: location, registration and created
 * folders are read through the entry, the shortcut and menu paths through the environment.
 */
#include "internal/toolprograms/InstallPackage.h"

#include "internal/installation/Installed.h"
#include "internal/installation/Package.h"

namespace toolprograms {

namespace {

class UserPackage final : public InstallPackage {
public:
    // m_entry is built from m_env, which works because m_env is declared first; with the fields
    // swapped it would be read before it exists.
    explicit UserPackage(core::Environment env)
        : m_env(std::move(env))
        , m_entry(installation::userUninstallEntry(m_env))
    {
    }
    std::string installedLocation() override { return installation::Installed(*m_entry).location; }
    core::Result<> unregister() override { return installation::Unregister(*m_entry); }
    fs::path desktopShortcut() override { return installation::DesktopShortcut(m_env); }
    fs::path startMenuDir() override { return installation::StartMenuDir(m_env); }
    bool fileInUse(const fs::path& file) override { return installation::FileInUse(file); }
    core::Result<> removeInstall(const fs::path& folder) override { return installation::RemoveInstall(folder.string()); }
    std::vector<fs::path> createdFolders() override { return installation::createdFolders(*m_entry); }

private:
    core::Environment m_env;
    std::unique_ptr<platform::UninstallEntry> m_entry;
};

} // namespace

std::unique_ptr<InstallPackage> installPackage(core::Environment env) { return std::make_unique<UserPackage>(std::move(env)); }

} // namespace toolprograms
