#include "internal/net/HttpClient.h"

#include <curl/curl.h>
#include <openssl/ssl.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <vector>

#include "internal/core/Files.h"
#include "internal/core/Format.h"
#include "internal/core/Strings.h"
#include "internal/core/Task.h"
#include "internal/net/TrustStore.h"
#include "internal/net/Url.h"

namespace net {

namespace {

using namespace std::chrono_literals;

// Non-2xx answers to a streamed request keep this much body for the caller's
// error text.
constexpr std::size_t kErrorBodyBytes = 64u << 10;
// How often a transfer looks at its context and idle limit while nothing
// happens on the wire. Cancellation and the context deadline wake it at once;
// this bounds the delay for deadlines on a ManualClock and for idle limits.
constexpr int kPollMs = 100;
// Enough idle handles for one request per target language (up to 21 at a
// time) plus the recognition and service calls, so a fan-out reuses its
// connections instead of opening new ones each sentence.
constexpr std::size_t kMaxIdleSlots = 32;
// The longest an answer of the name resolver is kept (curl's own default).
constexpr core::Duration kMaxAddressAge = std::chrono::seconds(60);

void globalInit()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

enum class Mode { Collect, Lines, Chunks };

// One exchange's state, seen by curl's callbacks on the calling thread.
struct Transfer {
    const Request* request = nullptr;
    Mode mode = Mode::Collect;
    const HttpClient::LineFn* onLine = nullptr;
    const HttpClient::ChunkFn* onChunk = nullptr;
    const HttpClient::HeadFn* onHead = nullptr;
    std::size_t maxLineBytes = 0;
    core::Clock* clock = nullptr;
    core::TimePoint lastData;

    Response response;
    std::string line;
    std::size_t taken = 0;
    // Set by a callback that ended the transfer on purpose.
    bool stopped = false;
    // curl is about to write a request on an established connection; until
    // then the server cannot have seen anything.
    bool requestStarted = false;
    core::Error failure;
};

void deliverLine(Transfer& t, std::string_view line)
{
    if (!line.empty() && line.back() == '\r')
        line.remove_suffix(1);
    if (!(*t.onLine)(line))
        t.stopped = true;
}

// Returns false to end the transfer.
bool takeBody(Transfer& t, std::string_view data)
{
    const Request& req = *t.request;
    bool streamed = t.mode != Mode::Collect && t.response.ok();
    std::size_t limit = (t.mode == Mode::Collect || streamed) ? req.maxBodyBytes : kErrorBodyBytes;
    bool truncate = (t.mode == Mode::Collect || streamed) ? req.truncateBody : true;
    if (t.taken + data.size() > limit) {
        if (!truncate) {
            t.failure = core::Error(core::sprintf("%s (more than %d bytes)", ErrBodyTooLarge.message(), limit), ErrBodyTooLarge);
            return false;
        }
        data = data.substr(0, limit - t.taken);
        t.response.truncated = true;
        t.stopped = true;
    }
    t.taken += data.size();
    if (!streamed) {
        t.response.body.append(data);
        return !t.stopped;
    }
    if (t.mode == Mode::Chunks) {
        if (!data.empty() && !(*t.onChunk)(data))
            t.stopped = true;
        return !t.stopped;
    }
    while (!data.empty() && !t.stopped) {
        auto nl = data.find('\n');
        std::string_view piece = data.substr(0, nl);
        if (t.line.size() + piece.size() > t.maxLineBytes) {
            t.failure = core::Error(core::sprintf("%s (more than %d bytes)", ErrLineTooLong.message(), t.maxLineBytes), ErrLineTooLong);
            return false;
        }
        if (nl == std::string_view::npos) {
            t.line.append(piece);
            break;
        }
        if (t.line.empty()) {
            deliverLine(t, piece);
        } else {
            t.line.append(piece);
            std::string whole = std::move(t.line);
            t.line.clear();
            deliverLine(t, whole);
        }
        data.remove_prefix(nl + 1);
    }
    return !t.stopped;
}

void noteArrival(Transfer& t) { t.lastData = t.clock->now(); }

size_t onWrite(char* data, size_t size, size_t n, void* user)
{
    auto& t = *static_cast<Transfer*>(user);
    noteArrival(t);
    bool go = false;
    // Nothing may be thrown through curl.
    std::string thrown = core::runCatching([&] { go = takeBody(t, std::string_view(data, size * n)); });
    if (!thrown.empty()) {
        t.failure = core::Error("response callback failed: " + thrown);
        return 0;
    }
    return go ? size * n : 0;
}

int onPrereq(void* user, char*, char*, int, int)
{
    static_cast<Transfer*>(user)->requestStarted = true;
    return CURL_PREREQFUNC_OK;
}

// `err` marked as raised before any request byte left (see RequestNotSent).
core::Error notSent(const core::Error& err) { return core::Error::withDetail(err.message(), err, RequestNotSent {}); }

size_t onHeader(char* data, size_t size, size_t n, void* user)
{
    auto& t = *static_cast<Transfer*>(user);
    noteArrival(t);
    std::string_view line(data, size * n);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
        line.remove_suffix(1);
    if (line.empty()) {
        // The blank line closes a head; an interim 1xx head is not an answer.
        if (t.onHead && *t.onHead && t.response.status >= 200) {
            std::string thrown = core::runCatching([&] { (*t.onHead)(t.response); });
            if (!thrown.empty()) {
                t.failure = core::Error("response callback failed: " + thrown);
                return 0;
            }
        }
    } else if (line.starts_with("HTTP/")) {
        // A new answer (after 100 Continue or a redirect) replaces the last.
        t.response.headers.clear();
        auto sp = line.find(' ');
        std::string_view rest = sp == std::string_view::npos ? std::string_view() : core::trimSpace(line.substr(sp + 1));
        t.response.statusLine = std::string(rest);
        t.response.status = 0;
        for (char c : rest.substr(0, 3)) {
            if (c < '0' || c > '9')
                break;
            t.response.status = t.response.status * 10 + (c - '0');
        }
    } else if (auto colon = line.find(':'); colon != std::string_view::npos) {
        t.response.headers.emplace_back(std::string(core::trimSpace(line.substr(0, colon))),
            std::string(core::trimSpace(line.substr(colon + 1))));
    }
    return size * n;
}

std::string reasonFor(CURLcode rc, CURL* easy, const char* errbuf)
{
    long os = 0;
    curl_easy_getinfo(easy, CURLINFO_OS_ERRNO, &os);
    std::string reason;
    switch (rc) {
    case CURLE_OPERATION_TIMEDOUT:
        reason = "timeout";
        break;
    case CURLE_COULDNT_RESOLVE_HOST:
        reason = "could not resolve host";
        break;
    case CURLE_COULDNT_RESOLVE_PROXY:
        reason = "could not resolve proxy";
        break;
    case CURLE_COULDNT_CONNECT:
        if (os == ECONNREFUSED)
            reason = "connection refused";
        else if (os == ETIMEDOUT)
            reason = "connect timeout";
        else
            reason = "connect failed";
        break;
    case CURLE_GOT_NOTHING:
        reason = "unexpected eof: server closed the connection without answering";
        break;
    case CURLE_PARTIAL_FILE:
        reason = "unexpected eof: answer cut short";
        break;
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
        if (os == ECONNRESET || os == EPIPE)
            reason = "connection reset by peer";
        else
            reason = "unexpected eof";
        break;
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
        reason = "certificate verify failed";
        break;
    case CURLE_SSL_CONNECT_ERROR:
        reason = "tls handshake failed";
        break;
    default:
        reason = curl_easy_strerror(rc);
        break;
    }
    if (errbuf[0])
        reason += core::sprintf(" (%s)", std::string(core::trimSpace(errbuf)));
    return reason;
}

// Where curl looks for the system's bundle.
std::string systemCaBundlePath()
{
    CURL* e = curl_easy_init();
    if (!e)
        return {};
    char* path = nullptr;
    std::string out;
    if (curl_easy_getinfo(e, CURLINFO_CAINFO, &path) == CURLE_OK && path)
        out = path;
    curl_easy_cleanup(e);
    return out;
}

std::string systemCaBundle()
{
    std::string path = systemCaBundlePath();
    if (path.empty())
        return {};
    auto r = core::readFile(path);
    return r ? std::move(*r) : std::string();
}

// Whether curl runs on OpenSSL, so a parsed store can be handed to it.
bool curlOnOpenSsl()
{
    const curl_version_info_data* v = curl_version_info(CURLVERSION_NOW);
    return v && v->ssl_version && std::string_view(v->ssl_version).starts_with("OpenSSL");
}

// Gives the connection's TLS context the client's parsed store instead of a
// bundle curl would parse again for every new connection.
CURLcode installTrustStore(CURL*, void* sslCtx, void* user)
{
    auto* store = static_cast<X509_STORE*>(user);
    if (!store)
        return CURLE_SSL_CERTPROBLEM;
    SSL_CTX_set1_cert_store(static_cast<SSL_CTX*>(sslCtx), store);
    return CURLE_OK;
}

// A pooled curl handle on a multi handle of its own: the multi handle lets a
// transfer wait in curl_multi_poll, which cancellation can wake, and it keeps
// the connection cache that the next user of the slot reuses.
struct Slot {
    CURLM* multi = nullptr;
    CURL* easy = nullptr;
    Slot()
    {
        multi = curl_multi_init();
        easy = curl_easy_init();
        if (multi)
            curl_multi_setopt(multi, CURLMOPT_MAXCONNECTS, 4L);
    }
    ~Slot()
    {
        if (easy)
            curl_easy_cleanup(easy);
        if (multi)
            curl_multi_cleanup(multi);
    }
    Slot(const Slot&) = delete;
    Slot& operator=(const Slot&) = delete;
};

// What a cancel or deadline wake-up may touch, guarded so it never wakes a
// multi handle that went back to the pool.
struct Wake {
    std::mutex mu;
    CURLM* multi = nullptr;
    void wake()
    {
        std::lock_guard lock(mu);
        if (multi)
            curl_multi_wakeup(multi);
    }
};

struct SlistDeleter {
    void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

} // namespace

struct HttpClient::Impl {
    HttpClientOptions options;
    std::string caBundle;
    // The parsed trust store, made at the first TLS transfer and shared by
    // every connection after it.
    std::once_flag trustOnce;
    std::shared_ptr<const TrustStore> trust;
    std::atomic<int> trustLoads { 0 };
    bool useTrustStore = false;

    const TrustStore* trustStore()
    {
        std::call_once(trustOnce, [&] {
            trustLoads.fetch_add(1, std::memory_order_relaxed);
            if (auto t = TrustStore::load(options.extraCaPem, systemCaBundlePath(), true))
                trust = *t;
        });
        return trust.get();
    }
    CURLSH* share = nullptr;
    std::array<std::mutex, CURL_LOCK_DATA_LAST> locks;

    std::mutex poolMu;
    std::vector<std::unique_ptr<Slot>> idle;

    std::shared_ptr<NameResolver> resolver;
    // The resolver's answers while they may be kept, on the clock of the
    // context that asked (an answer from another clock is not used).
    struct KeptAddresses {
        std::vector<std::string> addresses;
        const core::Clock* clock = nullptr;
        core::TimePoint until;
    };
    std::mutex addressMu;
    std::unordered_map<std::string, KeptAddresses> addresses;

    core::Result<std::vector<std::string>> addressesOf(const core::Context& ctx, const Request& req, const std::string& host);

    static void lock(CURL*, curl_lock_data data, curl_lock_access, void* user)
    {
        static_cast<Impl*>(user)->locks[data].lock();
    }
    static void unlock(CURL*, curl_lock_data data, void* user) { static_cast<Impl*>(user)->locks[data].unlock(); }

    std::unique_ptr<Slot> acquire()
    {
        {
            std::lock_guard lock(poolMu);
            if (!idle.empty()) {
                auto s = std::move(idle.back());
                idle.pop_back();
                return s;
            }
        }
        return std::make_unique<Slot>();
    }

    void release(std::unique_ptr<Slot> s)
    {
        std::lock_guard lock(poolMu);
        if (idle.size() < kMaxIdleSlots)
            idle.push_back(std::move(s));
    }

    core::Result<Response> run(const core::Context& ctx, Transfer& t);
    core::Result<Response> perform(const core::Context& ctx, Transfer& t);
};

HttpClient::HttpClient(HttpClientOptions options)
    : m_impl(std::make_unique<Impl>())
{
    globalInit();
    m_impl->options = std::move(options);
    m_impl->resolver = m_impl->options.resolver ? m_impl->options.resolver : systemResolver();
    m_impl->useTrustStore = curlOnOpenSsl();
    if (!m_impl->useTrustStore && !m_impl->options.extraCaPem.empty())
        m_impl->caBundle = systemCaBundle() + "\n" + m_impl->options.extraCaPem + "\n";
    m_impl->share = curl_share_init();
    if (m_impl->share) {
        curl_share_setopt(m_impl->share, CURLSHOPT_LOCKFUNC, &Impl::lock);
        curl_share_setopt(m_impl->share, CURLSHOPT_UNLOCKFUNC, &Impl::unlock);
        curl_share_setopt(m_impl->share, CURLSHOPT_USERDATA, m_impl.get());
        curl_share_setopt(m_impl->share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
        curl_share_setopt(m_impl->share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
    }
}

int HttpClient::trustStoreLoads() const { return m_impl->trustLoads.load(std::memory_order_relaxed); }

HttpClient::~HttpClient()
{
    m_impl->idle.clear();
    if (m_impl->share)
        curl_share_cleanup(m_impl->share);
}

core::Result<std::vector<std::string>> HttpClient::Impl::addressesOf(const core::Context& ctx, const Request& req,
    const std::string& host)
{
    const std::string key = core::toLowerAscii(host);
    core::Clock& clock = ctx.clock();
    {
        std::lock_guard lock(addressMu);
        auto it = addresses.find(key);
        if (it != addresses.end() && it->second.clock == &clock && clock.now() < it->second.until)
            return it->second.addresses;
    }
    // The lookup is part of connecting, as it is for curl: bounded by the
    // connect timeout and the whole exchange's.
    core::Duration bound {};
    for (core::Duration d : { req.connectTimeout, req.timeout }) {
        if (d > core::Duration {} && (bound == core::Duration {} || d < bound))
            bound = d;
    }
    core::Context lookupCtx = bound > core::Duration {} ? ctx.withTimeout(bound) : ctx;
    auto found = resolver->lookup(lookupCtx, host);
    if (!found) {
        if (auto err = ctx.err(); !err.ok())
            return std::unexpected(err);
        if (found.error().is(core::ErrDeadlineExceeded))
            return core::fail(core::sprintf("timeout (resolving %s took longer than %v)", host, bound));
        return std::unexpected(found.error());
    }
    const core::Duration keep = std::min(found->ttl, kMaxAddressAge);
    if (keep > core::Duration {}) {
        std::lock_guard lock(addressMu);
        addresses[key] = KeptAddresses { found->addresses, &clock, clock.now() + keep };
    }
    return std::move(found->addresses);
}

core::Result<Response> HttpClient::Impl::run(const core::Context& ctx, Transfer& t)
{
    auto got = perform(ctx, t);
    if (!got && !t.requestStarted)
        return core::fail(notSent(got.error()));
    return got;
}

core::Result<Response> HttpClient::Impl::perform(const core::Context& ctx, Transfer& t)
{
    const Request& req = *t.request;
    auto parsed = parseUrl(req.url);
    if (!parsed)
        return std::unexpected(parsed.error());
    const Url& url = *parsed;
    std::string what = req.method + " " + url.redacted();
    if (url.scheme != "http" && url.scheme != "https")
        return core::fail(what + ": unsupported scheme");
    if (req.credentials) {
        if (auto ok = checkCredentialTransport(req.url); !ok)
            return std::unexpected(ok.error());
    }
    if (auto e = ctx.err(); !e.ok())
        return core::fail(core::wrap(what, e));

    // The name is looked up here, where a stop reaches the lookup, and curl
    // is told the answer. Through a proxy the proxy finds the host; a name
    // of other than ASCII letters goes to curl, which turns it into the
    // form a name server knows.
    std::unique_ptr<curl_slist, SlistDeleter> resolve;
    const bool viaProxy = req.proxyFromEnvironment && !isLoopbackHost(url.host);
    const bool ascii = std::ranges::all_of(url.host, [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    // The lookup's time counts towards the request's timeouts, as curl's
    // own would.
    core::Duration lookupTook {};
    if (!viaProxy && ascii && !isIpLiteral(url.host)) {
        const core::TimePoint lookupStart = ctx.clock().now();
        auto found = addressesOf(ctx, req, url.host);
        lookupTook = ctx.clock().now() - lookupStart;
        if (!found) {
            if (auto e = ctx.err(); !e.ok())
                return core::fail(core::wrap(what, e));
            return core::fail(core::sprintf("%s: %s", what, found.error().message()));
        }
        std::string entry = core::sprintf("%s:%d:", url.host, url.port);
        for (std::size_t i = 0; i < found->size(); ++i) {
            const std::string& a = (*found)[i];
            entry += (i ? "," : "") + (a.find(':') != std::string::npos ? "[" + a + "]" : a);
        }
        resolve.reset(curl_slist_append(nullptr, entry.c_str()));
    }

    auto slot = acquire();
    if (!slot->multi || !slot->easy)
        return core::fail(what + ": curl initialisation failed");
    CURL* e = slot->easy;
    curl_easy_reset(e);

    std::unique_ptr<curl_slist, SlistDeleter> headers;
    auto addHeader = [&](const std::string& h) {
        curl_slist* l = curl_slist_append(headers.get(), h.c_str());
        if (l) {
            headers.release();
            headers.reset(l);
        }
    };
    for (const auto& [k, v] : req.headers)
        addHeader(v.empty() ? k + ";" : k + ": " + v);
    // A 100-continue round trip only adds latency against our peers.
    addHeader("Expect:");

    char errbuf[CURL_ERROR_SIZE] = {};
    curl_easy_setopt(e, CURLOPT_URL, req.url.c_str());
    curl_easy_setopt(e, CURLOPT_SHARE, share);
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    // A lookup curl makes itself is let go of when the transfer ends early
    // instead of waited for (its thread owns what it uses).
    curl_easy_setopt(e, CURLOPT_QUICK_EXIT, 1L);
    if (resolve)
        curl_easy_setopt(e, CURLOPT_RESOLVE, resolve.get());
    curl_easy_setopt(e, CURLOPT_TCP_NODELAY, 1L);
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
    if (useTrustStore && url.scheme == "https") {
        const TrustStore* store = trustStore();
        if (!store)
            return core::fail(what + ": certificate verify failed (trust store could not be loaded)");
        curl_easy_setopt(e, CURLOPT_CAINFO, nullptr);
        curl_easy_setopt(e, CURLOPT_CAPATH, nullptr);
        curl_easy_setopt(e, CURLOPT_SSL_CTX_FUNCTION, &installTrustStore);
        curl_easy_setopt(e, CURLOPT_SSL_CTX_DATA, store->store());
    } else if (!caBundle.empty()) {
        curl_blob blob { caBundle.data(), caBundle.size(), CURL_BLOB_NOCOPY };
        curl_easy_setopt(e, CURLOPT_CAINFO_BLOB, &blob);
    }
    curl_easy_setopt(e, CURLOPT_ERRORBUFFER, errbuf);
    curl_easy_setopt(e, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(e, CURLOPT_USERAGENT, options.userAgent.c_str());
    curl_easy_setopt(e, CURLOPT_ACCEPT_ENCODING, "");
    curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &onHeader);
    curl_easy_setopt(e, CURLOPT_HEADERDATA, &t);
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &onWrite);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, &t);
    curl_easy_setopt(e, CURLOPT_PREREQFUNCTION, &onPrereq);
    curl_easy_setopt(e, CURLOPT_PREREQDATA, &t);
    if (req.followRedirects) {
        curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 1L);
        curl_easy_setopt(e, CURLOPT_MAXREDIRS, 10L);
        curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, req.httpsRedirectsOnly ? "https" : "http,https");
    }
    if (!req.proxyFromEnvironment || isLoopbackHost(url.host))
        curl_easy_setopt(e, CURLOPT_PROXY, "");
    if (!req.reuseConnection) {
        curl_easy_setopt(e, CURLOPT_FRESH_CONNECT, 1L);
        curl_easy_setopt(e, CURLOPT_FORBID_REUSE, 1L);
    }
    using std::chrono::duration_cast;
    using std::chrono::milliseconds;
    if (req.timeout > core::Duration {})
        curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, std::max<long>(1, duration_cast<milliseconds>(req.timeout - lookupTook).count()));
    if (req.connectTimeout > core::Duration {})
        curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS,
            std::max<long>(1, duration_cast<milliseconds>(req.connectTimeout - lookupTook).count()));

    if (req.method == "HEAD") {
        curl_easy_setopt(e, CURLOPT_NOBODY, 1L);
    } else if (req.method == "GET" && req.body.empty()) {
        curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
    } else {
        curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(req.body.size()));
        curl_easy_setopt(e, CURLOPT_POSTFIELDS, req.body.data());
        if (req.method != "POST")
            curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, req.method.c_str());
    }

    t.clock = &ctx.clock();
    t.lastData = t.clock->now();

    auto wake = std::make_shared<Wake>();
    wake->multi = slot->multi;
    curl_multi_add_handle(slot->multi, e);
    CURLcode result = CURLE_OK;
    core::Error ended;
    {
        std::stop_callback onCancel(ctx.token(), [wake] { wake->wake(); });
        core::Timer deadline;
        if (auto left = ctx.remaining())
            deadline = ctx.clock().after(*left, [wake] { wake->wake(); });
        bool finished = false;
        while (!finished) {
            int running = 0;
            CURLMcode mc = curl_multi_perform(slot->multi, &running);
            if (mc != CURLM_OK) {
                ended = core::Error(core::sprintf("%s: %s", what, curl_multi_strerror(mc)));
                break;
            }
            int left = 0;
            while (CURLMsg* msg = curl_multi_info_read(slot->multi, &left)) {
                if (msg->msg == CURLMSG_DONE) {
                    result = msg->data.result;
                    finished = true;
                }
            }
            if (finished || running == 0)
                break;
            if (auto err = ctx.err(); !err.ok()) {
                ended = core::wrap(what, err);
                break;
            }
            if (req.idleTimeout > core::Duration {} && t.clock->now() - t.lastData >= req.idleTimeout) {
                ended = core::Error(core::sprintf("%s: %s: no data received for %v", what, ErrIdleTimeout.message(),
                                        req.idleTimeout),
                    ErrIdleTimeout);
                break;
            }
            curl_multi_poll(slot->multi, nullptr, 0, kPollMs, nullptr);
        }
        deadline.cancel();
        std::lock_guard lock(wake->mu);
        wake->multi = nullptr;
    }
    curl_multi_remove_handle(slot->multi, e);
    // Everything the handle knows is read before another thread may take it.
    bool failed = result != CURLE_OK && !(result == CURLE_WRITE_ERROR && t.stopped);
    std::string reason = failed ? reasonFor(result, e, errbuf) : std::string();
    curl_off_t firstByte = 0;
    if (curl_easy_getinfo(e, CURLINFO_STARTTRANSFER_TIME_T, &firstByte) == CURLE_OK)
        t.response.timeToHeaders = std::chrono::microseconds(firstByte);
    curl_easy_setopt(e, CURLOPT_SHARE, nullptr);
    curl_easy_setopt(e, CURLOPT_ERRORBUFFER, nullptr);
    curl_easy_setopt(e, CURLOPT_RESOLVE, nullptr);
    release(std::move(slot));

    if (!ended.ok())
        return std::unexpected(ended);
    if (!t.failure.ok())
        return core::fail(core::wrap(what, t.failure));
    if (failed) {
        // A transfer that ended with the context is reported as the context's end.
        if (auto err = ctx.err(); !err.ok())
            return core::fail(core::wrap(what, err));
        return core::fail(core::sprintf("%s: %s", what, reason));
    }
    if (t.mode == Mode::Lines && t.response.ok() && !t.stopped && !t.line.empty()) {
        std::string last = std::move(t.line);
        std::string thrown = core::runCatching([&] { deliverLine(t, last); });
        if (!thrown.empty())
            return core::fail(core::sprintf("%s: response callback failed: %s", what, thrown));
    }
    return std::move(t.response);
}

core::Result<Response> HttpClient::send(const core::Context& ctx, const Request& request)
{
    Transfer t;
    t.request = &request;
    return m_impl->run(ctx, t);
}

core::Result<Response> HttpClient::streamLines(const core::Context& ctx, const Request& request, const LineFn& onLine,
    std::size_t maxLineBytes, const HeadFn& onHead)
{
    Transfer t;
    t.request = &request;
    t.mode = Mode::Lines;
    t.onLine = &onLine;
    t.onHead = &onHead;
    t.maxLineBytes = maxLineBytes;
    return m_impl->run(ctx, t);
}

core::Result<Response> HttpClient::streamChunks(const core::Context& ctx, const Request& request, const ChunkFn& onChunk,
    const HeadFn& onHead)
{
    Transfer t;
    t.request = &request;
    t.mode = Mode::Chunks;
    t.onChunk = &onChunk;
    t.onHead = &onHead;
    return m_impl->run(ctx, t);
}

} // namespace net
