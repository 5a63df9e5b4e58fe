/*
 * Finds clipped stretches in raw packets and turns repeated ones into a warning that lasts a
 * while. hasClipRun judges a single packet without memory, while observe keeps the times of
 * clipped packets. It expects times in rising order, and unclipped packets too, since the warning
 * ends only through a later call.
 */
#include "internal/audio/ClipDetector.h"

#include <vector>

namespace audio {

using namespace std::chrono_literals;

bool hasClipRun(std::span<const std::uint8_t> bytes, const MixFormat& f)
{
    if (f.Channels <= 0 || f.BitsPerSample <= 0 || f.BlockAlign <= 0)
        return false;
    const std::size_t frames = bytes.size() / static_cast<std::size_t>(f.BlockAlign);
    const std::size_t width = static_cast<std::size_t>(f.BitsPerSample / 8);
    std::vector<int> runs(static_cast<std::size_t>(f.Channels), 0);
    for (std::size_t i = 0; i < frames; ++i) {
        for (int c = 0; c < f.Channels; ++c) {
            std::size_t at = i * static_cast<std::size_t>(f.BlockAlign) + width * static_cast<std::size_t>(c);
            float v = at + width <= bytes.size() ? decodeSampleFloat(bytes.subspan(at, width), f) : 0.0f;
            auto& run = runs[static_cast<std::size_t>(c)];
            if (v >= 0.98f || v <= -0.98f) {
                if (++run >= 3)
                    return true;
            } else {
                run = 0;
            }
        }
    }
    return false;
}

bool ClipDetector::observe(std::span<const std::uint8_t> bytes, const MixFormat& f, core::TimePoint now)
{
    const bool clipped = hasClipRun(bytes, f);
    // Clipped packets every 10 ms record events at 0, 100 and 200 ms. The third sets the warning
    // until 3200 ms, and a clipped packet at 210 ms, though not recorded, extends it to 3210 ms.
    if (clipped && (m_events.empty() || now - m_events.back() >= 100ms))
        m_events.push_back(now);
    while (!m_events.empty() && now - m_events.front() > 2s)
        m_events.pop_front();
    if (clipped && m_events.size() >= 3)
        m_clippingUntil = now + 3s;
    return now < m_clippingUntil;
}

} // namespace audio
