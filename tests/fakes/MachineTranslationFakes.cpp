/*
 * Plays three machine translation services over HTTP, each on a server of its own. A request is
 * parsed into a call record, which is logged and counted under m_mu; then its key or signature is
 * checked, and only an accepted request takes the next reply from the script. A rejected one is
 * therefore visible to tests but uses up no reply. Replies without a translation of their own echo
 * the source text behind the target language. Handlers run on connection threads while tests push
 * replies and read calls, hence the shared mutex.
 */
#include "tests/fakes/MachineTranslationFakes.h"

#include <openssl/evp.h>

#include <nlohmann/json.hpp>

#include "internal/core/Utf8.h"

namespace fakes {

namespace {

// The fakes compute signatures on their own rather than with the code under
// test, so a wrong signing scheme cannot agree with itself.
std::string hexDigest(const EVP_MD* md, std::string_view data)
{
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    EVP_Digest(data.data(), data.size(), out, &n, md, nullptr);
    std::string s;
    char buf[3];
    for (unsigned int i = 0; i < n; ++i) {
        // Two digits and the terminating NUL fill buf. The digits are lower case and signatures
        // are compared as strings, so an upper-case signature is rejected.
        std::snprintf(buf, sizeof buf, "%02x", out[i]);
        s += buf;
    }
    return s;
}

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Decodes form encoding: "%2B" becomes 2 * 16 + 11 = 43, a literal plus, while a bare plus becomes
// a space. A broken or cut-off escape such as "%2" at the end stays as it is.
std::string urlDecode(std::string_view s)
{
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '+') {
            out.push_back(' ');
        } else if (s[i] == '%' && i + 2 < s.size() && hexValue(s[i + 1]) >= 0 && hexValue(s[i + 2]) >= 0) {
            out.push_back(static_cast<char>(hexValue(s[i + 1]) * 16 + hexValue(s[i + 2])));
            i += 2;
        } else {
            out.push_back(s[i]);
        }
    }
    return out;
}

// Echoed text comes from the request and may hold invalid UTF-8, on which a plain dump() throws;
// here such bytes are replaced.
std::string dump(const nlohmann::json& j) { return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace); }

} // namespace

// A missing field reads as empty, so a request without a signature simply fails the comparison
// with the digest.
std::string FormCall::field(const std::string& key) const
{
    auto it = form.find(key);
    return it == form.end() ? std::string() : it->second;
}

// Splits before decoding, so an encoded "&" or "=" stays inside its value. The last duplicate wins
// and a key without "=" gets an empty value: "a=1&b&a=2" gives a = "2", b = "".
std::map<std::string, std::string> parseForm(std::string_view body)
{
    std::map<std::string, std::string> out;
    while (!body.empty()) {
        auto amp = body.find('&');
        std::string_view pair = body.substr(0, amp);
        body = amp == std::string_view::npos ? std::string_view() : body.substr(amp + 1);
        auto eq = pair.find('=');
        out[urlDecode(pair.substr(0, eq))] = eq == std::string_view::npos ? std::string() : urlDecode(pair.substr(eq + 1));
    }
    return out;
}

ScriptedFake::ScriptedFake(ServerOptions options)
    : m_server(options)
{
}

void ScriptedFake::push(MachineReply reply)
{
    std::lock_guard lock(m_mu);
    m_script.push_back(std::move(reply));
}

std::size_t ScriptedFake::callCount() const
{
    std::lock_guard lock(m_mu);
    return m_count;
}

// Counts from construction, rejected calls included, so it returns at once if n was reached
// earlier. False means the timeout passed first.
bool ScriptedFake::waitForCalls(std::size_t n, std::chrono::milliseconds timeout) const
{
    std::unique_lock lock(m_mu);
    return m_cv.wait_for(lock, timeout, [&] { return m_count >= n; });
}

// Takes m_mu itself, so handlers call it after the block that logs the call. An exhausted script
// yields a default reply rather than an error.
MachineReply ScriptedFake::next()
{
    std::lock_guard lock(m_mu);
    if (m_script.empty())
        return {};
    MachineReply r = std::move(m_script.front());
    m_script.pop_front();
    return r;
}

void ScriptedFake::noteCall()
{
    // Called with m_mu held.
    ++m_count;
    m_cv.notify_all();
}

// Baidu ------------------------------------------------------------------

BaiduFake::BaiduFake(std::string appID, std::string secret, ServerOptions options)
    : ScriptedFake(options)
    , m_appID(std::move(appID))
    , m_secret(std::move(secret))
{
    // Registered last, when the ID and secret that the handler reads are in place.
    m_server.route("/api/trans/vip/translate", [this](const HttpRequest& rq, HttpReply& rp) { handle(rq, rp); });
}

std::string BaiduFake::endpoint() const { return m_server.url("/api/trans/vip/translate"); }

std::vector<FormCall> BaiduFake::calls() const
{
    std::lock_guard lock(m_mu);
    return m_calls;
}

void BaiduFake::handle(const HttpRequest& request, HttpReply& reply)
{
    FormCall call { std::chrono::steady_clock::now(), request.header("Content-Type"), request.body, parseForm(request.body) };
    // The digest covers the decoded q, so a client has to sign the plain text and not its
    // URL-encoded form.
    call.signatureValid = call.field("appid") == m_appID
        && call.field("sign") == hexDigest(EVP_md5(), m_appID + call.field("q") + call.field("salt") + m_secret);
    {
        std::lock_guard lock(m_mu);
        // Logged before noteCall() under the same lock, so whoever waitForCalls() wakes finds this
        // call in calls().
        m_calls.push_back(call);
        noteCall();
    }
    if (!call.signatureValid) {
        // The refusal travels with HTTP status 200; only the body tells the client that it failed.
        reply.respond(200, R"({"error_code":"54001","error_msg":"Invalid Sign"})");
        return;
    }
    MachineReply r = next();
    // A raw body overrides any error code or translation and goes out untouched, which lets a test
    // send malformed JSON.
    if (r.rawBody) {
        reply.respond(r.status, *r.rawBody, { { "Content-Type", r.contentType } });
        return;
    }
    nlohmann::json j = { { "from", call.field("from") }, { "to", call.field("to") } };
    if (!r.errorCode.empty()) {
        j["error_code"] = r.errorCode;
        j["error_msg"] = r.errorMessage;
    } else {
        std::string dst = r.translation ? *r.translation : "[" + call.field("to") + "] " + call.field("q");
        // One entry holds the whole text: q "hi" with to "th" gives dst "[th] hi".
        j["trans_result"] = nlohmann::json::array({ { { "src", call.field("q") }, { "dst", dst } } });
    }
    reply.respond(r.status, dump(j), { { "Content-Type", "application/json" } });
}

// DeepL ------------------------------------------------------------------

DeepLFake::DeepLFake(std::string apiKey, ServerOptions options)
    : ScriptedFake(options)
    , m_apiKey(std::move(apiKey))
{
    m_server.route("/v2/translate", [this](const HttpRequest& rq, HttpReply& rp) { handle(rq, rp); });
}

std::string DeepLFake::endpoint() const { return m_server.url("/v2/translate"); }

std::vector<DeepLCall> DeepLFake::calls() const
{
    std::lock_guard lock(m_mu);
    return m_calls;
}

void DeepLFake::handle(const HttpRequest& request, HttpReply& reply)
{
    DeepLCall call { std::chrono::steady_clock::now(), request.header("Authorization"), request.header("Content-Type"),
        request.body, {}, {}, {} };
    // Parsing without exceptions: a malformed body is still logged, with its language and text
    // fields empty.
    auto j = nlohmann::json::parse(request.body, nullptr, false);
    if (j.is_object()) {
        if (j.contains("source_lang") && j["source_lang"].is_string())
            call.sourceLang = j["source_lang"];
        if (j.contains("target_lang") && j["target_lang"].is_string())
            call.targetLang = j["target_lang"];
        if (j.contains("text") && j["text"].is_array()) {
            // Entries that are not strings become empty ones, so positions match the request's
            // array.
            for (const auto& t : j["text"])
                call.text.push_back(t.is_string() ? t.get<std::string>() : std::string());
        }
    }
    {
        std::lock_guard lock(m_mu);
        m_calls.push_back(call);
        noteCall();
    }
    // Compares the entire header value, scheme prefix included.
    if (call.authorization != "DeepL-Auth-Key " + m_apiKey) {
        reply.respond(403, R"({"message":"Wrong key"})", { { "Content-Type", "application/json" } });
        return;
    }
    MachineReply r = next();
    if (r.rawBody) {
        reply.respond(r.status, *r.rawBody, { { "Content-Type", r.contentType } });
        return;
    }
    // Only the first text is answered, however many were sent. Error codes are not consulted here;
    // a failure is scripted through the status or a raw body.
    std::string text = r.translation ? *r.translation
                                     : "[" + call.targetLang + "] " + (call.text.empty() ? std::string() : call.text[0]);
    nlohmann::json out = { { "translations",
        nlohmann::json::array({ { { "detected_source_language", call.sourceLang }, { "text", text } } }) } };
    reply.respond(r.status, dump(out), { { "Content-Type", "application/json" } });
}

// Youdao -----------------------------------------------------------------

YoudaoFake::YoudaoFake(std::string appKey, std::string secret, ServerOptions options)
    : ScriptedFake(options)
    , m_appKey(std::move(appKey))
    , m_secret(std::move(secret))
{
    m_server.route("/api", [this](const HttpRequest& rq, HttpReply& rp) { handle(rq, rp); });
}

std::string YoudaoFake::endpoint() const { return m_server.url("/api"); }

std::vector<FormCall> YoudaoFake::calls() const
{
    std::lock_guard lock(m_mu);
    return m_calls;
}

void YoudaoFake::handle(const HttpRequest& request, HttpReply& reply)
{
    FormCall call { std::chrono::steady_clock::now(), request.header("Content-Type"), request.body, parseForm(request.body) };
    std::string q = call.field("q");
    std::u32string runes = core::utf8::runes(q);
    // Long texts are signed in shortened form, counted in code points and not bytes: the 26
    // letters of the alphabet become "abcdefghij26qrstuvwxyz", while 20 or fewer are used whole.
    std::string input = runes.size() <= 20
        ? q
        : core::utf8::fromRunes(std::u32string_view(runes).substr(0, 10)) + std::to_string(runes.size())
            + core::utf8::fromRunes(std::u32string_view(runes).substr(runes.size() - 10));
    // The curtime field only enters the digest and is not compared with the clock, so tests may
    // use a fixed time.
    call.signatureValid = call.field("appKey") == m_appKey && call.field("signType") == "v3"
        && call.field("sign")
            == hexDigest(EVP_sha256(), m_appKey + input + call.field("salt") + call.field("curtime") + m_secret);
    {
        std::lock_guard lock(m_mu);
        m_calls.push_back(call);
        noteCall();
    }
    if (!call.signatureValid) {
        reply.respond(200, R"({"errorCode":"202"})", { { "Content-Type", "application/json" } });
        return;
    }
    MachineReply r = next();
    if (r.rawBody) {
        reply.respond(r.status, *r.rawBody, { { "Content-Type", r.contentType } });
        return;
    }
    nlohmann::json out;
    if (!r.errorCode.empty()) {
        // An error answer carries the code alone, without a translation field.
        out["errorCode"] = r.errorCode;
    } else {
        // Success also has a code, and it is the string "0", not a number.
        out["errorCode"] = "0";
        out["translation"] = nlohmann::json::array({ r.translation ? *r.translation : "[" + call.field("to") + "] " + q });
    }
    reply.respond(r.status, dump(out), { { "Content-Type", "application/json" } });
}

} // namespace fakes
