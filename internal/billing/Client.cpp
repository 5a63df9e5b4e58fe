/*
 * Carries out JSON exchanges with the web service and fails over between base URLs. call encodes
 * the body, picks the bearer and tries the URLs in turn from the active one; once sends a single
 * request and turns its answer into an Outcome. A success or an APIError ends the round and makes
 * that URL the active one, while other failures move on if the call's repeat rule allows it. The
 * token has its own mutex and the active index is atomic, so no lock is held during an exchange.
 */
#include "internal/billing/Client.h"

#include <nlohmann/json.hpp>

#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "internal/core/Format.h"
#include "internal/core/JsonFields.h"
#include "internal/core/Strings.h"
#include "internal/core/Utf8.h"
#include "internal/net/HttpClient.h"
#include "internal/net/Url.h"

namespace billing {

namespace jf = core::json_fields;

namespace {
// The first JSON value of a body; what follows it is not looked at.
core::Result<nlohmann::json> parseFirstValue(const std::string& body)
{
    nlohmann::json j;
    try {
        // An empty body throws as well, so it fails like broken JSON.
        std::istringstream in(body);
        in >> j;
    } catch (const nlohmann::json::exception& e) {
        // The parser quotes the bytes it stopped at, which may be part of a character.
        return core::fail(core::utf8::toValid(e.what()));
    }
    return j;
}
}

Client::Client(std::vector<std::string> baseURLs, ClientOptions options)
    : m_options(std::move(options))
{
    if (!m_options.http) {
        std::fputs("billing::Client: no HTTP client given\n", stderr);
        std::abort();
    }
    // Blank entries are dropped; the others are kept as given, without trimming.
    for (auto& u : baseURLs) {
        if (!core::trimSpace(u).empty())
            m_baseURLs.push_back(std::move(u));
    }
}

std::unique_ptr<Client> NewClientWithFailover(const std::vector<std::string>& baseURLs, ClientOptions options)
{
    return std::make_unique<Client>(baseURLs, std::move(options));
}

void Client::SetToken(std::string token)
{
    std::lock_guard lock(m_tokenMu);
    m_token = std::move(token);
}

std::string Client::Token() const
{
    std::lock_guard lock(m_tokenMu);
    return m_token;
}

std::string Client::activeBaseURL() const
{
    if (m_baseURLs.empty())
        return {};
    int idx = m_activeIdx.load();
    if (idx < 0 || idx >= static_cast<int>(m_baseURLs.size()))
        idx = 0;
    return m_baseURLs[static_cast<std::size_t>(idx)];
}

std::string Client::DownloadPageURL() const { return activeBaseURL() + "/download"; }

std::string Client::ResolveDownloadURL(std::string_view url) const
{
    if (url.starts_with("http://") || url.starts_with("https://"))
        return std::string(url);
    std::string base = activeBaseURL();
    // Leaves exactly one slash at the joint: base "host/" with "a.zip" or "/a.zip" gives
    // "host/a.zip".
    while (!base.empty() && base.back() == '/')
        base.pop_back();
    if (!url.starts_with('/'))
        base += '/';
    return base + std::string(url);
}

Client::Repeat Client::repeatOf(std::string_view method)
{
    // Replaying a POST the service may have acted on would make a second
    // scene, batch or account; the POSTs safe to repeat say so.
    return method == "POST" ? Repeat::OnlyUnsent : Repeat::Safe;
}

Outcome Client::doJSON(std::string_view method, std::string_view path, const nlohmann::ordered_json* body,
    const AnswerDecoder* answer, bool authorised)
{
    return call(method, path, body, answer, authorised, Way { .repeat = repeatOf(method) });
}

Outcome Client::call(std::string_view method, std::string_view path, const nlohmann::ordered_json* body,
    const AnswerDecoder* answer, bool authorised, const Way& way)
{
    std::optional<std::string> encoded;
    if (body) {
        // dump throws on strings that are not valid UTF-8. The call then ends with status 0 before
        // anything is sent.
        try {
            encoded = body->dump();
        } catch (const nlohmann::json::exception& e) {
            return { 0, core::Error(core::sprintf("billing: encode request: %s", e.what())) };
        }
    }
    if (m_baseURLs.empty())
        return { 0, core::Error(std::string(kNoServerURL)) };
    // Read once per call, so each base URL tried gets the same bearer even if SetToken runs
    // meanwhile. A token in way takes the place of the client's.
    std::optional<std::string> bearer;
    if (authorised)
        bearer = way.token ? *way.token : Token();
    const int n = static_cast<int>(m_baseURLs.size());
    int start = m_activeIdx.load();
    if (start < 0 || start >= n)
        start = 0;
    core::Error last;
    for (int i = 0; i < n; ++i) {
        // Wraps around: with three URLs and start 2 the order is 2, 0, 1.
        int idx = (start + i) % n;
        Outcome got = once(m_baseURLs[static_cast<std::size_t>(idx)], method, path, encoded ? &*encoded : nullptr, answer,
            bearer ? &*bearer : nullptr, way.secret);
        // An APIError counts as an answer, so even an error status makes this URL the active one.
        if (got.ok() || asAPIError(got.Err)) {
            m_activeIdx.store(idx);
            return got;
        }
        // An unreadable 2xx answer gets here too. Its status is not returned in the Outcome; it
        // stays in the UnreadableAnswer detail.
        last = got.Err;
        if (m_options.context.done())
            break;
        if (way.repeat == Repeat::OnlyUnsent && !net::requestNeverSent(got.Err))
            break;
    }
    return { 0, last };
}

Outcome Client::once(const std::string& base, std::string_view method, std::string_view path, const std::string* body,
    const AnswerDecoder* answer, const std::string* bearer, Secret secret)
{
    net::Request req;
    req.method = std::string(method);
    req.url = base + std::string(path);
    req.body = body ? *body : std::string();
    req.headers.emplace_back("Content-Type", "application/json");
    if (bearer)
        req.headers.emplace_back("Authorization", "Bearer " + *bearer);
    // Also set for calls without a bearer, such as a login, whose body holds the password.
    req.credentials = secret == Secret::Carried;
    req.followRedirects = false;
    // The limit starts anew for each base URL, so with the default 8 seconds a repeatable call may
    // spend 16 on two stalled URLs.
    auto ctx = m_options.context.withTimeout(m_options.timeout);
    auto sent = m_options.http->send(ctx, req);
    if (!sent)
        return { 0, sent.error() };
    const net::Response& resp = *sent;
    if (resp.ok()) {
        if (answer) {
            // Wraps the cause with a detail that is not an APIError; that is how call knows it may
            // try the next URL.
            auto unreadable = [&](const core::Error& cause) {
                return core::Error::withDetail(
                    core::sprintf("billing: decode answer of %s %s: %s", req.method, path, cause.message()), cause,
                    UnreadableAnswer { resp.status });
            };
            auto j = parseFirstValue(resp.body);
            if (!j)
                return { resp.status, unreadable(j.error()) };
            if (auto r = (*answer)(*j); !r)
                return { resp.status, unreadable(r.error()) };
        }
        return { resp.status, {} };
    }
    // Code stays empty when the body can't be read, and unsupportedAs in the endpoints relies on
    // an empty Code.
    APIError api { resp.status, {}, 0 };
    // An answer without a readable error body still is a service answer.
    if (auto j = parseFirstValue(resp.body)) {
        (void)jf::read(*j, "error", api.Code);
        (void)jf::read(*j, "retry_after_seconds", api.RetryAfterSeconds);
    }
    return { resp.status, api.error() };
}

} // namespace billing
