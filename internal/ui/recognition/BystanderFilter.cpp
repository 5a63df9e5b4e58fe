/*
 * Tells quiet background speech from the main speaker by loudness. The feed's audio becomes a ring
 * of 10 ms levels; each result is then measured over the frames since the last final one and
 * compared with a reference drawn from earlier finals. A result is dropped only if it is quieter
 * than that reference by the margin and is also short or off the script. The frames, past levels
 * and segment state share one mutex, because audio and results may come from different threads.
 */
#include "internal/ui/recognition/BystanderFilter.h"

#include <algorithm>
#include <cmath>

#include <unicode/uchar.h>

#include "internal/core/Unicode.h"
#include "internal/core/Utf8.h"

namespace ui {

namespace {
constexpr auto frameSpan = std::chrono::milliseconds(10);
// Below five frames, 50 ms of sound, a span has no loudness, and without one nothing is dropped.
constexpr std::size_t minSpanFrames = 5;
}

void BystanderFilter::AddAudio(std::span<const std::uint8_t> pcm, int sampleRate, core::TimePoint receivedAt)
{
    const int rate = sampleRate > 0 ? sampleRate : 16000;
    // 160 samples at 16 kHz. A rate under 100 gives 0, which would keep the loop below from
    // advancing, hence the return.
    const std::size_t frameSamples = static_cast<std::size_t>(rate) * 10 / 1000;
    if (frameSamples == 0 || pcm.size() < 2)
        return;
    const std::size_t samples = pcm.size() / 2;
    const auto duration = std::chrono::duration_cast<core::Duration>(
        std::chrono::duration<double>(static_cast<double>(samples) / rate));
    // The receive time marks the end of the chunk, so its start is reckoned back: 3200 bytes at 16
    // kHz are 1600 samples, or 100 ms earlier.
    const core::TimePoint chunkStart = receivedAt - duration;

    // Levels are computed before the lock is taken; only the ring is shared.
    std::vector<BystanderFrame> computed;
    computed.reserve(samples / frameSamples + 1);
    for (std::size_t first = 0, i = 0; first < samples; first += frameSamples, ++i) {
        const std::size_t end = std::min(samples, first + frameSamples);
        double sum = 0;
        for (std::size_t s = first; s < end; ++s) {
            // Samples are 16-bit little-endian; the cast to a signed type restores negative
            // values.
            const auto v = static_cast<std::int16_t>(static_cast<std::uint16_t>(pcm[2 * s] | (pcm[2 * s + 1] << 8)));
            const double x = v / 32768.0;
            sum += x * x;
        }
        const double rms = std::sqrt(sum / static_cast<double>(end - first));
        // Silence has no logarithm, so levels stop at -120 dB. Half of full scale, 0.5, gives
        // about -6 dB.
        const double db = rms > 0.000001 ? 20 * std::log10(rms) : -120.0;
        // Stamped with the end of the frame, so the first frame of a chunk lies 10 ms after its
        // start.
        computed.push_back({ chunkStart + frameSpan * static_cast<int>(i + 1), static_cast<float>(db) });
    }

    std::lock_guard lk(m_mu);
    for (auto& f : computed) {
        if (m_frames.size() < ringFrames) {
            m_frames.push_back(f);
        } else {
            // Once the ring is full, m_next points at the oldest frame, which is overwritten.
            m_frames[m_next] = f;
            m_next = (m_next + 1) % ringFrames;
        }
    }
}

// The caller must hold m_mu. The start is exclusive and the end inclusive, so a frame on the
// border of two segments counts in one of them only.
std::optional<double> BystanderFilter::loudnessLocked(core::TimePoint from, core::TimePoint to) const
{
    std::vector<float> dbs;
    for (const auto& f : m_frames)
        if (f.at > from && f.at <= to)
            dbs.push_back(f.db);
    if (dbs.size() < minSpanFrames)
        return std::nullopt;
    std::sort(dbs.begin(), dbs.end(), std::greater<>());
    // Averages the loudest tenth but at least three frames, so pauses don't pull the level down:
    // 200 frames use 20, and 30 frames use 3.
    const std::size_t top = std::max<std::size_t>(3, dbs.size() / 10);
    double sum = 0;
    for (std::size_t i = 0; i < top; ++i)
        sum += dbs[i];
    return sum / static_cast<double>(top);
}

std::optional<double> BystanderFilter::referenceLocked() const
{
    if (m_levels.empty())
        return std::nullopt;
    std::vector<double> sorted = m_levels;
    std::sort(sorted.begin(), sorted.end());
    // Picks the level three quarters of the way up the sorted list: with 8 levels, 0.75 * 7 = 5.25
    // rounds to index 5, the sixth quietest.
    const auto idx = static_cast<std::size_t>(std::lround(0.75 * static_cast<double>(sorted.size() - 1)));
    return sorted[std::min(idx, sorted.size() - 1)];
}

BystanderJudgement BystanderFilter::JudgeWith(std::string_view text, bool final, core::TimePoint now, bool offScript, double marginDB)
{
    std::lock_guard lk(m_mu);
    core::TimePoint from = m_segStart;
    // Off-script speech is measured over the last 3 s at most, so louder speech earlier in a long
    // segment doesn't hide it.
    if (offScript && m_segStart < now - std::chrono::seconds(3))
        from = now - std::chrono::seconds(3);
    const auto loud = loudnessLocked(from, now);
    // Read before this result's own level is added below, so a result is never compared with
    // itself.
    const auto ref = referenceLocked();

    // With a reference of -20 dB and a margin of 10, only speech below -30 dB qualifies. Once an
    // interim result of the segment has been let through, m_shown keeps the rest of it from being
    // dropped.
    bool drop = marginDB > 0 && loud && ref && !m_shown && *loud < *ref - marginDB
        && (offScript || bystanderShortText(text));

    if (final) {
        // Very short finals don't shape the reference; longer ones do, whether they were dropped
        // or not.
        if (loud && bystanderContentRunes(text) > 5) {
            m_levels.push_back(*loud);
            if (m_levels.size() > maxLevels)
                m_levels.erase(m_levels.begin(), m_levels.end() - maxLevels);
        }
        m_segStart = now;
        m_shown = false;
    } else if (!drop) {
        m_shown = true;
    }
    return { drop, loud.value_or(0), ref.value_or(0) };
}

void BystanderFilter::Reset(core::TimePoint now)
{
    std::lock_guard lk(m_mu);
    m_frames.clear();
    m_levels.clear();
    // Must go back to 0 with the frames, since the ring is filled by push_back again and its
    // oldest frame will then be at the front.
    m_next = 0;
    m_segStart = now;
    m_shown = false;
}

std::vector<BystanderFrame> BystanderFilter::frames() const
{
    std::lock_guard lk(m_mu);
    // In storage order: after the ring has wrapped, the oldest frame is at m_next, not at the
    // front.
    return m_frames;
}

std::vector<double> BystanderFilter::levels() const
{
    std::lock_guard lk(m_mu);
    return m_levels;
}

std::shared_ptr<BystanderFilter> newBystanderFilter()
{
    return std::make_shared<BystanderFilter>();
}

BystanderJudgement judgeBystander(BystanderFilter& filter, const SpeechScriptPort* script, core::TimePoint now,
    double marginDB, std::string_view text, std::string_view language, bool final)
{
    const bool scriptMode = script && script->enabled();
    const bool looksLikeScript = scriptMode && script->looksLikeScript(text, language);
    auto j = filter.JudgeWith(text, final, now, scriptMode && !looksLikeScript, marginDB);
    // Text that looks like the script is kept, however quiet it was.
    j.drop = j.drop && !looksLikeScript;
    return j;
}

std::size_t bystanderContentRunes(std::string_view text)
{
    std::size_t n = 0;
    for (char32_t r : core::utf8::runes(text)) {
        const auto c = static_cast<UChar32>(r);
        // Spaces and punctuation don't count: "Hello, 42!" has 7.
        if (u_isalpha(c) || u_charType(c) == U_DECIMAL_DIGIT_NUMBER || u_charType(c) == U_NON_SPACING_MARK)
            ++n;
    }
    return n;
}

bool bystanderShortText(std::string_view text)
{
    const std::size_t n = core::utf8::runeCount(text);
    // Up to 24 code points for mostly CJK text and up to 48 for other text.
    return core::mostlyCJK(text) ? n < 25 : n < 49;
}

std::string normalizeBystanderMode(std::string_view mode)
{
    if (mode == bystanderModeOff || mode == bystanderModeStrict)
        return std::string(mode);
    // Unknown or empty names fall back to the standard mode.
    return std::string(bystanderModeStandard);
}

BystanderMargin currentBystanderMargin(std::string_view mode, std::string_view selectedDevice, bool testAudioEnabled)
{
    // App audio gets a default margin instead of the mode's, unless test audio is in use.
    if (selectedDevice.starts_with("app:") && !testAudioEnabled)
        return {};
    const std::string m = normalizeBystanderMode(mode);
    // A margin of 0 turns dropping off, as JudgeWith asks for more than 0.
    if (m == bystanderModeOff)
        return { m, 0 };
    // The smaller margin drops more: against a reference of -20 dB, strict starts below -26 dB and
    // standard below -30 dB.
    if (m == bystanderModeStrict)
        return { m, 6 };
    return { m, 10 };
}

BystanderModeCell::BystanderModeCell(std::string_view mode)
    : m_mode(normalizeBystanderMode(mode))
{
}

std::string BystanderModeCell::get() const
{
    std::lock_guard lk(m_mu);
    return m_mode;
}

void BystanderModeCell::set(std::string_view mode)
{
    std::lock_guard lk(m_mu);
    m_mode = normalizeBystanderMode(mode);
}

} // namespace ui
