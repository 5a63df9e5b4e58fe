/*
 * Translates a sentence with one POST to DeepL, unless the shared start step already has the
 * answer. That step, machine::commonStart, yields the language codes, the text to send and the
 * cache key. A non-empty translation is stored under that key before it is returned, while
 * failures are returned without being stored. The HTTP client and settings are fixed at
 * construction, so the cache is the only member Translate writes to.
 */
#include "internal/translate/DeepLTranslator.h"

#include <nlohmann/json.hpp>

#include "internal/core/Format.h"
#include "internal/core/Strings.h"
#include "internal/net/HttpClient.h"
#include "internal/translate/Endpoints.h"
#include "internal/translate/MachineCommon.h"
#include "internal/translate/Providers.h"
#include "internal/translate/ServiceCodes.h"

namespace translate {

DeepLTranslator::DeepLTranslator(std::string_view apiKey, std::string_view endpoint, std::int64_t timeoutMS,
    std::shared_ptr<net::HttpClient> client)
    : m_client(client ? std::move(client) : std::make_shared<net::HttpClient>())
    , m_apiKey(core::trimSpace(apiKey))
    , m_endpoint(core::trimSpace(endpoint))
    , m_timeoutMS(machine::effectiveTimeoutMS(timeoutMS))
{
    // The endpoint is already trimmed here, so one made of spaces gets the default too.
    if (m_endpoint.empty())
        m_endpoint = builtinDefaultEndpoints().deepL;
}

std::shared_ptr<DeepLTranslator> NewDeepLTranslator(std::string_view apiKey, std::string_view endpoint,
    std::int64_t timeoutMS)
{
    return std::make_shared<DeepLTranslator>(apiKey, endpoint, timeoutMS);
}

core::Result<std::string> DeepLTranslator::Translate(const core::Context& ctx, std::string_view sourceLang,
    std::string_view targetLang, std::string_view text)
{
    // ZH to ZH-HANS is one language to this service.
    auto start = TRY(machine::commonStart(sourceLang, targetLang, text, deepLSourceCode, deepLTargetCode, m_cache,
        [](const machine::CodePair& c) { return c.source == "ZH" && c.target == "ZH-HANS"; }));
    // The call ends here, before a request is built, when the start step has settled the answer.
    if (start.answer)
        return *start.answer;
    const std::string& q = start.text;
    const machine::CodePair& codes = start.codes;
    const std::string& key = start.cacheKey;

    nlohmann::json body;
    body["source_lang"] = codes.source;
    body["target_lang"] = codes.target;
    // The service takes a list of texts; one is sent, so the first translation in the answer is
    // the one wanted.
    body["text"] = nlohmann::json::array({ q });

    net::Request req;
    req.method = "POST";
    req.url = m_endpoint;
    req.headers = { { "Authorization", "DeepL-Auth-Key " + m_apiKey }, { "Content-Type", "application/json" } };
    req.body = body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    req.timeout = std::chrono::milliseconds(m_timeoutMS);
    req.credentials = true;
    auto res = TRY(m_client->send(ctx, req));

    // The body is decoded before the status is checked because an error answer carries its reason
    // there as well.
    auto answer = TRY(machine::decodeAnswer("deepl", res));
    if (res.ok()) {
        auto first = TRY(machine::firstText(answer, "translations", "text"));
        std::string out(first ? core::trimSpace(*first) : std::string_view());
        // Failing before the store keeps an empty result out of the cache, so the next call asks
        // the service again.
        if (out.empty())
            return core::fail("deepl empty output");
        m_cache.store(key, out);
        return out;
    }
    // The reason is the first non-blank of "message", "detail" and the HTTP status line, so the
    // error text has something to show even when the body names no cause.
    std::string reason(core::trimSpace(TRY(machine::textMember(answer, "message"))));
    if (reason.empty())
        reason = std::string(core::trimSpace(TRY(machine::textMember(answer, "detail"))));
    if (reason.empty())
        reason = res.statusLine;
    return core::fail(core::sprintf("deepl status=%d: %s", res.status, reason));
}

} // namespace translate
