#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "internal/billing/Client.h"
#include "internal/core/Files.h"
#include "internal/core/Format.h"
#include "internal/core/Sha256.h"
#include "internal/core/Strings.h"
#include "internal/net/HttpClient.h"
#include "internal/net/Url.h"

namespace billing {

namespace {

core::Error fileError(std::string_view op, const std::filesystem::path& p, int err)
{
    return core::Error(core::sprintf("billing: %s %s: %s", op, p.string(), std::strerror(err)));
}

// The ".part" file a download writes and hashes in one pass; removed unless
// it was renamed into place.
class PartFile {
public:
    explicit PartFile(std::filesystem::path path)
        : m_path(std::move(path))
    {
    }
    ~PartFile()
    {
        closeFd();
        if (m_created)
            ::unlink(m_path.c_str());
    }

    core::Result<> open()
    {
        if (m_fd >= 0)
            return {};
        TRY(core::makeDirs(m_path.parent_path(), std::filesystem::perms(0700)));
        m_fd = ::open(m_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (m_fd < 0)
            return core::fail(fileError("create", m_path, errno));
        m_created = true;
        return {};
    }

    core::Result<> write(std::string_view data)
    {
        TRY(open());
        m_digest.update(data);
        while (!data.empty()) {
            ssize_t n = ::write(m_fd, data.data(), data.size());
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return core::fail(fileError("write", m_path, n < 0 ? errno : EIO));
            data.remove_prefix(static_cast<std::size_t>(n));
        }
        return {};
    }

    core::Result<> close()
    {
        TRY(open());
        int fd = m_fd;
        m_fd = -1;
        if (::close(fd) != 0)
            return core::fail(fileError("close", m_path, errno));
        return {};
    }

    std::string digest() { return m_digest.hexDigest(); }

    core::Result<> renameTo(const std::filesystem::path& dest)
    {
        if (::rename(m_path.c_str(), dest.c_str()) != 0)
            return core::fail(fileError("rename", m_path, errno));
        m_created = false;
        return {};
    }

private:
    void closeFd()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
    }

    std::filesystem::path m_path;
    int m_fd = -1;
    bool m_created = false;
    core::Sha256 m_digest;
};

bool sameOrigin(const net::Url& a, const net::Url& b)
{
    return a.scheme == b.scheme && core::toLowerAscii(a.host) == core::toLowerAscii(b.host) && a.port == b.port;
}

} // namespace

bool Client::sameOriginAsService(std::string_view url) const
{
    auto target = net::parseUrl(url);
    if (!target)
        return false;
    for (const auto& base : m_baseURLs) {
        auto b = net::parseUrl(core::trimSpace(base));
        if (b && sameOrigin(*b, *target))
            return true;
    }
    return false;
}

core::Result<> Client::DownloadMeetingPlanScript(std::string_view url, const std::filesystem::path& destination,
    std::string_view sha256)
{
    net::Request req;
    req.url = ResolveDownloadURL(url);
    auto parsed = net::parseUrl(req.url);
    if (!parsed)
        return core::fail(core::wrap("billing: script url", parsed.error()));
    if (parsed->scheme != "https" && !(parsed->scheme == "http" && net::isLoopbackHost(parsed->host)))
        return core::fail(core::sprintf("billing: script url %s is not https", parsed->redacted()));
    // The account's token is for the service alone; a script stored
    // elsewhere is fetched without it.
    if (sameOriginAsService(req.url)) {
        req.headers.emplace_back("Authorization", "Bearer " + Token());
        req.credentials = true;
    }
    // A redirect could lead to plain http or hand the token on.
    req.followRedirects = false;
    req.maxBodyBytes = static_cast<std::size_t>(kMaxScriptBytes);
    req.truncateBody = false;

    PartFile part(std::filesystem::path(destination).concat(".part"));
    core::Error writeFailure;
    auto onChunk = [&](std::string_view chunk) {
        if (auto w = part.write(chunk); !w) {
            writeFailure = w.error();
            return false;
        }
        return true;
    };
    auto ctx = m_options.context.withTimeout(m_options.timeout);
    auto resp = m_options.http->streamChunks(ctx, req, onChunk);
    if (!writeFailure.ok())
        return core::fail(writeFailure);
    if (!resp)
        return core::fail(resp.error());
    if (resp->status != 200)
        return core::fail(APIError { resp->status, "script_download_failed", 0 }.error());
    TRY(part.close());
    if (!sha256.empty() && core::toLowerAscii(sha256) != part.digest())
        return core::fail(std::string(kScriptHashMismatch));
    return part.renameTo(destination);
}

} // namespace billing
