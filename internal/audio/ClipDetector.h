#pragma once

#include <cstdint>
#include <deque>
#include <span>

#include "internal/audio/Convert.h"
#include "internal/core/Clock.h"

namespace audio {

// Whether a packet holds a run of three or more samples at or beyond ±0.98
// on one channel. Runs do not continue across packets.
bool hasClipRun(std::span<const std::uint8_t> bytes, const MixFormat& f);

// Decides whether the clipping warning shows: after three clip runs at least
// 100 ms apart within 2 s, until 3 s after the last run that found three.
// One per opening of a source, used by one capture task only.
class ClipDetector {
public:
    bool observe(std::span<const std::uint8_t> bytes, const MixFormat& f, core::TimePoint now);

private:
    std::deque<core::TimePoint> m_events;
    core::TimePoint m_clippingUntil {};
};

} // namespace audio
