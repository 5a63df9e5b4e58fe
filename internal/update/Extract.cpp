#include <cctype>

#include <zip.h>

#include "internal/core/Files.h"
#include "internal/core/Format.h"
#include "internal/core/Strings.h"
#include "internal/install/Payload.h"
#include "internal/update/Update.h"

namespace update {

namespace {

core::Error illegalPath(std::string_view name) { return core::Error(core::sprintf("发布包内包含非法路径：%s", name)); }

// "C:", "c:x": a drive-qualified name, which Windows would put elsewhere.
bool driveLetter(std::string_view name)
{
    return name.size() >= 2 && std::isalpha(static_cast<unsigned char>(name[0])) && name[1] == ':';
}

} // namespace

core::Result<> ExtractZip(const fs::path& zipPath, const fs::path& target)
{
    install::PayloadArchive archive = TRY(install::openArchiveFile(zipPath));
    const fs::path root = target.lexically_normal();
    TRY(core::makeDirs(root, fs::perms(0755)));
    std::string rootText = root.string();
    while (rootText.size() > 1 && rootText.back() == '/')
        rootText.pop_back();
    const std::string prefix = rootText + "/";

    zip_t* za = archive.get();
    const zip_int64_t n = zip_get_num_entries(za, 0);
    for (zip_int64_t i = 0; i < n; ++i) {
        const auto index = static_cast<zip_uint64_t>(i);
        const char* raw = zip_get_name(za, index, 0);
        if (!raw)
            return core::fail(zip_strerror(za));
        const std::string_view name = raw;
        const std::string slashed = core::replaceAll(name, "\\", "/");
        auto relative = install::entryRelativePath(name);
        if (!relative || driveLetter(slashed))
            return core::fail(illegalPath(name));
        // The joined, cleaned path must still lie inside the folder.
        const std::string joined = (root / *relative).lexically_normal().string();
        if (joined != rootText && !joined.starts_with(prefix))
            return core::fail(illegalPath(name));

        switch (install::entryKind(archive, index, name)) {
        case install::EntryKind::Folder:
            TRY(core::makeDirs(root / *relative, fs::perms(0755)));
            continue;
        case install::EntryKind::Special:
            return core::fail(core::sprintf("发布包内包含不支持的文件类型：%s", name));
        case install::EntryKind::File:
            break;
        }
        if (relative->empty())
            return core::fail(illegalPath(name));
        if (auto r = install::extractFile(archive, index, root, *relative, {}, install::entryFileMode(archive, index)); !r)
            return std::unexpected(r.error());
    }
    return {};
}

} // namespace update
