#include <cctype>

#include <zip.h>

#include "internal/core/Files.h"
#include "internal/core/Format.h"
#include "internal/core/Strings.h"
#include "internal/install/Payload.h"
#include "internal/update/Update.h"

namespace update {

namespace {

constexpr std::string_view illegalPathText = "发布包内包含非法路径：%s";
constexpr install::RefusalTexts releaseRefusals { "发布包已损坏（%s）", illegalPathText, "发布包内包含重名的文件：%s" };

core::Error illegalPath(std::string_view name) { return core::Error(core::sprintf(illegalPathText, name)); }

// "C:", "c:x": a drive-qualified name, which Windows would put elsewhere.
bool driveLetter(std::string_view name)
{
    return name.size() >= 2 && std::isalpha(static_cast<unsigned char>(name[0])) && name[1] == ':';
}

} // namespace

core::Result<> extractZip(const fs::path& zipPath, const fs::path& target)
{
    install::PayloadArchive archive = TRY(install::openArchiveFile(zipPath, releaseRefusals));
    if (auto size = install::checkUnpackedSize(archive); !size)
        return core::fail(core::Error(core::sprintf("发布包里的文件太大：%s", size.error().message()), size.error()));
    const fs::path root = target.lexically_normal();
    TRY(core::makeDirs(root, fs::perms(0755)));
    std::string rootText = root.string();
    while (rootText.size() > 1 && rootText.back() == '/')
        rootText.pop_back();
    const std::string prefix = rootText + "/";

    const zip_int64_t n = zip_get_num_entries(archive.get(), 0);
    for (zip_int64_t i = 0; i < n; ++i) {
        const auto index = static_cast<zip_uint64_t>(i);
        const install::ArchiveEntry e = TRY(install::archiveEntry(archive, index));
        if (e.problem == install::EntryProblem::UnsafeName || driveLetter(core::replaceAll(e.name, "\\", "/")))
            return core::fail(illegalPath(e.name));
        // The joined, cleaned path must still lie inside the folder.
        const std::string joined = (root / e.relative).lexically_normal().string();
        if (joined != rootText && !joined.starts_with(prefix))
            return core::fail(illegalPath(e.name));
        if (e.problem == install::EntryProblem::UnsupportedKind)
            return core::fail(core::sprintf("发布包内包含不支持的文件类型：%s", e.name));
        if (e.kind == install::EntryKind::Folder) {
            TRY(core::makeDirs(root / e.relative, fs::perms(0755)));
            continue;
        }
        TRY(install::extractFile(archive, index, root, e.relative, {}, install::entryFileMode(archive, index)));
    }
    return {};
}

} // namespace update
