#include <cctype>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include <zip.h>

#include "internal/core/Files.h"
#include "internal/core/Format.h"
#include "internal/core/Strings.h"
#include "internal/installation/Payload.h"
#include "internal/update/Update.h"

namespace update {

namespace {

constexpr std::string_view illegalPathText = "发布包内包含非法路径：%s";
constexpr installation::RefusalTexts releaseRefusals { "发布包已损坏（%s）", illegalPathText, "发布包内包含重名的文件：%s",
    "发布包里的文件太多（%s）", "发布包内包含太长的路径：%s", "发布包内包含不支持的文件类型：%s",
    "发布包内包含加密的文件：%s", "发布包里的文件太大：%s" };

core::Error illegalPath(std::string_view name)
{
    return core::Error(core::sprintf(illegalPathText, installation::shownEntryName(name)));
}

// "C:", "c:x": a drive-qualified name, which Windows would put elsewhere.
bool driveLetter(std::string_view name)
{
    return name.size() >= 2 && std::isalpha(static_cast<unsigned char>(name[0])) && name[1] == ':';
}

// Every entry below `root`, the first error ending it. Nothing is flushed
// file by file: one flush of the file system at the end.
core::Result<> unpackEntries(const installation::PayloadArchive& archive, std::span<const installation::ArchiveEntry> entries,
    const fs::path& root)
{
    TRY(core::makeDirs(root, fs::perms(0755)));
    for (const auto& e : entries) {
        if (e.kind == installation::EntryKind::Folder) {
            TRY(core::makeDirs(root / e.relative, fs::perms(0755)));
            continue;
        }
        if (auto done = installation::extractFile(archive, e.index, root, e.relative, {},
                installation::entryFileMode(archive, e.index));
            !done) {
            // Named as the package's damage, the file with it.
            if (done.error().is(installation::ErrEntryDamaged))
                return core::fail(core::Error(core::sprintf(core::runtimeFormat(releaseRefusals.damaged),
                                                  installation::shownEntryName(e.name) + " 的内容跟校验值不符"),
                    done.error()));
            return done;
        }
    }
    const int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return core::fail(core::sprintf("open %s: %s", root.string(), std::strerror(errno)));
    const int synced = ::syncfs(fd);
    const int err = errno;
    ::close(fd);
    if (synced != 0)
        return core::fail(core::sprintf("sync %s: %s", root.string(), std::strerror(err)));
    return {};
}

} // namespace

core::Result<> extractZip(const fs::path& zipPath, const fs::path& target)
{
    installation::PayloadArchive archive = TRY(installation::openArchiveFile(zipPath, releaseRefusals));
    const auto entries = TRY(installation::checkedEntries(archive, releaseRefusals));
    const fs::path root = target.lexically_normal();
    std::string rootText = root.string();
    while (rootText.size() > 1 && rootText.back() == '/')
        rootText.pop_back();
    const std::string prefix = rootText + "/";
    for (const auto& e : entries) {
        if (driveLetter(core::replaceAll(e.name, "\\", "/")))
            return core::fail(illegalPath(e.name));
        // The joined, cleaned path must still lie inside the folder.
        const std::string joined = (root / e.relative).lexically_normal().string();
        if (joined != rootText && !joined.starts_with(prefix))
            return core::fail(illegalPath(e.name));
    }
    // A package that fails half-way leaves no staging behind (the folder
    // is made here: the caller emptied it).
    std::error_code ec;
    const bool existed = fs::exists(fs::symlink_status(root, ec));
    if (auto unpacked = unpackEntries(archive, entries, root); !unpacked) {
        if (!existed)
            fs::remove_all(root, ec);
        return unpacked;
    }
    return {};
}

} // namespace update
