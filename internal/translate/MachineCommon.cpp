/*
 * A translation call begins in commonStart, which settles what it can without a request and
 * otherwise yields the mapped codes and the cache key. The request then runs inside
 * sendWithRetries, which stores a good result under that same key. The JSON helpers turn an answer
 * body into text and report an unexpected shape as an error result instead of letting the parser's
 * exception escape.
 */
#include "internal/translate/MachineCommon.h"

#include <chrono>

#include <nlohmann/json.hpp>

#include "internal/core/Format.h"
#include "internal/translate/Languages.h"
#include "internal/core/Strings.h"
#include "internal/core/Utf8.h"
#include "internal/translate/RuntimeConfig.h"
#include "internal/translate/TranslatorCache.h"

namespace translate::machine {

core::Result<CodePair> mapPair(std::string_view sourceLang, std::string_view targetLang, CodeMap sourceMap,
    CodeMap targetMap)
{
    std::string s = NormalizeLanguage(sourceLang);
    std::string t = NormalizeLanguage(targetLang);
    // An unrecognised language skips its map and stays "", the same value a map gives for a code
    // the service lacks, so one check below covers both.
    CodePair p { s.empty() ? std::string() : sourceMap(s), t.empty() ? std::string() : targetMap(t) };
    if (p.source.empty() || p.target.empty())
        return core::fail(core::sprintf("unsupported language pair: %q -> %q", sourceLang, targetLang));
    return p;
}

core::Result<Start> commonStart(std::string_view sourceLang, std::string_view targetLang, std::string_view text,
    CodeMap sourceMap, CodeMap targetMap, const TranslatorCache& cache, SameCodes sameCodes)
{
    Start s;
    s.text = std::string(core::trimSpace(text));
    // Tested before the languages, so blank text succeeds with "" even for an unsupported pair.
    if (s.text.empty()) {
        s.answer = std::string();
        return s;
    }
    s.codes = TRY(mapPair(sourceLang, targetLang, sourceMap, targetMap));
    if (s.codes.source == s.codes.target || (sameCodes && sameCodes(s.codes))) {
        s.answer = s.text;
        return s;
    }
    // The key uses the service's codes, not the caller's names, so two names of one language share
    // an entry. The early returns above leave it empty.
    s.cacheKey = TranslatorCache::key(s.codes.source, s.codes.target, s.text);
    s.answer = cache.lookup(s.cacheKey);
    return s;
}

core::Result<std::string> sendWithRetries(std::string_view service, int maxAttempts, TranslatorCache& cache,
    const std::string& cacheKey, const Attempt& attempt)
{
    for (int n = 0; n < maxAttempts; ++n) {
        // With maxAttempts 3, n runs 0, 1, 2 and the last flag is true only for 2. An error from
        // the attempt leaves at once through TRY; only nullopt leads to another round.
        auto answer = TRY(attempt(n, n == maxAttempts - 1));
        if (!answer)
            continue;
        std::string out(core::trimSpace(*answer));
        // A blank translation is not retried; it ends in the same error as running out of
        // attempts.
        if (out.empty())
            break;
        cache.store(cacheKey, out);
        return out;
    }
    return core::fail(core::sprintf("%s empty output", service));
}

net::Request formPost(const std::string& endpoint, std::string body, std::int64_t timeoutMS)
{
    net::Request req;
    req.method = "POST";
    req.url = endpoint;
    req.headers = { { "Content-Type", "application/x-www-form-urlencoded" } };
    req.body = std::move(body);
    req.timeout = std::chrono::milliseconds(timeoutMS);
    req.credentials = true;
    return req;
}

std::int64_t unixNanos()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

std::int64_t unixSeconds()
{
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

std::int64_t effectiveTimeoutMS(std::int64_t timeoutMS) { return timeoutMS < 1 ? DefaultTimeoutMS : timeoutMS; }

core::Result<nlohmann::json> decodeAnswer(std::string_view service, const net::Response& response)
{
    try {
        auto j = nlohmann::json::parse(response.body);
        // Thrown inside the try so that valid JSON of another type, such as an array, takes the
        // same error path as a body that does not parse. An object is returned whatever the
        // status, which leaves a service's own error fields readable.
        if (!j.is_object())
            throw nlohmann::json::type_error::create(302, "answer is not a JSON object", nullptr);
        return j;
    } catch (const nlohmann::json::exception& e) {
        if (!response.ok())
            return core::fail(core::sprintf("%s status=%d: %s", service, response.status, response.statusLine));
        // The parser quotes the bytes it stopped at, which may be part of a character.
        std::string msg = core::utf8::toValid(e.what());
        // Cuts the library's prefix: "[json.exception.type_error.302] answer is not a JSON object"
        // keeps only the part after "] ".
        if (auto p = msg.find("] "); msg.starts_with("[json.exception") && p != std::string::npos)
            msg.erase(0, p + 2);
        return core::fail(core::sprintf("%s: decode answer: %s", service, msg));
    }
}

core::Result<std::string> textMember(const nlohmann::json& obj, std::string_view key)
{
    auto it = obj.find(key);
    if (it == obj.end() || it->is_null())
        return std::string();
    if (it->is_string())
        return it->get<std::string>();
    // Only whole numbers pass, so 52000 and "52000" both give "52000", while 1.5 is an error.
    if (it->is_number_integer() || it->is_number_unsigned())
        return it->dump();
    return core::fail(core::sprintf("json: cannot decode %s into %q", std::string(it->type_name()), key));
}

// With an empty memberKey the entries are themselves the text, as in ["hi"]; otherwise the first
// entry must be an object holding the text under memberKey. Nullopt means there was no entry at
// all, while a null entry or an absent member gives an engaged "".
core::Result<std::optional<std::string>> firstText(const nlohmann::json& obj, std::string_view arrayKey,
    std::string_view memberKey)
{
    auto it = obj.find(arrayKey);
    if (it == obj.end() || it->is_null())
        return std::nullopt;
    if (!it->is_array())
        return core::fail(core::sprintf("json: cannot decode %s into %q", std::string(it->type_name()), arrayKey));
    if (it->empty())
        return std::nullopt;
    const auto& first = (*it)[0];
    if (memberKey.empty()) {
        if (first.is_null())
            return std::optional<std::string>(std::string());
        if (!first.is_string())
            return core::fail(core::sprintf("json: cannot decode %s into %q", std::string(first.type_name()), arrayKey));
        return std::optional<std::string>(first.get<std::string>());
    }
    if (!first.is_object())
        return core::fail(core::sprintf("json: cannot decode %s into %q", std::string(first.type_name()), arrayKey));
    return std::optional<std::string>(TRY(textMember(first, memberKey)));
}

} // namespace translate::machine
