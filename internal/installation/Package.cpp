/*
 * Decides where an installation goes, records it in the uninstall entry and takes it away again.
 * NormalizeDir and RemoveInstall use the same name test, so a folder that came out of the first is
 * removed whole by the second. missingFolders has to run before the folders are made; its list can
 * pass through entryValues into the entry, come back through createdFolders and end in
 * removeEmptyFolders. Where a user folder is unknown, the path functions fall back to relative
 * names.
 */
#include "internal/installation/Package.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

#include "internal/core/Files.h"
#include "internal/core/Format.h"
#include "internal/core/Strings.h"
#include "internal/core/UserDirs.h"
#include "internal/installation/Housekeeping.h"
#include "internal/installation/ProgramNames.h"

namespace installation {

namespace {

// The platform's join: one separator, then cleaned.
std::string joinPath(std::string_view folder, std::string_view name)
{
    return cleanPath(std::string(folder) + "/" + std::string(name));
}

bool isProductName(std::string_view element) { return core::toLower(element) == core::toLower(productName); }

std::string lastElement(const std::string& cleaned)
{
    return fs::path(cleaned).filename().string();
}

} // namespace

std::string DefaultDir(const core::Environment& env)
{
    auto data = core::userDataDir(env);
    if (!data)
        return std::string(productName);
    const fs::path dir = *data / productName;
    (void)core::makeDirs(dir, fs::perms(0755));
    return dir.string();
}

std::string NormalizeDir(std::string_view folder)
{
    const std::string cleaned = cleanPath(core::trimSpace(folder));
    if (cleaned.empty())
        return std::string(productName);
    // /opt gets the product name appended; when that result is passed in again, this test matches
    // and nothing is added a second time.
    if (isProductName(lastElement(cleaned)))
        return cleaned;
    return joinPath(cleaned, productName);
}

std::unique_ptr<platform::UninstallEntry> userUninstallEntry(const core::Environment& env)
{
    auto path = platform::uninstallEntryPath(env);
    return platform::fileUninstallEntry(path ? *path : fs::path());
}

platform::UninstallValues entryValues(std::string_view folder, std::string_view version, std::uint64_t bytes,
    std::span<const fs::path> created)
{
    platform::UninstallValues v;
    v.emplace(valueDisplayName, std::string(productName));
    v.emplace(valuePublisher, std::string("沐澜声"));
    v.emplace(valueURLInfoAbout, std::string(ST_PRODUCT_WEBSITE));
    v.emplace(platform::uninstallValueVersion, std::string(version));
    v.emplace(platform::uninstallValueLocation, std::string(folder));
    v.emplace(valueDisplayIcon, joinPath(folder, mainProgramName) + ",0");
    v.emplace(valueUninstallString, "\"" + joinPath(folder, uninstallerName) + "\"");
    v.emplace(valueNoModify, std::uint32_t { 1 });
    v.emplace(valueNoRepair, std::uint32_t { 1 });
    // 2047 bytes give 1. The cast keeps the low 32 bits, so at 4 TiB the number starts from 0
    // again.
    v.emplace(valueEstimatedSize, static_cast<std::uint32_t>(bytes / 1024));
    std::string folders;
    for (const auto& f : created) {
        // The value holds one path a line, so a path with a line break would read back as two;
        // createdFolders drops relative ones as well.
        if (!f.is_absolute() || core::hasControlCharacter(f.string()))
            continue;
        folders += f.string();
        folders += '\n';
    }
    if (!folders.empty())
        v.emplace(valueCreatedFolders, std::move(folders));
    return v;
}

core::Result<> Register(platform::UninstallEntry& entry, std::string_view folder, std::string_view version,
    std::uint64_t bytes, std::span<const fs::path> created)
{
    return entry.write(entryValues(folder, version, bytes, created));
}

std::vector<fs::path> missingFolders(const fs::path& folder)
{
    std::vector<fs::path> out;
    if (!folder.is_absolute())
        return out;
    // Walks up from the folder and puts each missing one in front. With only /home/u present,
    // /home/u/a/b gives /home/u/a, then /home/u/a/b.
    for (fs::path p = folder.lexically_normal(); p.has_relative_path(); p = p.parent_path()) {
        if (p.filename().empty()) // a trailing separator
            continue;
        struct stat st {};
        // lstat sees a dangling link as present. An error other than ENOENT also ends the walk, so
        // a folder that cannot be checked is not listed as missing.
        if (::lstat(p.c_str(), &st) == 0 || errno != ENOENT)
            break;
        out.insert(out.begin(), p);
    }
    return out;
}

std::vector<fs::path> createdFolders(const platform::UninstallEntry& entry)
{
    std::vector<fs::path> out;
    auto values = entry.values();
    if (!values)
        return out;
    auto it = values->find(std::string(valueCreatedFolders));
    if (it == values->end())
        return out;
    for (const auto& line : core::split(it->second, "\n")) {
        const fs::path p(line);
        // The text ends in a line break, so the split can leave an empty last piece, dropped here.
        if (!line.empty() && p.is_absolute() && !core::hasControlCharacter(line))
            out.push_back(p.lexically_normal());
    }
    return out;
}

void removeEmptyFolders(std::vector<fs::path> folders)
{
    // Counts path elements, so /a/b (3, with the root) goes before /a (2), which may be empty by
    // then.
    auto depth = [](const fs::path& p) { return std::distance(p.begin(), p.end()); };
    std::stable_sort(folders.begin(), folders.end(),
        [&](const fs::path& a, const fs::path& b) { return depth(a) > depth(b); });
    // rmdir takes only an empty folder and never follows a link.
    for (const auto& f : folders)
        ::rmdir(f.c_str());
}

core::Result<> Unregister(platform::UninstallEntry& entry) { return entry.remove(); }

std::string DesktopShortcut(const core::Environment& env)
{
    const std::string name = std::string(productName) + std::string(linkSuffix);
    auto desktop = core::desktopDir(env);
    return desktop ? (*desktop / name).string() : name;
}

std::string StartMenuDir(const core::Environment& env)
{
    auto data = core::userDataDir(env);
    const fs::path dir = fs::path("applications") / productName;
    return data ? (*data / dir).string() : dir.string();
}

bool FileInUse(const fs::path& path)
{
    // Without O_CREAT or O_TRUNC the probe neither makes nor empties a file.
    int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd >= 0) {
        ::close(fd);
        return false;
    }
    // ENOTDIR: a file stands where a folder on the way should be, so there
    // is no such file either.
    return errno != ENOENT && errno != ENOTDIR;
}

core::Result<> RemoveInstall(std::string_view folder)
{
    const std::string cleaned = cleanPath(folder);
    // An empty text would name the working folder: never remove from there.
    if (cleaned.empty())
        return core::fail("没有指定安装目录");
    // The system would cut the name at a NUL and remove elsewhere.
    if (core::hasControlCharacter(folder))
        return core::fail(core::sprintf("安装目录不合法：%q", folder));
    std::error_code ec;
    if (isProductName(lastElement(cleaned))) {
        // Everything in the folder goes, whoever put it there; a missing folder is no error, so a
        // repeated removal succeeds.
        fs::remove_all(cleaned, ec);
        if (ec)
            return core::fail(core::wrap(cleaned, core::Error(ec.message())));
        return {};
    }
    static constexpr std::string_view entries[] = { mainProgramName, updateHelperName, uninstallerName,
        legacyLauncherName, oldUpdaterName, "assets", "configs", oldManualName };
    core::Result<> first;
    for (std::string_view name : entries) {
        const fs::path p = fs::path(cleaned) / name;
        fs::remove_all(p, ec);
        // `first` tests true until a failure is stored, so later failures do not replace it;
        // remove_all clears `ec` when it succeeds, so an old error does not carry over.
        if (ec && first)
            first = core::fail(core::wrap(p.string(), core::Error(ec.message())));
    }
    return first;
}

} // namespace installation
