/*
 * Declares the DeepL translator, which keeps its connection settings and a cache of finished
 * translations for as long as the object lives.
 */
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "internal/translate/TranslatorCache.h"
#include "internal/translate/Translator.h"

namespace net {
// A forward declaration is enough because the class only holds a shared_ptr to the client.
class HttpClient;
}

namespace translate {

// DeepL text translation: one JSON request per sentence, authorised with the
// account's key.
class DeepLTranslator final : public Translator {
public:
    // Without a client the translator creates its own; passing one lets several translators share
    // it.
    DeepLTranslator(std::string_view apiKey, std::string_view endpoint, std::int64_t timeoutMS,
        std::shared_ptr<net::HttpClient> client = nullptr);

    std::string Name() const override { return "deepl-api-pro"; }
    core::Result<std::string> Translate(const core::Context& ctx, std::string_view sourceLang,
        std::string_view targetLang, std::string_view text) override;

    const std::string& endpoint() const { return m_endpoint; }
    std::int64_t timeoutMS() const { return m_timeoutMS; }

private:
    std::shared_ptr<net::HttpClient> m_client;
    std::string m_apiKey;
    std::string m_endpoint;
    // Holds the value after machine::effectiveTimeoutMS, which may differ from the constructor's
    // argument.
    std::int64_t m_timeoutMS;
    TranslatorCache m_cache;
};

std::shared_ptr<DeepLTranslator> NewDeepLTranslator(std::string_view apiKey, std::string_view endpoint,
    std::int64_t timeoutMS);

} // namespace translate
