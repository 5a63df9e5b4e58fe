/*
 * Pure functions that set the time limit of a translator call and classify its failure by
 * searching the error text. The caller lower-cases the text for the retry test, while
 * formatTranslateErr does so itself and keeps the original spelling for what it shows. No state is
 * shared, so they can run on several tasks at once.
 */
#include "internal/ui/translation/TargetTranslationRules.h"

#include <algorithm>
#include <initializer_list>

#include "internal/core/Strings.h"
#include "internal/core/Utf8.h"

namespace ui {

namespace {

bool containsAny(std::string_view text, std::initializer_list<std::string_view> needles)
{
    for (auto n : needles) {
        if (text.find(n) != std::string_view::npos)
            return true;
    }
    return false;
}

bool isOneOf(std::string_view code, std::initializer_list<std::string_view> codes)
{
    return std::find(codes.begin(), codes.end(), code) != codes.end();
}

} // namespace

core::Duration targetTranslationTimeout(std::string_view sourceCode, std::string_view targetCode, std::string_view text)
{
    using std::chrono::milliseconds;
    const std::string src = core::toLowerAscii(core::trimSpace(sourceCode));
    const std::string tgt = core::toLowerAscii(core::trimSpace(targetCode));
    // Counts characters rather than bytes, so a Chinese text isn't rated three times as long as it
    // is.
    const std::size_t n = core::utf8::runeCount(core::trimSpace(text));

    milliseconds t = n < 60 ? milliseconds(1800) : n < 120 ? milliseconds(2500) : milliseconds(3000);
    if (isOneOf(tgt, { "ar", "ja", "th" }))
        t += milliseconds(900);
    else if (isOneOf(tgt, { "de", "en", "fr", "ru" }))
        t += n >= 80 ? milliseconds(900) : milliseconds(500);
    // Added on top of the target's extra: 130 characters from "th" into "en" give 3000 + 900 + 500
    // = 4400 ms.
    if (isOneOf(src, { "ar", "th" }))
        t += milliseconds(500);
    return std::min<core::Duration>(t, std::chrono::seconds(5));
}

bool isRetryableSingleTargetErr(std::string_view lowerErr)
{
    if (lowerErr.empty())
        return false;
    // The needles are lower case and compared exactly, so mixed-case input would miss them.
    return containsAny(lowerErr,
        { "status=429", "status=500", "status=502", "status=503", "status=504", "connection reset",
            "connection refused", "server closed", "unexpected eof", "temporary", "timeout", "deadline exceeded" });
}

std::string formatTranslateErr(const core::Error& err)
{
    if (err.ok())
        return "未知错误";
    const std::string_view trimmed = core::trimSpace(err.message());
    if (trimmed.empty())
        return "未知错误";
    // The first match wins, so the order ranks the reasons: an error with both "status=503" and
    // "timeout" is shown as a service fault, not as a time-out.
    const std::string e = core::toLower(trimmed);
    if (containsAny(e, { "no such host", "could not resolve host", "nxdomain" }))
        return "域名解析失败";
    if (containsAny(e, { "status=401", "status=403", "api key" }))
        return "接口鉴权失败或需要 API Key";
    if (containsAny(e, { "54003" }))
        return "请求过快被限流";
    if (containsAny(e, { "status=429" }))
        return "请求频率受限";
    // A prefix match that covers the whole 5xx range.
    if (containsAny(e, { "status=5" }))
        return "翻译服务异常";
    if (containsAny(e, { "timeout", "deadline exceeded" }))
        return "请求超时";
    // The limit is in bytes: at three bytes each, 13 Chinese characters (39 bytes) fit.
    if (trimmed.size() > 40) {
        // A byte cut would split a character of a Chinese error body.
        return std::string(core::trimSpace(core::utf8::cutBytes(trimmed, 40))) + "...";
    }
    return std::string(trimmed);
}

} // namespace ui
