/*
 * Downloads a meeting plan's script by way of a part file. The URL is resolved and checked first,
 * the account's token is added only for the service's own origins, and the body is then streamed
 * to the part file. The destination is touched only by the final rename, after a 200 answer, a
 * successful close and, when a hash was given, a match.
 */
#include "internal/billing/Client.h"
#include "internal/core/Files.h"
#include "internal/core/Format.h"
#include "internal/core/PartFile.h"
#include "internal/core/Strings.h"
#include "internal/net/HttpClient.h"
#include "internal/net/Url.h"

namespace billing {

namespace {

bool sameOrigin(const net::Url& a, const net::Url& b)
{
    return a.scheme == b.scheme && core::toLowerAscii(a.host) == core::toLowerAscii(b.host) && a.port == b.port;
}

} // namespace

// A base URL that does not parse is skipped and a target that does not parse matches none, so in
// both cases no token is sent.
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
    // Plain http passes only for a loopback host.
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

    // The suffix is appended to the full name, so plan.txt becomes plan.txt.part in the same
    // directory.
    core::PartFile part(std::filesystem::path(destination).concat(".part"));
    core::Error writeFailure;
    auto onChunk = [&](std::string_view chunk) {
        if (auto w = part.write(chunk); !w) {
            writeFailure = core::wrap("billing", w.error());
            return false;
        }
        return true;
    };
    auto ctx = m_options.context.withTimeout(m_options.timeout);
    auto resp = m_options.http->streamChunks(ctx, req, onChunk);
    // Looked at before resp, since a failed write stops the transfer and is the cause worth
    // reporting.
    if (!writeFailure.ok())
        return core::fail(writeFailure);
    if (!resp)
        return core::fail(resp.error());
    if (resp->status != 200)
        return core::fail(APIError { resp->status, "script_download_failed", 0 }.error());
    if (auto closed = part.close(); !closed)
        return core::fail(core::wrap("billing", closed.error()));
    // Lowering the given hash lets upper-case hex match.
    if (!sha256.empty() && core::toLowerAscii(sha256) != part.digest())
        return core::fail(std::string(kScriptHashMismatch));
    if (auto moved = part.renameTo(destination); !moved)
        return core::fail(core::wrap("billing", moved.error()));
    return {};
}

} // namespace billing
