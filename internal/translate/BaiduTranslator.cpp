/*
 * Translates text through Baidu's signed form interface and keeps concurrent callers within one
 * shared send schedule. Translate first lets commonStart settle what needs no request, then hands
 * sendWithRetries a function that waits its turn, signs, sends and reads the answer. waitTurn and
 * pushBack share `m_lastSentAt`: the first reserves send times in it, the second moves it forward
 * after a rate-limit answer, which delays every later caller.
 */
#include "internal/translate/BaiduTranslator.h"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "internal/core/Format.h"
#include "internal/core/Strings.h"
#include "internal/net/HttpClient.h"
#include "internal/translate/Digest.h"
#include "internal/translate/Endpoints.h"
#include "internal/translate/FormEncoding.h"
#include "internal/translate/MachineCommon.h"
#include "internal/translate/Providers.h"
#include "internal/translate/ServiceCodes.h"

namespace translate {

using namespace std::chrono_literals;

BaiduTranslator::BaiduTranslator(std::string_view appID, std::string_view secret, std::string_view endpoint,
    std::int64_t timeoutMS, std::int64_t minIntervalMS, std::shared_ptr<net::HttpClient> client)
    : m_client(client ? std::move(client) : std::make_shared<net::HttpClient>())
    , m_appID(core::trimSpace(appID))
    , m_secret(core::trimSpace(secret))
    , m_endpoint(core::trimSpace(endpoint))
    , m_timeoutMS(machine::effectiveTimeoutMS(timeoutMS))
    , m_minInterval(minIntervalMS < 0 ? core::Duration(200ms) : core::Duration(std::chrono::milliseconds(minIntervalMS)))
{
    if (m_endpoint.empty())
        m_endpoint = builtinDefaultEndpoints().baidu;
}

std::shared_ptr<BaiduTranslator> NewBaiduTranslator(std::string_view appID, std::string_view secret,
    std::string_view endpoint, std::int64_t timeoutMS, std::int64_t minIntervalMS)
{
    return std::make_shared<BaiduTranslator>(appID, secret, endpoint, timeoutMS, minIntervalMS);
}

core::Result<> BaiduTranslator::waitTurn(const core::Context& ctx)
{
    // Without spacing the schedule is never read, so what pushBack stores has no effect either.
    if (m_minInterval <= core::Duration::zero())
        return {};
    if (ctx.done())
        return core::fail(ctx.err());
    core::Clock& clock = ctx.clock();
    core::TimePoint slot;
    core::TimePoint now;
    {
        // Reserve the next free send slot under the lock, then wait for it
        // outside: every waiter honours its own deadline and cancellation
        // instead of queueing on the lock behind the others.
        std::lock_guard lock(m_rateMu);
        now = clock.now();
        // `m_lastSentAt` may lie in the future, as the last slot reserved. With 200 ms spacing,
        // three callers arriving together at 0 get 0, 200 and 400 ms.
        slot = m_lastSentAt ? std::max(now, *m_lastSentAt + m_minInterval) : now;
        // A slot past the caller's deadline fails at once and before the reservation, so it takes
        // no place from others.
        if (auto deadline = ctx.deadline(); deadline && slot > *deadline)
            return core::fail(core::ErrDeadlineExceeded);
        m_lastSentAt = slot;
    }
    // A caller cancelled during the wait does not give its slot back. If the sleep was cut short
    // while the context holds no error, it is reported as an exceeded deadline.
    if (slot > now && !ctx.sleepFor(slot - now))
        return core::fail(ctx.err().ok() ? core::ErrDeadlineExceeded : ctx.err());
    return {};
}

void BaiduTranslator::pushBack(core::Clock& clock, core::Duration delay)
{
    if (delay <= core::Duration::zero())
        return;
    std::lock_guard lock(m_rateMu);
    core::TimePoint until = clock.now() + delay;
    // The schedule only moves forward: a short back-off must not pull back slots that others have
    // already reserved.
    if (!m_lastSentAt || until > *m_lastSentAt)
        m_lastSentAt = until;
}

core::Result<std::string> BaiduTranslator::Translate(const core::Context& ctx, std::string_view sourceLang,
    std::string_view targetLang, std::string_view text)
{
    auto start = TRY(machine::commonStart(sourceLang, targetLang, text, baiduLanguageCode, baiduLanguageCode, m_cache));
    if (start.answer)
        return *start.answer;
    const std::string& q = start.text;
    const machine::CodePair& codes = start.codes;

    return machine::sendWithRetries("baidu", MaxAttempts, m_cache, start.cacheKey,
        [&](int attempt, bool last) -> core::Result<std::optional<std::string>> {
            // Inside the attempt, so retries take a new slot as well and feel the delay set by
            // pushBack.
            TRY(waitTurn(ctx));
            std::string salt = std::to_string(machine::unixNanos());
            // The signature covers the raw text, before form encoding, and the same `q` and `salt`
            // must go into the form. Both salt and signature are made anew for each attempt.
            std::string sign = md5Hex(m_appID + q + salt + m_secret);

            auto req = machine::formPost(m_endpoint,
                encodeForm({ { "q", q }, { "from", codes.source }, { "to", codes.target }, { "appid", m_appID },
                    { "salt", salt }, { "sign", sign } }),
                m_timeoutMS);
            auto res = TRY(m_client->send(ctx, req));

            // The service reports its own errors in the body, whatever the status.
            auto answer = TRY(machine::decodeAnswer("baidu", res));
            std::string code(core::trimSpace(TRY(machine::textMember(answer, "error_code"))));
            if (code.empty()) {
                auto dst = TRY(machine::firstText(answer, "trans_result", "dst"));
                return dst.value_or(std::string());
            }
            if (code == "54003" && !last) {
                // The delay grows by 400 ms per attempt. After the first refusal the mark is now +
                // 400 ms, and waitTurn adds the spacing, so with 200 ms the next send comes 600 ms
                // later at the earliest. On the last attempt 54003 is returned as an error like
                // other codes.
                pushBack(ctx.clock(), (attempt + 1) * core::Duration(400ms));
                return std::nullopt;
            }
            std::string msg(core::trimSpace(TRY(machine::textMember(answer, "error_msg"))));
            return core::fail(core::sprintf("baidu error %s: %s", code, msg));
        });
}

} // namespace translate
