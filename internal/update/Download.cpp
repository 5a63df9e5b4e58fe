/*
 * Downloads update data into ".part" files and gives them their final name only once size and
 * SHA-256 fit. download fetches one whole package as it is; prepareIncremental fetches the
 * manifest, picks the changed files and has downloadChangedFiles stream each gzip blob through
 * Gunzip into the staging folder. The chunk callbacks stop a transfer by returning false and leave
 * the reason in locals, which are examined after the HTTP call has returned. Progress on the
 * incremental route counts compressed bytes, while sizes and digests are checked on the
 * decompressed ones.
 */
#include <limits>

#include <zlib.h>

#include "internal/core/Files.h"
#include "internal/core/Format.h"
#include "internal/core/PartFile.h"
#include "internal/core/Strings.h"
#include "internal/net/HttpClient.h"
#include "internal/update/Update.h"

namespace update {

namespace {

constexpr auto fileMode = fs::perms(0666);
constexpr auto folderMode = fs::perms(0755);

// Gunzips a stream piece by piece into a sink, member after member as
// gzip(1) does.
class Gunzip {
public:
    Gunzip()
    {
        // 15 is zlib's largest window, and adding 16 makes it accept the gzip format only.
        m_ok = inflateInit2(&m_z, 15 + 16) == Z_OK;
    }
    ~Gunzip() { inflateEnd(&m_z); }
    // zlib's inner state belongs to this one m_z; with a copy, two destructors would release it.
    Gunzip(const Gunzip&) = delete;
    Gunzip& operator=(const Gunzip&) = delete;

    // Feeds compressed bytes; `out` gets each decompressed piece and may
    // stop the stream by returning false.
    template<class Out>
    core::Result<bool> feed(std::string_view in, Out&& out)
    {
        if (!m_ok)
            return core::fail("gzip: initialisation failed");
        m_z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
        m_z.avail_in = static_cast<uInt>(in.size());
        while (m_z.avail_in > 0) {
            // The reset waits until more input is there. Doing it right at the member's end would
            // clear m_ended, and complete() would be false after a stream that finished properly.
            if (m_ended) {
                // Another member follows.
                if (inflateReset(&m_z) != Z_OK)
                    return core::fail("gzip: reset failed");
                m_ended = false;
            }
            m_z.next_out = reinterpret_cast<Bytef*>(m_buf);
            m_z.avail_out = sizeof m_buf;
            int rc = inflate(&m_z, Z_NO_FLUSH);
            // Z_BUF_ERROR only says that no progress was possible with the present input and is
            // not fatal; if it also produced nothing, the loop ends and the next feed goes on.
            if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR)
                return core::fail(core::sprintf("gzip: %s", m_z.msg ? m_z.msg : "invalid data"));
            const std::size_t got = sizeof m_buf - m_z.avail_out;
            if (got > 0 && !out(std::string_view(m_buf, got)))
                return false;
            if (rc == Z_STREAM_END)
                m_ended = true;
            else if (rc == Z_BUF_ERROR && got == 0)
                break;
        }
        return true;
    }
    // Whether the last member ended completely.
    bool complete() const { return m_ended; }

private:
    z_stream m_z {};
    bool m_ok = false;
    bool m_ended = false;
    char m_buf[64 * 1024];
};

// Gives -1 when the length is absent, negative, out of range or not purely a number. In "12abc"
// stoll reads 12 but uses 2 of 5 characters, so it is refused; out-of-range values throw and end
// in the catch.
std::int64_t declaredLength(const net::Response& head)
{
    const std::string value = head.header("Content-Length");
    if (value.empty())
        return -1;
    try {
        std::size_t used = 0;
        long long n = std::stoll(value, &used);
        return used == value.size() && n >= 0 ? n : -1;
    } catch (...) {
        return -1;
    }
}

} // namespace

// Streams one gzip blob, writes its decompressed bytes and returns the number of compressed bytes
// received, which the caller adds to its progress. The limit on the compressed body is the size
// plus a 64th plus 1 MiB: 64 MiB allows 64 + 1 + 1 = 66 MiB.
core::Result<std::int64_t> downloadOneFile(const Transfer& transfer, std::string_view url, const ManifestFile& row,
    const fs::path& target, const Progress& progress)
{
    TRY(checkUpdateURL(url));
    // A negative size would become a huge limit in the unsigned casts below.
    if (row.size < 0)
        return core::fail(errPackageChecksum);
    net::Request req;
    req.url = std::string(url);
    // The decompressed size is capped below; the compressed stream only
    // needs a bound against a server that never stops.
    req.maxBodyBytes = static_cast<std::size_t>(row.size) + static_cast<std::size_t>(row.size >> 6) + (1u << 20);
    req.httpsRedirectsOnly = true;

    core::PartFile part(fs::path(target).concat(".part"), fileMode, folderMode);
    Gunzip gunzip;
    CountingReader counted([&](std::int64_t n) {
        if (progress)
            progress(n, 0);
    });
    // One byte more than expected may be written, so that an overrun shows. With a size of 10 the
    // cap is 11: a first piece of 10 passes, while one of 12 is cut to 11 and sets tooLong.
    const std::uint64_t cap = static_cast<std::uint64_t>(row.size) + 1;
    core::Error failure;
    bool tooLong = false;
    auto onChunk = [&](std::string_view chunk) {
        counted.read(chunk);
        auto fed = gunzip.feed(chunk, [&](std::string_view plain) {
            const std::uint64_t room = cap - part.written();
            if (plain.size() >= room) {
                plain = plain.substr(0, static_cast<std::size_t>(room));
                tooLong = true;
            }
            if (auto w = part.write(plain); !w) {
                failure = w.error();
                return false;
            }
            return !tooLong;
        });
        // An error is a failure of the gzip stream; a plain false means the sink stopped it and
        // has already noted why.
        if (!fed) {
            failure = fed.error();
            return false;
        }
        return *fed;
    };
    auto resp = transfer.http.streamChunks(transfer.context.withTimeout(downloadTimeout), req, onChunk);
    if (!resp)
        return core::fail(resp.error());
    // Looked at before failure: if an error page reached the gunzip, the status is reported and
    // not the gzip error it caused.
    if (resp->status != 200)
        return core::fail(core::sprintf("下载失败，服务器返回状态码 %d", resp->status));
    if (!failure.ok())
        return core::fail(failure);
    TRY(part.close());
    // The size and digest cover the decompressed bytes. complete() also catches a stream cut off
    // within the gzip trailer, when all the content has already arrived.
    if (tooLong || !gunzip.complete() || part.written() != static_cast<std::uint64_t>(row.size)
        || part.digest() != core::toLowerAscii(row.sha256))
        return core::fail(errPackageChecksum);
    TRY(part.renameTo(target));
    return counted.count();
}

core::Result<> downloadChangedFiles(const Transfer& transfer,
    const std::function<std::string(std::string_view digest)>& blobURL, std::span<const ManifestFile> rows,
    const fs::path& staging, const Progress& progress)
{
    // The total comes from the manifest's compressed sizes, but done grows by the bytes really
    // received. With sizes 100 and 50, 20 bytes into the second file are reported as 120 of 150.
    std::int64_t total = 0;
    for (const auto& row : rows)
        total += row.gzSize;
    std::int64_t done = 0;
    for (const auto& row : rows) {
        // TRY returns from this lambda only, so errors from the path check and the download both
        // get the file's path put in front.
        auto step = [&]() -> core::Result<std::int64_t> {
            const fs::path target = TRY(manifestLocalPath(staging, row.path));
            return downloadOneFile(transfer, blobURL(row.sha256), row, target, [&](std::int64_t n, std::int64_t) {
                if (progress)
                    progress(done + n, total);
            });
        }();
        if (!step)
            return core::fail(core::Error(core::sprintf("%s: %s", row.path, step.error().message()), step.error()));
        done += *step;
    }
    return {};
}

core::Result<int> prepareIncremental(const Transfer& transfer, std::string_view manifestURL, std::string_view version,
    const fs::path& installDir, const fs::path& staging, const Resolver& resolve, std::span<const std::string> skip,
    const Progress& progress)
{
    const Manifest manifest = TRY(fetchManifest(transfer, resolve(manifestURL)));
    // Checked before the staging folder is touched, so a manifest for another version changes
    // nothing on disk.
    if (manifest.version != version)
        return core::fail(core::sprintf("更新文件清单的版本 %s 跟要更新的版本 %s 不一致", manifest.version, version));
    const auto changed = TRY(changedFiles(manifest, installDir, skip));
    // Nothing to change is an error here, not a success with a count of 0.
    if (changed.empty())
        return core::fail("没有需要更新的文件");
    std::error_code ec;
    // Clears what an earlier run left behind, so that staging holds only files of this run. If the
    // download fails, the folder is removed again.
    fs::remove_all(staging, ec);
    TRY(core::makeDirs(staging, folderMode));
    const std::string prefix = manifest.blobURLPrefix.empty() ? std::string(defaultBlobPrefix) : manifest.blobURLPrefix;
    auto blobURL = [&](std::string_view digest) { return resolve(prefix + std::string(digest)); };
    if (auto r = downloadChangedFiles(transfer, blobURL, changed, staging, progress); !r) {
        fs::remove_all(staging, ec);
        return std::unexpected(r.error());
    }
    return static_cast<int>(changed.size());
}

core::Result<> download(const Transfer& transfer, std::string_view url, const fs::path& zipPath,
    std::string_view sha256, std::int64_t expectedSize, const Progress& progress)
{
    TRY(checkUpdateURL(url));
    net::Request req;
    req.url = std::string(url);
    req.maxBodyBytes = std::numeric_limits<std::size_t>::max();
    req.httpsRedirectsOnly = true;

    core::PartFile part(fs::path(zipPath).concat(".part"), fileMode, folderMode);
    // Stays -1 unless the response head declares a usable length; progress passes it on as the
    // total.
    std::int64_t declared = -1;
    core::Error failure;
    bool tooLong = false;
    auto onHead = [&](const net::Response& head) { declared = declaredLength(head); };
    auto onChunk = [&](std::string_view chunk) {
        // Curl hands over at most its buffer (16 KiB) at a time: each piece
        // stays well within the 256 KiB a piece may hold.
        if (expectedSize > 0 && part.written() + chunk.size() > static_cast<std::uint64_t>(expectedSize)) {
            tooLong = true;
            return false;
        }
        if (auto w = part.write(chunk); !w) {
            failure = w.error();
            return false;
        }
        // Here progress counts the bytes written so far, including this chunk.
        if (progress)
            progress(static_cast<std::int64_t>(part.written()), declared);
        return true;
    };
    auto resp = transfer.http.streamChunks(transfer.context.withTimeout(downloadTimeout), req, onChunk, onHead);
    if (!resp)
        return core::fail(resp.error());
    if (resp->status != 200)
        return core::fail(core::sprintf("下载失败，服务器返回状态码 %d", resp->status));
    if (!failure.ok())
        return core::fail(failure);
    TRY(part.close());
    // A missing digest refuses the package, whereas an expected size of 0 or less merely switches
    // off the size check. An overrun stopped in onChunk ends here too, as it leaves no error in
    // failure.
    if (tooLong || sha256.empty() || part.digest() != core::toLowerAscii(sha256)
        || (expectedSize > 0 && part.written() != static_cast<std::uint64_t>(expectedSize)))
        return core::fail(errPackageChecksum);
    return part.renameTo(zipPath);
}

} // namespace update
