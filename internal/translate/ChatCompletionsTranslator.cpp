/*
 * Translates through a chat-completions service whose answer arrives as a stream of event lines.
 * TranslateStream builds the prompts from the domain hint, glossary and stored context, runs
 * doTranslateStreamRequest with retries where allowed, cleans the text and records it for later
 * prompts. Within a request, each line goes through deltaContent, and the growing text is handed
 * to the callback while an IdleWatch guards against a silent stream. The domain hint and the
 * translation context have separate locks, neither of which is held during a request.
 */
#include "internal/translate/ChatCompletionsTranslator.h"

#include <nlohmann/json.hpp>

#include "internal/core/Format.h"
#include "internal/core/Log.h"
#include "internal/core/Strings.h"
#include "internal/net/HttpClient.h"
#include "internal/translate/Endpoints.h"
#include "internal/translate/GlossaryContext.h"
#include "internal/translate/IdleWatch.h"
#include "internal/translate/Providers.h"
#include "internal/translate/RuntimeConfig.h"

namespace translate {

namespace {

using namespace std::chrono_literals;

// One wait for each retry: TranslateStream makes up to 3 attempts and indexes this with 0 and 1.
// More attempts there need more entries here.
constexpr core::Duration retryWaits[] = { 180ms, 360ms };
// After the end marker the rest of the answer (normally just the chunked
// terminator) is read for at most this long, so the connection goes back to
// the pool instead of being torn down mid-answer.
constexpr core::Duration drainLimit = 250ms;

// The content of one streamed event line, or nullopt for a line to skip.
// Sets `done` for the end marker.
std::optional<std::string> deltaContent(std::string_view line, bool& done)
{
    // The space after the colon is required, so event names, comments and blank lines are skipped.
    if (line.size() < 6 || !line.starts_with("data: "))
        return std::nullopt;
    std::string_view payload = line.substr(6);
    if (payload == "[DONE]") {
        done = true;
        return std::nullopt;
    }
    // Parsing without exceptions turns broken JSON into a discarded value, and such a line is
    // skipped instead of ending the stream.
    auto j = nlohmann::json::parse(payload, nullptr, false);
    if (j.is_discarded() || !j.is_object())
        return std::nullopt;
    auto choices = j.find("choices");
    if (choices == j.end() || !choices->is_array() || choices->empty())
        return std::nullopt;
    const auto& first = (*choices)[0];
    if (!first.is_object())
        return std::nullopt;
    auto delta = first.find("delta");
    if (delta == first.end() || !delta->is_object())
        return std::nullopt;
    // Chunks without text, such as one whose delta holds only a role or a null content, end here
    // as lines to skip.
    auto content = delta->find("content");
    if (content == delta->end() || !content->is_string())
        return std::nullopt;
    return content->get<std::string>();
}

} // namespace

ChatCompletionsTranslator::ChatCompletionsTranslator(std::string_view apiKey, std::string_view endpoint,
    std::string_view model, std::int64_t timeoutMS, std::shared_ptr<net::HttpClient> client)
    : m_client(client ? std::move(client) : std::make_shared<net::HttpClient>())
    , m_apiKey(core::trimSpace(apiKey))
    , m_endpoint(core::trimSpace(endpoint))
    , m_model(core::trimSpace(model))
    , m_timeoutMS(timeoutMS < 1 ? DefaultTimeoutMS : timeoutMS)
    , m_idleLimitNS(core::Duration(DefaultIdleLimit).count())
{
    // Tested after trimming, so an endpoint of blanks also gets the default; the same holds for
    // the model below.
    if (m_endpoint.empty())
        m_endpoint = builtinDefaultEndpoints().openAIChat;
    if (m_model.empty())
        m_model = std::string(DefaultOpenAIModel);
}

std::shared_ptr<ChatCompletionsTranslator> NewChatCompletionsTranslator(std::string_view apiKey,
    std::string_view endpoint, std::string_view model, std::int64_t timeoutMS)
{
    return std::make_shared<ChatCompletionsTranslator>(apiKey, endpoint, model, timeoutMS);
}

std::string ChatCompletionsTranslator::Name() const { return "chat-completions-" + m_model; }

void ChatCompletionsTranslator::setIdleLimit(core::Duration limit) { m_idleLimitNS = limit.count(); }

core::Result<std::string> ChatCompletionsTranslator::Translate(const core::Context& ctx, std::string_view sourceLang,
    std::string_view targetLang, std::string_view text)
{
    // Passing no callback also allows the retries that a streaming caller does not get.
    return TranslateStream(ctx, sourceLang, targetLang, text, nullptr);
}

core::Result<std::string> ChatCompletionsTranslator::TranslateStream(const core::Context& ctx,
    std::string_view sourceLang, std::string_view targetLang, std::string_view text, ChunkCallback onChunk)
{
    std::string_view trimmed = core::trimSpace(text);
    if (trimmed.empty())
        return std::string();
    std::string s = normalizeChatCompletionsLanguage(sourceLang);
    std::string t = normalizeChatCompletionsLanguage(targetLang);
    if (s.empty() || t.empty())
        return core::fail(core::sprintf("unsupported language pair: %q -> %q", sourceLang, targetLang));
    // Compared after normalizing, so two spellings of one language also return the text without a
    // request, and nothing enters the history.
    if (s == t)
        return std::string(trimmed);

    std::string system = buildSystemPrompt(s, t) + sentenceGlossaryBlock(sentenceGlossaryFromContext(ctx).get());
    std::string user = buildUserPrompt(s, t, trimmed);
    std::string body = chatRequestBody(m_model, system, user);

    // With a callback the caller may already have seen part of an answer, and a second attempt
    // would start again from empty text. So only calls without one are repeated.
    const int attempts = onChunk ? 1 : 3;
    core::Result<std::string> result = core::fail("no attempt");
    for (int attempt = 0; attempt < attempts; ++attempt) {
        result = doTranslateStreamRequest(ctx, body, onChunk);
        if (result)
            break;
        // The test for the last attempt must come before the sleep: at attempt 2 there is no entry
        // in `retryWaits`.
        if (ctx.done() || !isRetryableTranslateErr(result.error()) || attempt == attempts - 1)
            return result;
        if (!ctx.sleepFor(retryWaits[attempt]))
            return core::fail(ctx.err());
    }

    // Cleaning can leave nothing of a completed answer. That is an error and is not retried, as
    // the loop is already over.
    std::string out = cleanStreamOutput(*result);
    if (out.empty())
        return core::fail(ErrStreamEmptyOutput);
    // Only a finished, non-empty translation gets here, so failed answers never become context for
    // later prompts.
    updateHistory(s, t, trimmed, out);
    return out;
}

core::Result<std::string> ChatCompletionsTranslator::doTranslateStreamRequest(const core::Context& ctx,
    const std::string& body, const ChunkCallback& onChunk)
{
    auto timeout = std::chrono::milliseconds(m_timeoutMS);
    // Each attempt gets a time limit of its own derived from the caller's context, so cancelling
    // the caller still ends it, while a time-out here leaves `ctx` usable for a retry.
    core::Context attempt = ctx.withTimeout(timeout);

    net::Request req;
    req.method = "POST";
    req.url = m_endpoint;
    req.headers = { { "Authorization", "Bearer " + m_apiKey }, { "Content-Type", "application/json" } };
    req.body = body;
    req.timeout = timeout;
    req.credentials = true;

    // Read once per request: a setIdleLimit call meanwhile affects later requests only. Zero or a
    // negative limit falls back to the default.
    auto idleLimit = core::Duration(m_idleLimitNS.load());
    if (idleLimit <= core::Duration::zero())
        idleLimit = DefaultIdleLimit;
    // The idle limit covers the body of an answer that came: waiting for the
    // head is bounded by the attempt's own time-out alone.
    IdleWatch idle(attempt, idleLimit);
    std::string accumulated;
    bool anyLine = false;
    bool ended = false;
    auto onLine = [&](std::string_view line) {
        anyLine = true;
        // Returning before the kick matters: lines that follow the end marker cannot extend the
        // drain limit.
        if (ended)
            return true; // draining: nothing after the end marker counts
        // Every line is a sign of life, the blank keep-alive lines between
        // events included.
        idle.kick();
        bool done = false;
        auto content = deltaContent(line, done);
        if (done) {
            ended = true;
            // Swaps the normal idle limit for the much shorter drain limit, since the text is
            // already complete.
            idle.kick(drainLimit);
            return true;
        }
        if (content && !content->empty()) {
            accumulated += *content;
            // The callback gets the whole text so far, not the new piece: chunks "Hel" and "lo"
            // arrive as "Hel" and then "Hello".
            if (onChunk)
                onChunk(accumulated);
        }
        return true;
    };
    auto onHead = [&](const net::Response& head) {
        // An error status does not start the idle watch, so reading its body is bounded by the
        // attempt's time-out.
        if (head.ok())
            idle.kick();
    };
    auto res = m_client->streamLines(attempt, req, onLine, MaxLineBytes, onHead);
    idle.stop();
    attempt.cancel();

    // If the caller cancelled, the error is reported even though the text is complete.
    if (!res && ended && !ctx.done())
        return accumulated; // the answer was complete; only the drain was cut short
    if (!res) {
        core::Error err = res.error();
        // The new message contains "timeout", which isRetryableTranslateErr accepts, so a stalled
        // stream can be tried again. When the caller's own context has ended, the original error
        // is kept instead.
        if (idle.fired() && !ctx.done()) {
            err = core::Error(core::sprintf("stream idle timeout: no data received for %s", core::formatDuration(idleLimit)));
            core::logf("[chat-completions] stream read error: %v", err);
        } else if (anyLine) {
            core::logf("[chat-completions] stream read error: %v", err);
        } else {
            core::logf("[chat-completions] request error: %v", err);
        }
        return core::fail(err);
    }
    if (!res->ok())
        return core::fail(net::statusError("chat completions", *res));
    return accumulated;
}

std::string ChatCompletionsTranslator::buildSystemPrompt(std::string_view sourceName, std::string_view targetName) const
{
    // A shared lock lets several translations read the hint at once; it is held until the prompt
    // is built because the hint is passed on directly.
    std::shared_lock lock(m_domainMu);
    return buildSystemPromptText(sourceName, targetName, m_domainHint);
}

std::string ChatCompletionsTranslator::buildUserPrompt(std::string_view sourceName, std::string_view targetName,
    std::string_view text) const
{
    std::vector<ContextSnapshot> history;
    std::optional<ContextSnapshot> previous;
    {
        // Both entries are copied under the lock and formatted after it is released, so other
        // translations do not wait for the formatting. A pair without entries gives an empty
        // history and no previous translation.
        std::lock_guard lock(m_contextMu);
        std::string key = contextPairKey(sourceName, targetName);
        if (auto it = m_historyByPair.find(key); it != m_historyByPair.end())
            history = it->second;
        if (auto it = m_prevByPair.find(key); it != m_prevByPair.end())
            previous = it->second;
    }
    return formatUserPrompt(history, previous, text);
}

void ChatCompletionsTranslator::updateHistory(std::string_view sourceName, std::string_view targetName,
    std::string_view sourceText, std::string_view translation)
{
    std::string tr = validTrimmed(translation);
    if (tr.empty())
        return;
    ContextSnapshot snap { validTrimmed(sourceText), std::move(tr) };
    std::lock_guard lock(m_contextMu);
    auto& list = m_historyByPair[contextPairKey(sourceName, targetName)];
    list.push_back(std::move(snap));
    // One entry is added per call, so removing the oldest one is enough to stay within
    // `HistoryLimit`.
    if (list.size() > HistoryLimit)
        list.erase(list.begin());
}

void ChatCompletionsTranslator::SetPreviousTranslationByLang(std::string_view sourceLang, std::string_view targetLang,
    std::string_view sourceText, std::string_view translatedText)
{
    std::string src = validTrimmed(sourceText);
    std::string tr = validTrimmed(translatedText);
    // Both texts are needed; a call with either one blank leaves the stored pair as it was instead
    // of clearing it.
    if (src.empty() || tr.empty())
        return;
    // The languages are normalized as in TranslateStream, otherwise buildUserPrompt would look
    // under a different key. Only the latest translation is kept for each pair.
    std::string key = contextPairKey(normalizeChatCompletionsLanguage(sourceLang), normalizeChatCompletionsLanguage(targetLang));
    std::lock_guard lock(m_contextMu);
    m_prevByPair[key] = ContextSnapshot { std::move(src), std::move(tr) };
}

void ChatCompletionsTranslator::SetPreviousTranslation(std::string_view sourceText, std::string_view translatedText)
{
    SetPreviousTranslationByLang("", "", sourceText, translatedText);
}

void ChatCompletionsTranslator::SetDomainHint(std::string_view hint)
{
    std::unique_lock lock(m_domainMu);
    m_domainHint = std::string(core::trimSpace(hint));
}

bool isRetryableTranslateErr(const core::Error& err)
{
    // Cancellation and an exceeded deadline are sorted out by kind first, so their wording cannot
    // match a word below.
    if (err.ok() || err.is(core::ErrCanceled) || err.is(core::ErrDeadlineExceeded))
        return false;
    std::string msg = core::toLower(core::trimSpace(err.message()));
    // The decision rests on the message text, lowered first: "status=503" is tried again,
    // "status=400" is not. Changing the wording of an error elsewhere can therefore change whether
    // it is retried.
    for (std::string_view word : { "status=429", "status=500", "status=502", "status=503", "status=504",
             "connection reset", "connection refused", "server closed", "unexpected eof", "temporary", "timeout" }) {
        if (msg.find(word) != std::string::npos)
            return true;
    }
    return false;
}

} // namespace translate
