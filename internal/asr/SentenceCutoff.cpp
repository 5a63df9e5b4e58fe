/*
 * Decides when a growing transcript can be cut after a number of punctuation marks, and loads the
 * settings for that from JSON. Check looks at the text beyond what was already cut and returns a
 * sentence once it has stood unchanged long enough. The caller then calls Advance to move past it,
 * and Remainder gives what is left. Positions are kept in characters, not bytes, and nothing here
 * locks.
 */
#include "internal/asr/SentenceCutoff.h"

#include <nlohmann/json.hpp>

#include "internal/asr/ConfigFile.h"
#include "internal/asr/WordTables.h"
#include "internal/core/Strings.h"
#include "internal/core/Utf8.h"

namespace asr {

namespace {

core::Result<SentenceCutoffConfig> decodeSentenceCutoff(std::string_view text)
{
    const SentenceCutoffConfig defaults;
    nlohmann::json j = nlohmann::json::parse(text, nullptr, false);
    if (j.is_discarded() || !(j.is_object() || j.is_null()))
        return core::fail("sentence cut-off: not a JSON object");
    bool enabled = false;
    std::int64_t count = 0;
    std::int64_t duration = 0;
    if (!readBoolField(j, "enabled", enabled) || !readIntField(j, "required_punctuation_count", count)
        || !readIntField(j, "stable_duration_ms", duration))
        return core::fail("sentence cut-off: a value of the wrong type");
    SentenceCutoffConfig c;
    c.Enabled = enabled;
    // Read as 64 bits so the range can be tested before narrowing: 0, -3 and 3000000000 all give
    // the default.
    c.RequiredPunctuationCount = count <= 0 || count > INT32_MAX ? defaults.RequiredPunctuationCount : static_cast<int>(count);
    c.StableDurationMS = duration <= 0 || duration > INT32_MAX ? defaults.StableDurationMS : static_cast<int>(duration);
    return c;
}

} // namespace

SentenceCutoffConfig loadSentenceCutoffConfig(std::string_view path, std::optional<core::UnreadFile>* unread)
{
    auto check = [](std::string text) -> core::Result<> {
        TRY(decodeSentenceCutoff(text));
        return {};
    };
    std::optional<std::string> text = readConfigOrEmbedded(path, check, unread);
    // No usable text gives the default settings.
    if (!text)
        return {};
    return decodeSentenceCutoff(*text).value_or(SentenceCutoffConfig {});
}

SentencePunctuationCutoff::SentencePunctuationCutoff(bool enabled, int required, int stableMS)
    : m_cutoffEnabled(enabled)
    , m_cutoffRequired(required)
    , m_cutoffStableMS(stableMS)
{
}

std::optional<std::string> SentencePunctuationCutoff::Check(std::string_view text, core::TimePoint now)
{
    if (!m_cutoffEnabled)
        return std::nullopt;
    // A shorter text means the recogniser revised or restarted the sentence.
    if (core::utf8::runeCount(text) < m_cutoffOffset)
        m_cutoffOffset = 0;
    std::string_view rest = text.substr(core::utf8::firstRunes(text, m_cutoffOffset).size());

    int marks = 0;
    std::size_t stop = 0;
    for (std::size_t pos = 0; pos < rest.size();) {
        std::size_t w;
        char32_t r = core::utf8::decode(rest.substr(pos), w);
        pos += w;
        // Stops at the required mark: with 2 required and M a mark, "aMbMc" yields "aMbM".
        if (cutoffPunctuationRunes.contains(r) && ++marks == m_cutoffRequired) {
            stop = pos;
            break;
        }
    }
    // A requirement of 0 or less would pass the first test, so it is excluded here and cuts
    // nothing.
    if (marks < m_cutoffRequired || m_cutoffRequired <= 0) {
        m_cutoffCandidate.clear();
        m_cutoffCandidateAt.reset();
        return std::nullopt;
    }
    std::string_view candidate = core::trimSpace(rest.substr(0, stop));
    if (candidate.empty())
        return std::nullopt;
    // With 500 ms required, a candidate first seen at 0 is held back at 300 and returned at 500; a
    // changed one restarts the timer.
    if (candidate == m_cutoffCandidate && m_cutoffCandidateAt) {
        if (now - *m_cutoffCandidateAt >= std::chrono::milliseconds(m_cutoffStableMS)) {
            // Counted before trimming, so Advance also skips the surrounding spaces.
            m_candidateRunes = core::utf8::runeCount(rest.substr(0, stop));
            return std::string(candidate);
        }
        return std::nullopt;
    }
    m_cutoffCandidate = candidate;
    m_cutoffCandidateAt = now;
    return std::nullopt;
}

// Call it after Check returned a sentence; until then Check goes on returning the same one. A
// second call adds 0.
void SentencePunctuationCutoff::Advance()
{
    m_cutoffOffset += m_candidateRunes;
    m_candidateRunes = 0;
    m_cutoffCandidate.clear();
    m_cutoffCandidateAt.reset();
}

// Needed for a new text: Check notices one by itself only if it is shorter than the offset.
void SentencePunctuationCutoff::Reset()
{
    m_cutoffOffset = 0;
    m_candidateRunes = 0;
    m_cutoffCandidate.clear();
    m_cutoffCandidateAt.reset();
}

std::string SentencePunctuationCutoff::Remainder(std::string_view text) const
{
    return std::string(core::trimSpace(text.substr(core::utf8::firstRunes(text, m_cutoffOffset).size())));
}

} // namespace asr
