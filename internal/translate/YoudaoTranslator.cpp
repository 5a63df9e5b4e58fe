/*
 * Translates text through Youdao's signed form API. A call first goes through the shared start
 * step, which checks the input, maps the language codes and may already have the answer; otherwise
 * a request is built, signed, sent and decoded inside the retry helper. The signing data is made
 * anew for each attempt, because the service refuses a repeated salt. Apart from the cache and the
 * atomic salt counter, the members are set in the constructor and then just read.
 */
#include "internal/translate/YoudaoTranslator.h"

#include <nlohmann/json.hpp>

#include "internal/core/Format.h"
#include "internal/core/Strings.h"
#include "internal/core/Utf8.h"
#include "internal/net/HttpClient.h"
#include "internal/core/Sha256.h"
#include "internal/translate/Endpoints.h"
#include "internal/translate/FormEncoding.h"
#include "internal/translate/MachineCommon.h"
#include "internal/translate/Providers.h"
#include "internal/translate/ServiceCodes.h"

namespace translate {

using namespace std::chrono_literals;

namespace {
// One wait for each attempt that may be followed by another: with MaxAttempts at 3, the last
// attempt does not wait. Raising MaxAttempts needs more entries here, since the attempt number is
// the index.
constexpr core::Duration replayWaits[] = { 25ms, 50ms };
}

// A null client is replaced by one of its own, and a blank endpoint by the built-in one. Id,
// secret and endpoint are trimmed first, because stray spaces in the id or secret would change the
// signature.
YoudaoTranslator::YoudaoTranslator(std::string_view appID, std::string_view secret, std::string_view endpoint,
    std::int64_t timeoutMS, std::shared_ptr<net::HttpClient> client)
    : m_client(client ? std::move(client) : std::make_shared<net::HttpClient>())
    , m_appID(core::trimSpace(appID))
    , m_secret(core::trimSpace(secret))
    , m_endpoint(core::trimSpace(endpoint))
    , m_timeoutMS(machine::effectiveTimeoutMS(timeoutMS))
{
    if (m_endpoint.empty())
        m_endpoint = builtinDefaultEndpoints().youdao;
}

std::shared_ptr<YoudaoTranslator> NewYoudaoTranslator(std::string_view appID, std::string_view secret,
    std::string_view endpoint, std::int64_t timeoutMS)
{
    return std::make_shared<YoudaoTranslator>(appID, secret, endpoint, timeoutMS);
}

std::string youdaoInput(std::string_view text)
{
    std::size_t n = core::utf8::runeCount(text);
    // Counted in characters, not bytes. With 20 characters the text is used whole; with 21 it
    // becomes the first 10, "21" and the last 10, so the middle character is left out of the
    // signature.
    if (n <= 20)
        return std::string(text);
    return std::string(core::utf8::firstRunes(text, 10)) + std::to_string(n) + std::string(core::utf8::lastRunes(text, 10));
}

std::string YoudaoTranslator::nextSalt()
{
    // The counter keeps two salts apart even when two threads read the same nanosecond; the first
    // salt ends in "-1".
    std::uint64_t seq = ++m_saltSeq;
    return std::to_string(machine::unixNanos()) + "-" + std::to_string(seq);
}

core::Result<std::string> YoudaoTranslator::Translate(const core::Context& ctx, std::string_view sourceLang,
    std::string_view targetLang, std::string_view text)
{
    auto start = TRY(machine::commonStart(sourceLang, targetLang, text, youdaoLanguageCode, youdaoLanguageCode, m_cache));
    // The start step already settled the answer, so no request is sent.
    if (start.answer)
        return *start.answer;
    const std::string& q = start.text;
    const machine::CodePair& codes = start.codes;

    // The lambda captures by reference, and q and codes refer into start, which lives until this
    // call returns. A text result ends the attempts, nullopt asks for another one, and an error is
    // a failure.
    return machine::sendWithRetries("youdao", MaxAttempts, m_cache, start.cacheKey,
        [&](int attempt, bool last) -> core::Result<std::optional<std::string>> {
            std::string salt = nextSalt();
            std::string curtime = std::to_string(machine::unixSeconds());
            // The order of the parts is fixed by the service's v3 signature. Salt and curtime must
            // be the very strings sent in the form below; the secret goes into the hash but not
            // into the form.
            std::string sign = core::sha256Hex(m_appID + youdaoInput(q) + salt + curtime + m_secret);

            auto req = machine::formPost(m_endpoint,
                encodeForm({ { "q", q }, { "from", codes.source }, { "to", codes.target }, { "appKey", m_appID },
                    { "salt", salt }, { "sign", sign }, { "signType", "v3" }, { "curtime", curtime } }),
                m_timeoutMS);
            auto res = TRY(m_client->send(ctx, req));

            // Decoded before the status check, so that a refused request can report the service's
            // own code as well as the HTTP status.
            auto answer = TRY(machine::decodeAnswer("youdao", res));
            std::string code(core::trimSpace(TRY(machine::textMember(answer, "errorCode"))));
            if (!res.ok())
                return core::fail(core::sprintf("youdao status=%d: %s", res.status, code));
            // An answer without a code counts as success, like "0". If it holds no translation
            // either, the result is an empty string.
            if (code.empty() || code == "0") {
                auto first = TRY(machine::firstText(answer, "translation"));
                return first.value_or(std::string());
            }
            if (code == "207" && !last) {
                // When the wait is cut short, the context's error is returned, or the deadline
                // error if the context does not show one yet.
                if (!ctx.sleepFor(replayWaits[attempt]))
                    return core::fail(ctx.err().ok() ? core::ErrDeadlineExceeded : ctx.err());
                return std::nullopt;
            }
            return core::fail(core::sprintf("youdao error %s", code));
        });
}

} // namespace translate
