#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "internal/core/Context.h"
#include "internal/core/Environment.h"
#include "internal/core/Result.h"

namespace net {
class HttpClient;
}

// Preparing a new version of the main program for the update helper: either
// only the files that differ from the installed ones, each fetched as a gzip
// blob named by its SHA-256 as the service's manifest lists them, or the
// whole release zip unpacked. Either way the staging folder ends up holding
// the new files in the installation's layout, and the helper is started on
// it. Every byte fetched is checked (size and SHA-256) before it is used,
// only over https (loopback hosts excepted, where the local fakes listen),
// and nothing is written outside the staging folder.
//
// Every function blocks and runs in the caller's background task; progress
// is reported on that thread.
namespace update {

namespace fs = std::filesystem;

struct ManifestFile {
    std::string path;        // below the installation, "/" or "\" between elements
    std::int64_t size = 0;   // uncompressed
    std::string sha256;      // hexadecimal, any letter case
    std::int64_t gzSize = 0; // the blob's size, for the progress total only
};

struct Manifest {
    std::string version;
    std::vector<ManifestFile> files;
    std::string blobURLPrefix; // empty: defaultBlobPrefix
};

inline constexpr std::string_view defaultBlobPrefix = "/download/blob/";
inline constexpr std::size_t maxManifestBytes = 4u << 20;
inline constexpr std::size_t downloadPieceBytes = 256u << 10;
inline constexpr auto manifestTimeout = std::chrono::seconds(30);
inline constexpr auto downloadTimeout = std::chrono::seconds(600);

// (bytes done, bytes total); a total of 0 or less: none known.
using Progress = std::function<void(std::int64_t done, std::int64_t total)>;
// A service path or a full address to the address to fetch.
using Resolver = std::function<std::string(std::string_view)>;

// The size or digest of a download did not match, or no digest was given.
inline const core::Error errPackageChecksum("下载的安装包校验失败，可能已损坏或被篡改");

// How requests go out: the program's HTTP client, under `context` (its
// clock times the limits; cancelling it ends a transfer in flight).
struct Transfer {
    net::HttpClient& http;
    core::Context context;
};

// ---- where things are ----

// The folder of the running program file (`programPath`, usually
// core::programPath()), links resolved; the unresolved folder when that fails.
core::Result<fs::path> installDir(const fs::path& programPath);
core::Result<fs::path> installDir();

// The user's own folder for update files: $TMPDIR when set, else the cache
// folder ($XDG_CACHE_HOME, ~/.cache), never the folder all users share,
// followed by "simulTalk_update". Creates nothing.
core::Result<fs::path> updateFolder(const core::Environment& env);
// Makes `folder` (parents 0755, itself 0700) and checks it is a real folder
// of this user, not a link; another user's folder there could hold files
// planted for the helper to install.
core::Result<> prepareUpdateFolder(const fs::path& folder);

struct TempFiles {
    fs::path zip;     // "v" + version + ".zip"
    fs::path staging; // "v" + version + "_staging"
};
// The paths inside `updateFolder` for `version` ("/" and "\" become "_").
TempFiles tempPaths(const fs::path& updateFolder, std::string_view version);

// The update helper's file names, first choice first, and the names an
// incremental update never downloads (both, also with ".exe").
std::vector<std::string> helperNames();
std::vector<std::string> defaultSkipNames();

// ---- the manifest ----

// `url` must be https (loopback hosts may use http); "更新地址必须使用
// https：%s" otherwise, before anything is sent.
core::Result<> checkUpdateURL(std::string_view url);

// GET within 30 s; status 200; at most 4 MiB of JSON; at least one file.
core::Result<Manifest> fetchManifest(const Transfer& transfer, std::string_view url);

// The row's path below `root`: "\" read as "/", cleaned lexically; refused
// when it is ".", leaves the root, is absolute or holds ":" or a control
// character (NUL included).
core::Result<fs::path> manifestLocalPath(const fs::path& root, std::string_view path);

// Lower-case hexadecimal SHA-256 of a plain file's contents.
core::Result<std::string> fileSHA256(const fs::path& path);

// The rows that differ from the installation (manifest order): the file is
// missing, not a plain file, of another size or digest. Rows named (last
// element, any letter case) like one of `skip` are left out; a path that
// fails the guard stops everything.
core::Result<std::vector<ManifestFile>> changedFiles(const Manifest& manifest, const fs::path& installDir,
    std::span<const std::string> skip);

// ---- downloads ----

// Counts the bytes of a stream as they pass and reports the running count
// after each piece that held at least one byte.
class CountingReader {
public:
    explicit CountingReader(std::function<void(std::int64_t)> report)
        : m_report(std::move(report))
    {
    }
    void read(std::string_view piece)
    {
        if (piece.empty())
            return;
        m_count += static_cast<std::int64_t>(piece.size());
        if (m_report)
            m_report(m_count);
    }
    std::int64_t count() const { return m_count; }

private:
    std::function<void(std::int64_t)> m_report;
    std::int64_t m_count = 0;
};

// One blob: GET `url` (600 s), gunzip while writing `target` + ".part" and
// hashing it, at most the row's size + 1 bytes; renamed into place only when
// size and digest match (else errPackageChecksum), no ".part" left on any
// failure. Reports (compressed bytes so far, 0). Gives the compressed bytes.
core::Result<std::int64_t> downloadOneFile(const Transfer& transfer, std::string_view url, const ManifestFile& row,
    const fs::path& target, const Progress& progress);

// Every row into `staging` at its path, blob address = resolve(digest).
// Reports (bytes of every blob so far, sum of "gz_size"). "<path>: <cause>".
core::Result<> downloadChangedFiles(const Transfer& transfer, const std::function<std::string(std::string_view digest)>& blobURL,
    std::span<const ManifestFile> rows, const fs::path& staging, const Progress& progress);

// The incremental way: manifest (of exactly `version`), changed rows, a
// fresh staging folder holding just those. Gives the number of files.
core::Result<int> prepareIncremental(const Transfer& transfer, std::string_view manifestURL, std::string_view version,
    const fs::path& installDir, const fs::path& staging, const Resolver& resolve, std::span<const std::string> skip,
    const Progress& progress);

// The release zip: GET `url` (600 s) into `zipPath` + ".part", hashed while
// written; renamed into place only when `sha256` is given and matches and,
// when `expectedSize` > 0, exactly that many bytes came (reading stops past
// it). Reports (bytes so far, declared length or -1).
core::Result<> download(const Transfer& transfer, std::string_view url, const fs::path& zipPath,
    std::string_view sha256, std::int64_t expectedSize, const Progress& progress);

// Unpacks the zip into `target` (made 0755): names with "\" read as "/";
// every entry checked before anything is written (installation::checkedEntries):
// absolute names, drive letters, ".." elements and control characters
// refused, names past installation::maxEntryPathBytes or
// installation::maxEntryElementBytes, links, devices, FIFOs and encrypted
// entries refused, more than installation::maxArchiveEntries entries or more
// than installation::unpackCap of its size declared refused; then each entry
// held to its declared size and CRC; files 0755 or 0644, flushed to disk
// once at the end. The first error stops it, and the folder it made goes.
core::Result<> extractZip(const fs::path& zipPath, const fs::path& target);

// ---- both ways ----

// What the service's version answer says of a release.
struct Release {
    std::string version;
    std::string manifestURL; // empty: the full package only
    std::string downloadURL;
    std::string sha256;
    std::int64_t fileSize = 0; // 0: not known
};

struct Staged {
    fs::path staging;
    bool incremental = false;
    int files = 0; // files downloaded the incremental way
};

// Fills the staging folder of `release` inside `updateFolder`: the
// incremental way when the release has a manifest, else, or when that
// fails for any reason (logged through `log`), the full package, unpacked
// into an emptied staging folder.
core::Result<Staged> stageRelease(const Transfer& transfer, const Release& release, const fs::path& installDir,
    const fs::path& updateFolder, const Resolver& resolve, const Progress& progress,
    const std::function<void(const std::string&)>& log);

// ---- the hand-over ----

struct HelperStart {
    // The running program's file: its last element is what the helper
    // starts again ("-exe"); the main program's name when that is empty.
    fs::path programPath;
    int pid = 0; // this process's id
    core::Environment environment;
};

// Starts the installation's update helper detached (a session of its own,
// the installation as working folder, standard streams on /dev/null) with
// "-pid", "-staging", "-install" and "-exe". Gives the helper's pid; the
// caller quits next.
core::Result<int> spawnUpdater(const fs::path& staging, const fs::path& installDir, const HelperStart& start);

} // namespace update
