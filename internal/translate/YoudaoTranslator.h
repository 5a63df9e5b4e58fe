#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "internal/translate/TranslatorCache.h"
#include "internal/translate/Translator.h"

namespace net {
class HttpClient;
}

namespace translate {

// Youdao text translation: SHA-256-signed form requests; the replay code 207
// is tried again with a fresh salt.
class YoudaoTranslator final : public Translator {
public:
    static constexpr int MaxAttempts = 3;

    YoudaoTranslator(std::string_view appID, std::string_view secret, std::string_view endpoint, std::int64_t timeoutMS,
        std::shared_ptr<net::HttpClient> client = nullptr);

    std::string Name() const override { return "youdao-text-translate"; }
    core::Result<std::string> Translate(const core::Context& ctx, std::string_view sourceLang,
        std::string_view targetLang, std::string_view text) override;

    const std::string& endpoint() const { return m_endpoint; }
    std::int64_t timeoutMS() const { return m_timeoutMS; }

private:
    std::string nextSalt();

    std::shared_ptr<net::HttpClient> m_client;
    std::string m_appID;
    std::string m_secret;
    std::string m_endpoint;
    std::int64_t m_timeoutMS;
    TranslatorCache m_cache;
    std::atomic<std::uint64_t> m_saltSeq { 0 };
};

std::shared_ptr<YoudaoTranslator> NewYoudaoTranslator(std::string_view appID, std::string_view secret,
    std::string_view endpoint, std::int64_t timeoutMS);

// What the signature covers: the text when it has at most 20 characters,
// else its first 10, the character count and its last 10.
std::string youdaoInput(std::string_view text);

} // namespace translate
