#pragma once

#include <optional>

#include "internal/core/UserFile.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "internal/core/Clock.h"

namespace asr {

// configs/sentence_cutoff.json.
struct SentenceCutoffConfig {
    bool Enabled = true;                 // "enabled"
    int RequiredPunctuationCount = 2;    // "required_punctuation_count"
    int StableDurationMS = 600;          // "stable_duration_ms"

    bool operator==(const SentenceCutoffConfig&) const = default;
};

// The file at `path` (relative to the working folder), else the embedded
// default; (true, 2, 600) when neither reads or the JSON does not parse. A
// file without "enabled" disables the cut-off; a count or duration of 0 or
// less takes its default. The file is only read: one that is there and does
// not read (or holds a value of the wrong type) stays and is named in
// `unread`.
SentenceCutoffConfig loadSentenceCutoffConfig(std::string_view path = "configs/sentence_cutoff.json",
    std::optional<core::UnreadFile>* unread = nullptr);

// Commits the front of a growing interim text of the DashScope inference
// session up to its N-th punctuation mark once that front has stayed the
// same for a while. Owned by one session task; not thread-safe.
class SentencePunctuationCutoff {
public:
    SentencePunctuationCutoff(bool enabled, int required, int stableMS);
    explicit SentencePunctuationCutoff(const SentenceCutoffConfig& c)
        : SentencePunctuationCutoff(c.Enabled, c.RequiredPunctuationCount, c.StableDurationMS)
    {
    }

    // The front of the current sentence (after what was already cut) up to
    // and including its N-th mark, trimmed, once it has been the same for
    // the stable time; nullopt otherwise. Does not advance the offset: the
    // caller does, with Advance, when it commits the cut.
    std::optional<std::string> Check(std::string_view text, core::TimePoint now);

    // The cut last returned by Check was committed: the sentence continues
    // after it. The offset moves over every character the cut took from the
    // text, the white space before it included, so the next cut does not
    // begin inside this one.
    void Advance();
    // Re-arms for a new sentence (after a final result or a reconnect).
    void Reset();
    // The text after the characters already cut off, trimmed.
    std::string Remainder(std::string_view text) const;

    std::size_t offset() const { return m_cutoffOffset; }

private:
    bool m_cutoffEnabled;
    int m_cutoffRequired;
    int m_cutoffStableMS;
    std::size_t m_cutoffOffset = 0;
    std::string m_cutoffCandidate;
    std::optional<core::TimePoint> m_cutoffCandidateAt;
    std::size_t m_candidateRunes = 0; // characters of the text the last ok candidate spans
};

} // namespace asr
