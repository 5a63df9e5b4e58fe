/*
 * Fetches the update manifest and works out which installed files differ from it. fetchManifest
 * checks the address, loads the JSON and decodes it; changedFiles then maps each row onto the
 * install folder and compares size and SHA-256. manifestLocalPath is the gate for paths from the
 * manifest, both for this comparison and for the download targets in staging. An illegal path
 * fails the whole call, while a local file that is missing or unreadable simply counts as changed.
 */
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "internal/core/Format.h"
#include "internal/core/JsonFields.h"
#include "internal/core/Sha256.h"
#include "internal/core/Strings.h"
#include "internal/core/Utf8.h"
#include "internal/net/HttpClient.h"
#include "internal/net/Url.h"
#include "internal/update/Update.h"

namespace update {

namespace jf = core::json_fields;

namespace {

core::Result<ManifestFile> readRow(const nlohmann::json& row)
{
    ManifestFile f;
    TRY(jf::read(row, "path", f.path));
    TRY(jf::read(row, "size", f.size));
    TRY(jf::read(row, "sha256", f.sha256));
    TRY(jf::read(row, "gz_size", f.gzSize));
    return f;
}

core::Result<Manifest> decodeManifest(std::string_view body)
{
    nlohmann::json doc;
    try {
        doc = nlohmann::json::parse(body);
    } catch (const nlohmann::json::exception& e) {
        // The parser quotes the bytes it stopped at, which may be part of a character.
        return core::fail(core::sprintf("decode manifest: %s", core::utf8::toValid(e.what())));
    }
    if (!doc.is_object())
        return core::fail("decode manifest: not an object");
    Manifest m;
    TRY(jf::read(doc, "version", m.version));
    TRY(jf::read(doc, "blob_url_prefix", m.blobURLPrefix));
    TRY(jf::forEachMatch(doc, "files", [&](const nlohmann::json& files) -> core::Result<> {
        // Emptied on every match, so with several the last one stands; null leaves the list empty.
        m.files.clear();
        if (files.is_null())
            return {};
        if (!files.is_array())
            return core::fail(jf::typeError("files", files, "[]ManifestFile"));
        for (const auto& row : files)
            m.files.push_back(TRY(readRow(row)));
        return {};
    }));
    return m;
}

// Both kinds of slash separate: "bin\tool.exe" gives "tool.exe". A path without a slash comes back
// whole, and one ending in a slash gives an empty name.
std::string lastElement(std::string_view path)
{
    const std::string p = core::replaceAll(path, "\\", "/");
    const auto slash = p.rfind('/');
    return slash == std::string::npos ? p : p.substr(slash + 1);
}

// Only the file name counts, without regard to case: "Config.json" in the list skips
// "data/config.JSON" in whatever folder it lies.
bool skipped(std::string_view path, std::span<const std::string> skip)
{
    const std::string name = core::toLower(lastElement(path));
    for (const auto& s : skip)
        if (core::toLower(s) == name)
            return true;
    return false;
}

} // namespace

core::Result<> checkUpdateURL(std::string_view url)
{
    auto parsed = net::parseUrl(url);
    // Plain http is accepted for a loopback host only.
    const bool ok = parsed && (parsed->scheme == "https" || (parsed->scheme == "http" && net::isLoopbackHost(parsed->host)));
    if (!ok)
        return core::fail(core::sprintf("更新地址必须使用 https：%s", parsed ? parsed->redacted() : std::string(url)));
    return {};
}

core::Result<Manifest> fetchManifest(const Transfer& transfer, std::string_view url)
{
    TRY(checkUpdateURL(url));
    net::Request req;
    req.url = std::string(url);
    req.maxBodyBytes = maxManifestBytes;
    // Past the limit the JSON is cut short and fails to decode.
    req.truncateBody = true;
    // The digests in it are what every later check trusts.
    req.httpsRedirectsOnly = true;
    auto resp = transfer.http.send(transfer.context.withTimeout(manifestTimeout), req);
    if (!resp)
        return core::fail(resp.error());
    if (resp->status != 200)
        return core::fail(core::sprintf("获取更新文件清单失败，服务器返回状态码 %d", resp->status));
    Manifest m = TRY(decodeManifest(resp->body));
    // An empty list is refused here, with a message of its own, before any comparison starts.
    if (m.files.empty())
        return core::fail("更新文件清单是空的");
    return m;
}

// Joins a manifest path to root, or refuses it if it would leave that folder. The path is
// normalised first: "bin/../lib/a.dll" becomes "lib/a.dll" and is accepted, "a/../../b" becomes
// "../b" and is refused.
core::Result<fs::path> manifestLocalPath(const fs::path& root, std::string_view path)
{
    // The system would cut the name at a NUL and read another path.
    if (core::hasControlCharacter(path))
        return core::fail(core::sprintf("更新文件清单里有非法路径：%s", path));
    const std::string slashed = core::replaceAll(path, "\\", "/");
    const std::string clean = fs::path(slashed).lexically_normal().generic_string();
    // lexically_normal keeps a trailing "/" of a folder and gives "" for "".
    std::string c = clean;
    if (c.size() > 1 && c.back() == '/')
        c.pop_back();
    // After normalising, a relative path can have ".." only at its front, so testing the start is
    // enough. The colon test refuses drive names such as "c:x".
    if (c.empty() || c == "." || c == ".." || c.starts_with("../") || c.starts_with("/")
        || c.find(':') != std::string::npos)
        return core::fail(core::sprintf("更新文件清单里有非法路径：%s", path));
    return root / c;
}

core::Result<std::string> fileSHA256(const fs::path& path)
{
    // Without blocking: a FIFO put in a file's place must not stall the check.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return core::fail(core::sprintf("open %s: %s", path.string(), std::strerror(errno)));
    struct stat st {};
    // Asks the open descriptor, not the path, so the file that was checked is the one that gets
    // read.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return core::fail(core::sprintf("%s: not a plain file", path.string()));
    }
    core::Sha256 digest;
    std::string buf(1u << 20, '\0');
    for (;;) {
        ssize_t n = ::read(fd, buf.data(), buf.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            // Saved because close may overwrite errno.
            int err = errno;
            ::close(fd);
            return core::fail(core::sprintf("read %s: %s", path.string(), std::strerror(err)));
        }
        if (n == 0)
            break;
        digest.update(std::string_view(buf.data(), static_cast<std::size_t>(n)));
    }
    ::close(fd);
    return digest.hexDigest();
}

core::Result<std::vector<ManifestFile>> changedFiles(const Manifest& manifest, const fs::path& installDir,
    std::span<const std::string> skip)
{
    std::vector<ManifestFile> out;
    for (const auto& row : manifest.files) {
        // Comes before the skip test, so an illegal path fails the call even in a row that would
        // be skipped.
        const fs::path local = TRY(manifestLocalPath(installDir, row.path));
        if (skipped(row.path, skip))
            continue;
        std::error_code ec;
        const auto st = fs::status(local, ec);
        bool same = !ec && fs::is_regular_file(st);
        if (same) {
            // The size is compared first, which spares hashing a file that already differs.
            const auto size = fs::file_size(local, ec);
            same = !ec && static_cast<std::int64_t>(size) == row.size;
        }
        if (same) {
            // A file that cannot be hashed is treated as different and goes on the list. Only the
            // manifest's digest needs lowering, as a manifest may write it in capitals.
            auto digest = fileSHA256(local);
            same = digest && core::toLowerAscii(row.sha256) == *digest;
        }
        if (!same)
            out.push_back(row);
    }
    return out;
}

} // namespace update
