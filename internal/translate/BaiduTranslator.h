#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "internal/core/Clock.h"
#include "internal/translate/TranslatorCache.h"
#include "internal/translate/Translator.h"

namespace net {
class HttpClient;
}

namespace translate {

// Baidu general text translation: MD5-signed form requests, spaced at least
// the minimum interval apart across all concurrent callers, with a growing
// back-off when the service answers its rate-limit code 54003.
class BaiduTranslator final : public Translator {
public:
    static constexpr int MaxAttempts = 6;

    // A negative minimum interval becomes 200 ms; 0 switches spacing and
    // back-off off. A time-out below 1 ms becomes 30000.
    BaiduTranslator(std::string_view appID, std::string_view secret, std::string_view endpoint, std::int64_t timeoutMS,
        std::int64_t minIntervalMS, std::shared_ptr<net::HttpClient> client = nullptr);

    std::string Name() const override { return "baidu-translate"; }
    core::Result<std::string> Translate(const core::Context& ctx, std::string_view sourceLang,
        std::string_view targetLang, std::string_view text) override;

    core::Duration minInterval() const { return m_minInterval; }
    const std::string& endpoint() const { return m_endpoint; }
    std::int64_t timeoutMS() const { return m_timeoutMS; }

private:
    core::Result<> waitTurn(const core::Context& ctx);
    void pushBack(core::Clock& clock, core::Duration delay);

    std::shared_ptr<net::HttpClient> m_client;
    std::string m_appID;
    std::string m_secret;
    std::string m_endpoint;
    std::int64_t m_timeoutMS;
    core::Duration m_minInterval;

    // Guards the send schedule only; nobody sleeps while holding it.
    std::mutex m_rateMu;
    std::optional<core::TimePoint> m_lastSentAt;

    TranslatorCache m_cache;
};

std::shared_ptr<BaiduTranslator> NewBaiduTranslator(std::string_view appID, std::string_view secret,
    std::string_view endpoint, std::int64_t timeoutMS, std::int64_t minIntervalMS);

} // namespace translate
