/*
 * Chooses between the two ways of filling a release's staging folder. With a manifest it tries the
 * incremental way and returns on success; a failure there is only logged, and control drops to the
 * full zip, whose own errors go back to the caller.
 */
#include "internal/core/Format.h"
#include "internal/update/Update.h"

namespace update {

core::Result<Staged> stageRelease(const Transfer& transfer, const Release& release, const fs::path& installDir,
    const fs::path& updateFolder, const Resolver& resolve, const Progress& progress,
    const std::function<void(const std::string&)>& log)
{
    const TempFiles paths = tempPaths(updateFolder, release.version);
    if (!release.manifestURL.empty()) {
        const auto skip = defaultSkipNames();
        auto files = prepareIncremental(transfer, release.manifestURL, release.version, installDir, paths.staging,
            resolve, skip, progress);
        if (files) {
            log(core::sprintf("[update] incremental update prepared: version=%s files=%d", release.version, *files));
            return Staged { paths.staging, true, *files };
        }
        log(core::sprintf("[update] incremental update failed, falling back to full package: %v", files.error().message()));
    }
    TRY(download(transfer, resolve(release.downloadURL), paths.zip, release.sha256, release.fileSize, progress));
    std::error_code ec;
    // The failed incremental attempt used this same path, so anything it left must go before
    // unpacking or it would mix with the full package.
    fs::remove_all(paths.staging, ec);
    TRY(extractZip(paths.zip, paths.staging));
    return Staged { paths.staging, false, 0 };
}

} // namespace update
