#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "internal/core/Result.h"
#include "internal/net/Http.h"
#include "internal/translate/TranslatorCache.h"

// What the Baidu, DeepL and Youdao translators share.
namespace translate::machine {

// Both languages mapped to a service's codes, or the unsupported-pair error
// naming the arguments as the caller gave them.
struct CodePair {
    std::string source;
    std::string target;
};
using CodeMap = std::string (*)(std::string_view code);
core::Result<CodePair> mapPair(std::string_view sourceLang, std::string_view targetLang, CodeMap sourceMap,
    CodeMap targetMap);

// The start every machine translator shares: a blank text, a pair that maps
// to one language of the service (`sameCodes`, default: equal codes) and a
// cached sentence are answered in `answer`; otherwise the request goes out
// for `text` (trimmed) and `codes`, and a success is stored under `cacheKey`.
struct Start {
    std::string text;
    CodePair codes;
    std::string cacheKey;
    std::optional<std::string> answer;
};
using SameCodes = bool (*)(const CodePair& codes);
core::Result<Start> commonStart(std::string_view sourceLang, std::string_view targetLang, std::string_view text,
    CodeMap sourceMap, CodeMap targetMap, const TranslatorCache& cache, SameCodes sameCodes = nullptr);

// The request loop of a service that may ask for another try: `attempt(n,
// last)` sends request n (from 0) and answers the translation, an error, or
// nullopt when the service asked for another try (never when `last`),
// having waited as that service wants. A blank translation is "<service>
// empty output"; a good one is stored in the cache under `cacheKey`.
using Attempt = std::function<core::Result<std::optional<std::string>>(int attempt, bool last)>;
core::Result<std::string> sendWithRetries(std::string_view service, int maxAttempts, TranslatorCache& cache,
    const std::string& cacheKey, const Attempt& attempt);

// A signed form POST to a service (the credential travels in the signature).
net::Request formPost(const std::string& endpoint, std::string body, std::int64_t timeoutMS);

std::int64_t unixNanos();
std::int64_t unixSeconds();

// The trimmed time-out in milliseconds: below 1 becomes 30000.
std::int64_t effectiveTimeoutMS(std::int64_t timeoutMS);

// Decodes an answer body as a JSON object. A body that does not decode is
// that error, except on a non-2xx answer, whose status is kept so callers
// can classify it ("<service> status=502: 502 Bad Gateway").
core::Result<nlohmann::json> decodeAnswer(std::string_view service, const net::Response& response);

// A text member: absent or null gives "", a number its decimal form (codes
// come either way), anything else is a decoding error.
core::Result<std::string> textMember(const nlohmann::json& obj, std::string_view key);
// The first entry of an array member as text; absent or empty gives nullopt.
core::Result<std::optional<std::string>> firstText(const nlohmann::json& obj, std::string_view arrayKey,
    std::string_view memberKey = {});

} // namespace translate::machine
