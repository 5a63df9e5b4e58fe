/*
 * Splits http(s) and ws(s) URLs into the fields a connection needs, and decides which hosts count
 * as local enough for plain text. parseUrl leaves the parsing to libcurl, then narrows the
 * schemes, strips IPv6 brackets and fills in the default port; hostPort and redacted put the
 * brackets back from the stored fields. The credential check works on that parsed result, and no
 * function here makes a name lookup.
 */
#include "internal/net/Url.h"

#include <arpa/inet.h>
#include <curl/curl.h>

#include <charconv>
#include <memory>

#include "internal/core/Format.h"
#include "internal/core/Strings.h"

namespace net {

namespace {

struct UrlDeleter {
    void operator()(CURLU* u) const { curl_url_cleanup(u); }
};

// An absent part comes back as an empty string, the same as an empty one. libcurl allocates the
// text, so it is copied and then released with curl_free.
std::string part(CURLU* u, CURLUPart which, unsigned flags = 0)
{
    char* p = nullptr;
    if (curl_url_get(u, which, &p, flags) != CURLUE_OK || !p)
        return {};
    std::string s(p);
    curl_free(p);
    return s;
}

} // namespace

std::string Url::hostPort() const
{
    bool v6 = host.find(':') != std::string::npos;
    return (v6 ? "[" + host + "]" : host) + ":" + std::to_string(port);
}

std::string Url::redacted() const
{
    bool v6 = host.find(':') != std::string::npos;
    std::string s = scheme + "://" + (v6 ? "[" + host + "]" : host);
    bool defaultPort = (port == 443 && secure()) || (port == 80 && !secure());
    if (!defaultPort)
        s += ":" + std::to_string(port);
    // With no query, find gives npos and substr keeps the whole target.
    auto q = target.find('?');
    s += target.substr(0, q);
    return s;
}

core::Result<Url> parseUrl(std::string_view text)
{
    std::unique_ptr<CURLU, UrlDeleter> u(curl_url());
    if (!u)
        return core::fail("parse url: out of memory");
    std::string s(text);
    // The flag lets libcurl accept schemes it was built without, such as ws; the check below then
    // limits them to four.
    if (curl_url_set(u.get(), CURLUPART_URL, s.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK)
        return core::fail(core::sprintf("parse url %q: malformed", s));
    Url url;
    url.scheme = core::toLowerAscii(part(u.get(), CURLUPART_SCHEME));
    if (url.scheme != "http" && url.scheme != "https" && url.scheme != "ws" && url.scheme != "wss")
        return core::fail(core::sprintf("parse url %q: unsupported scheme %q", s, url.scheme));
    url.host = part(u.get(), CURLUPART_HOST);
    if (url.host.size() >= 2 && url.host.front() == '[' && url.host.back() == ']')
        url.host = url.host.substr(1, url.host.size() - 2);
    if (url.host.empty())
        return core::fail(core::sprintf("parse url %q: no host", s));
    std::string port = part(u.get(), CURLUPART_PORT);
    // libcurl gives a default port only when a flag asks for it, so empty means that the URL named
    // none.
    if (port.empty())
        url.port = url.secure() ? 443 : 80;
    else
        std::from_chars(port.data(), port.data() + port.size(), url.port);
    url.target = part(u.get(), CURLUPART_PATH);
    if (url.target.empty())
        url.target = "/";
    std::string query = part(u.get(), CURLUPART_QUERY);
    if (!query.empty())
        url.target += "?" + query;
    return url;
}

bool isIpLiteral(std::string_view host)
{
    const std::string h(host);
    in_addr v4 {};
    in6_addr v6 {};
    return inet_pton(AF_INET, h.c_str(), &v4) == 1 || inet_pton(AF_INET6, h.c_str(), &v6) == 1;
}

bool isLoopbackHost(std::string_view host)
{
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']')
        host = host.substr(1, host.size() - 2);
    std::string h = core::toLowerAscii(host);
    if (h == "localhost" || h == "localhost.")
        return true;
    in_addr v4 {};
    if (inet_pton(AF_INET, h.c_str(), &v4) == 1)
        return (ntohl(v4.s_addr) >> 24) == 127;
    in6_addr v6 {};
    if (inet_pton(AF_INET6, h.c_str(), &v6) == 1)
        return IN6_IS_ADDR_LOOPBACK(&v6);
    return false;
}

core::Result<void> checkCredentialTransport(std::string_view text)
{
    auto url = TRY(parseUrl(text));
    if (url.secure() || isLoopbackHost(url.host))
        return {};
    return core::fail(core::sprintf("refusing to send credentials over plain %s to %s", url.scheme, url.redacted()));
}

} // namespace net
