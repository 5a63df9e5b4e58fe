#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "internal/core/Clock.h"
#include "internal/ui/recognition/SpeechScriptPort.h"

// A stage microphone also hears people near it, more quietly than the
// speaker. The bystander filter measures the captured audio in 10 ms frames,
// remembers how loud the speaker's recent sentences were, and tells the
// recognition sessions to drop a short result that was markedly quieter.
namespace ui {

struct BystanderFrame {
    core::TimePoint at; // the end of the 10 ms frame
    float db = 0;       // its level in dBFS
};

// What JudgeWith answers; a level that could not be measured is 0.
struct BystanderJudgement {
    bool drop = false;
    double loudDB = 0;
    double refDB = 0;
};

// One filter lives for the whole program. The audio chunk feed adds audio,
// the session tasks judge results; the lock is held for whole calls.
class BystanderFilter {
public:
    static constexpr std::size_t ringFrames = 6000; // 60 s of audio
    static constexpr std::size_t maxLevels = 10;

    // 16-bit little-endian mono samples received at `receivedAt` (the end of
    // the chunk). A rate of 0 or less counts as 16000.
    void AddAudio(std::span<const std::uint8_t> pcm, int sampleRate, core::TimePoint receivedAt);

    // Whether a result of the current segment is a bystander's, with the
    // segment's loudness and the speaker's reference level. A margin of 0
    // switches the filter off. A final result ends the segment.
    BystanderJudgement JudgeWith(std::string_view text, bool final, core::TimePoint now, bool offScript, double marginDB);

    // Forgets frames and reference levels and starts a segment at `now`.
    void Reset(core::TimePoint now);

    // For tests.
    std::vector<BystanderFrame> frames() const;
    std::vector<double> levels() const;

private:
    std::optional<double> loudnessLocked(core::TimePoint from, core::TimePoint to) const;
    std::optional<double> referenceLocked() const;

    mutable std::mutex m_mu;
    std::vector<BystanderFrame> m_frames;
    std::size_t m_next = 0;
    core::TimePoint m_segStart {};
    bool m_shown = false;
    std::vector<double> m_levels;
};

std::shared_ptr<BystanderFilter> newBystanderFilter();

// The sessions' question for one non-empty result. In script mode a text
// that looks like the script is never dropped and any other text is judged
// as off-script, on the last 3 s of audio whatever its length.
BystanderJudgement judgeBystander(BystanderFilter& filter, const SpeechScriptPort* script, core::TimePoint now,
    double marginDB, std::string_view text, std::string_view language, bool final);

// Letters, decimal digits and non-spacing marks.
std::size_t bystanderContentRunes(std::string_view text);
// Fewer than 25 characters for mostly CJK text, else fewer than 49.
bool bystanderShortText(std::string_view text);

// The filter's mode, kept in the preference "ui.bystander_filter".
inline constexpr std::string_view bystanderModeStandard = "standard";
inline constexpr std::string_view bystanderModeStrict = "strict";
inline constexpr std::string_view bystanderModeOff = "off";
inline constexpr std::string_view prefBystanderFilter = "ui.bystander_filter";

// "off" and "strict" as they are; anything else "standard".
std::string normalizeBystanderMode(std::string_view mode);

struct BystanderMargin {
    std::string mode; // empty when the filter does not apply to the source
    double marginDB = 0;
};

// While capture takes an application's sound (a device id beginning with
// "app:") and no test audio file is set: no mode and 0. Otherwise "off" 0,
// "strict" 6, anything else "standard" 10.
BystanderMargin currentBystanderMargin(std::string_view mode, std::string_view selectedDevice, bool testAudioEnabled);

// The mode cell: written by the recognition settings window, read by every
// session task for every result.
class BystanderModeCell {
public:
    explicit BystanderModeCell(std::string_view mode = bystanderModeStandard);
    std::string get() const;
    void set(std::string_view mode);

private:
    mutable std::mutex m_mu;
    std::string m_mode;
};

} // namespace ui
