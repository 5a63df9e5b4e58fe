#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <vector>

#include "internal/translate/ChatPrompt.h"
#include "internal/translate/Translator.h"

namespace net {
class HttpClient;
}

namespace translate {

// Translates one sentence at a time with a language model behind an
// OpenAI-compatible chat-completions endpoint, as a streamed completion with
// the interpretation system prompt. Remembers the last five translations of
// each language pair as context for the next sentence.
class ChatCompletionsTranslator final : public StreamTranslator,
                                        public PreviousTranslationSetter,
                                        public PreviousTranslationSetterByLang,
                                        public DomainHintSetter {
public:
    static constexpr std::chrono::seconds DefaultIdleLimit { 8 };
    static constexpr std::size_t HistoryLimit = 5;
    static constexpr std::size_t MaxLineBytes = 1u << 20;

    // Texts are trimmed; a blank endpoint is the OpenAI default, a blank
    // model "gpt-4o-mini", a time-out below 1 ms becomes 30000.
    ChatCompletionsTranslator(std::string_view apiKey, std::string_view endpoint, std::string_view model,
        std::int64_t timeoutMS, std::shared_ptr<net::HttpClient> client = nullptr);

    std::string Name() const override;
    core::Result<std::string> Translate(const core::Context& ctx, std::string_view sourceLang,
        std::string_view targetLang, std::string_view text) override;
    // With a callback the request is tried once; without one up to three times.
    core::Result<std::string> TranslateStream(const core::Context& ctx, std::string_view sourceLang,
        std::string_view targetLang, std::string_view text, ChunkCallback onChunk) override;

    void SetPreviousTranslation(std::string_view sourceText, std::string_view translatedText) override;
    void SetPreviousTranslationByLang(std::string_view sourceLang, std::string_view targetLang,
        std::string_view sourceText, std::string_view translatedText) override;
    void SetDomainHint(std::string_view hint) override;

    // The longest silence between two lines of a streamed answer.
    void setIdleLimit(core::Duration limit);

    const std::string& endpoint() const { return m_endpoint; }
    const std::string& model() const { return m_model; }
    std::int64_t timeoutMS() const { return m_timeoutMS; }

    // The prompts a request for this pair and text would carry now.
    std::string buildSystemPrompt(std::string_view sourceName, std::string_view targetName) const;
    std::string buildUserPrompt(std::string_view sourceName, std::string_view targetName, std::string_view text) const;

private:
    core::Result<std::string> doTranslateStreamRequest(const core::Context& ctx, const std::string& body,
        const ChunkCallback& onChunk);
    void updateHistory(std::string_view sourceName, std::string_view targetName, std::string_view sourceText,
        std::string_view translation);

    std::shared_ptr<net::HttpClient> m_client;
    std::string m_apiKey;
    std::string m_endpoint;
    std::string m_model;
    std::int64_t m_timeoutMS;
    std::atomic<core::Duration::rep> m_idleLimitNS;

    mutable std::mutex m_contextMu;
    std::map<std::string, std::vector<ContextSnapshot>> m_historyByPair;
    std::map<std::string, ContextSnapshot> m_prevByPair;

    mutable std::shared_mutex m_domainMu;
    std::string m_domainHint;
};

std::shared_ptr<ChatCompletionsTranslator> NewChatCompletionsTranslator(std::string_view apiKey,
    std::string_view endpoint, std::string_view model, std::int64_t timeoutMS);

// Whether a failed attempt is worth another: not for cancellation or a passed
// deadline; yes for throttling, server errors, dropped connections and
// time-outs (the stream idle time-out included).
bool isRetryableTranslateErr(const core::Error& err);

inline const core::Error ErrStreamEmptyOutput { "stream translation empty output" };

} // namespace translate
