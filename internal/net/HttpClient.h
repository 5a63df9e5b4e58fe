#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "internal/core/Context.h"
#include "internal/core/Result.h"
#include "internal/net/Http.h"
#include "internal/net/NameResolver.h"

namespace net {

struct HttpClientOptions {
    // PEM certificates trusted in addition to the system's (the test CA).
    // Verification is never switched off.
    std::string extraCaPem;
    std::string userAgent = "simulTalk";
    // Where host names are looked up; absent, the system's (see
    // NameResolver.h).
    std::shared_ptr<NameResolver> resolver;
};

// HTTP(S) on libcurl. One client serves every thread at once; idle
// connections are kept per pooled handle and reused by whichever thread
// takes the handle next, and TLS sessions and DNS answers are shared.
//
// Every call blocks its caller until the exchange ends, the context is
// cancelled or its deadline passes (both end the transfer within
// milliseconds and return an error that `is(core::ErrCanceled)` or
// `is(core::ErrDeadlineExceeded)`), also while the host's name is looked
// up: the client asks its NameResolver (within the request's connect
// timeout) and keeps the answer for its time to live, at most 60 s, as
// curl's own cache would. The rare lookup curl still makes itself (a
// redirect to another host, a proxy's name, a name not in ASCII) is let go
// of at a stop, on a thread of curl's that owns everything it touches.
//
// Transport failures read "<METHOD> <url without query>: <reason>" where the
// reason holds one of: "timeout", "connection refused", "connection reset",
// "could not resolve host", "unexpected eof", "certificate verify failed",
// "tls handshake failed". A non-2xx status is not an error here; callers that
// want one use statusError(). A failure before any byte of the request was
// written carries RequestNotSent (see requestNeverSent).
class HttpClient {
public:
    explicit HttpClient(HttpClientOptions options = {});
    ~HttpClient();
    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

    // The whole answer in Response::body.
    core::Result<Response> send(const core::Context& ctx, const Request& request);

    // Run on the calling thread. Returning false stops reading; the call then
    // succeeds with what came so far.
    using LineFn = std::function<bool(std::string_view line)>;
    using ChunkFn = std::function<bool(std::string_view chunk)>;
    // Told once the head of an answer (status line and fields) is in, before
    // any of its body; a followed redirect brings a second head.
    using HeadFn = std::function<void(const Response& head)>;

    // A 2xx body delivered line by line as it arrives: split at LF, a CR
    // before the LF dropped, a last line without LF delivered at the end.
    // A line longer than maxLineBytes fails with ErrLineTooLong. Any other
    // status delivers no lines: up to 64 KiB of its body land in
    // Response::body instead, for the caller's error text.
    core::Result<Response> streamLines(const core::Context& ctx, const Request& request, const LineFn& onLine,
        std::size_t maxLineBytes = 1u << 20, const HeadFn& onHead = nullptr);

    // Like streamLines, but hands over the 2xx body in the pieces it arrives in.
    core::Result<Response> streamChunks(const core::Context& ctx, const Request& request, const ChunkFn& onChunk,
        const HeadFn& onHead = nullptr);

    // How many times this client parsed its trust store: once at most,
    // however many connections it opens.
    int trustStoreLoads() const;

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

} // namespace net
