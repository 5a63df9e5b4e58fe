/*
 * Looks up response headers and turns an HTTP answer into an error that carries its status and
 * shortened body.
 */
#include "internal/net/Http.h"

#include "internal/core/Format.h"
#include "internal/core/Strings.h"

namespace net {

// The pointer refers into `headers` and holds only while that list is unchanged.
const std::string* findHeader(const Headers& headers, std::string_view name)
{
    std::string want = core::toLowerAscii(name);
    for (const auto& [k, v] : headers) {
        if (core::toLowerAscii(k) == want)
            return &v;
    }
    return nullptr;
}

std::string Response::header(std::string_view name) const
{
    const std::string* v = findHeader(headers, name);
    return v ? *v : std::string();
}

core::Error statusError(std::string_view prefix, const Response& response)
{
    constexpr std::size_t kMaxBody = 2048;
    std::string body(core::trimSpace(response.body));
    if (body.size() > kMaxBody) {
        // body[cut] is the first byte dropped: a three-byte character at 2046 to 2048 moves the
        // cut back to 2046.
        std::size_t cut = kMaxBody;
        // Never leave half a UTF-8 sequence at the end.
        while (cut > 0 && (static_cast<unsigned char>(body[cut]) & 0xC0) == 0x80)
            --cut;
        body.resize(cut);
    }
    // Only the message falls back to the status line; the detail keeps the empty body.
    std::string shown = body.empty() ? response.statusLine : body;
    std::string msg = core::sprintf("status=%d: %s", response.status, shown);
    if (!prefix.empty())
        msg = std::string(prefix) + " " + msg;
    return core::Error::withDetail(std::move(msg), HttpStatus { response.status, response.statusLine, body });
}

bool requestNeverSent(const core::Error& err) { return err.detail<RequestNotSent>() != nullptr; }

} // namespace net
