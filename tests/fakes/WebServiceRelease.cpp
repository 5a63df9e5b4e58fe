/*
 * Turns a folder into a downloadable release held in the fake's file table. The files are read
 * into memory and sorted, then each becomes a gzip blob named by its hash and a manifest entry.
 * The same list is packed into one zip, and the returned paths, hash and size let a test check a
 * download.
 */
#include <zip.h>

#include <random>

#include "tests/fakes/Gzip.h"
#include "internal/core/Files.h"
#include "internal/core/Format.h"
#include "internal/core/Sha256.h"
#include "tests/fakes/WebServiceState.h"

// Update artifacts made at test time from a folder of files.
namespace fakes {

namespace {

namespace fs = std::filesystem;

// Returns an empty string when the archive cannot be opened or read back. The random name keeps
// parallel runs apart.
std::string zipOf(const std::vector<std::pair<std::string, std::string>>& files)
{
    fs::path tmp = fs::temp_directory_path() / core::sprintf("webservice-fake-%d.zip", static_cast<int>(std::random_device()()));
    int error = 0;
    zip_t* z = zip_open(tmp.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!z)
        return {};
    for (const auto& [name, data] : files) {
        // The 0 leaves the buffer with the caller, and libzip reads it only in zip_close, so
        // `files` must outlive that call.
        zip_source_t* src = zip_source_buffer(z, data.data(), data.size(), 0);
        if (src && zip_file_add(z, name.c_str(), src, ZIP_FL_ENC_UTF_8) < 0)
            zip_source_free(src);
    }
    zip_close(z);
    auto bytes = core::readFile(tmp);
    std::error_code ec;
    fs::remove(tmp, ec);
    return bytes ? *bytes : std::string();
}

} // namespace

ReleaseArtifacts WebServiceFake::publishRelease(const fs::path& folder, const std::string& version)
{
    std::vector<std::pair<std::string, std::string>> files;
    for (const auto& e : fs::recursive_directory_iterator(folder)) {
        if (!e.is_regular_file())
            continue;
        auto bytes = core::readFile(e.path());
        files.emplace_back(fs::relative(e.path(), folder).generic_string(), bytes ? *bytes : std::string());
    }
    // Directory order is unspecified; sorting gives manifest and zip a repeatable order.
    std::sort(files.begin(), files.end());
    ReleaseArtifacts out;
    out.manifest = { { "version", version }, { "files", nlohmann::json::array() }, { "blob_url_prefix", "/download/blob/" } };
    std::lock_guard lock(m_state->mu);
    for (const auto& [name, data] : files) {
        // Hashes the uncompressed data, so files with equal content share one blob.
        std::string sha = core::sha256Hex(data);
        std::string gz = gzip(data);
        out.manifest["files"].push_back(
            { { "path", name }, { "size", data.size() }, { "sha256", sha }, { "gz_size", gz.size() } });
        m_state->files["/download/blob/" + sha] = State::File { std::move(gz), -1 };
    }
    std::string zip = zipOf(files);
    out.manifestPath = "/download/manifest/" + version + ".json";
    out.zipPath = "/download/release/simulTalk-" + version + ".zip";
    out.zipSHA256 = core::sha256Hex(zip);
    out.zipSize = static_cast<std::int64_t>(zip.size());
    m_state->files[out.manifestPath] = State::File { out.manifest.dump(), -1 };
    m_state->files[out.zipPath] = State::File { std::move(zip), -1 };
    return out;
}

} // namespace fakes
