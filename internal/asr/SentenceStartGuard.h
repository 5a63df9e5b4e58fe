#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "internal/core/Clock.h"
#include "internal/core/UserFile.h"

namespace asr {

// The hold of configs/sentence_start_guard.json ("hold_duration_ms") read
// like loadSentenceCutoffConfig; 180 on any failure or for a value below 1.
int loadSentenceStartGuardConfig(std::string_view path = "configs/sentence_start_guard.json",
    std::optional<core::UnreadFile>* unread = nullptr);

// Holds back the first interim texts of every new sentence until one arrives
// at least the hold time after the first, so the first flicker of a sentence
// stays off the screen. Owned by one session task; not thread-safe.
class SentenceStartGuard {
public:
    explicit SentenceStartGuard(core::Duration hold);

    // The text to show, or nullopt while it is held.
    std::optional<std::string> Filter(std::string_view text, core::TimePoint now);
    // Re-arms for a new sentence: active, not holding, nothing held.
    void Rearm();

    bool active() const { return m_guardActive; }

private:
    core::Duration m_guardHold;
    bool m_guardActive = true;
    bool m_guardHolding = false;
    std::string m_guardHeldText;
    core::TimePoint m_guardReleaseAt {};
};

} // namespace asr
