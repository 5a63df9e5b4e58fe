/*
 * Holds back the start of each sentence's interim texts for a configured time. The first text
 * after construction or Rearm starts the hold and fixes its end; Filter then returns nothing until
 * a text arrives at or after that time, and from there passes texts through unchanged until Rearm.
 * No timer runs, so a held text comes out only when Filter is called again.
 */
#include "internal/asr/SentenceStartGuard.h"

#include <nlohmann/json.hpp>

#include "internal/asr/ConfigFile.h"

namespace asr {

namespace {

constexpr int fallbackHoldMS = 180;

core::Result<int> decodeStartGuard(std::string_view text)
{
    nlohmann::json j = nlohmann::json::parse(text, nullptr, false);
    if (j.is_discarded() || !(j.is_object() || j.is_null()))
        return core::fail("sentence start guard: not a JSON object");
    std::int64_t hold = 0;
    if (!readIntField(j, "hold_duration_ms", hold))
        return core::fail("sentence start guard: a value of the wrong type");
    // The upper bound keeps the cast below from changing the value.
    if (hold < 1 || hold > INT32_MAX)
        return fallbackHoldMS;
    return static_cast<int>(hold);
}

} // namespace

int loadSentenceStartGuardConfig(std::string_view path, std::optional<core::UnreadFile>* unread)
{
    auto check = [](std::string text) -> core::Result<> {
        TRY(decodeStartGuard(text));
        return {};
    };
    std::optional<std::string> text = readConfigOrEmbedded(path, check, unread);
    if (!text)
        return fallbackHoldMS;
    return decodeStartGuard(*text).value_or(fallbackHoldMS);
}

SentenceStartGuard::SentenceStartGuard(core::Duration hold)
    : m_guardHold(hold)
{
}

std::optional<std::string> SentenceStartGuard::Filter(std::string_view text, core::TimePoint now)
{
    if (!m_guardActive)
        return std::string(text);
    if (m_guardHolding) {
        m_guardHeldText = text;
        if (now >= m_guardReleaseAt) {
            m_guardActive = false;
            m_guardHolding = false;
            return std::string(text);
        }
        return std::nullopt;
    }
    m_guardHolding = true;
    m_guardHeldText = text;
    // Later texts do not move this time: with a hold of 180 ms and a first text at 1000 ms, one at
    // 1100 is held and one at 1180 passes.
    m_guardReleaseAt = now + m_guardHold;
    return std::nullopt;
}

void SentenceStartGuard::Rearm()
{
    m_guardActive = true;
    m_guardHolding = false;
    m_guardHeldText.clear();
}

} // namespace asr
