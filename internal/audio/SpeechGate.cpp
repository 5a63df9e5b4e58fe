/*
 * Decides chunk by chunk, from the RMS level, which audio goes on and which is held back.
 * Durations become chunk counts at construction; filtering then counts quiet chunks to move
 * between open and closed, and returns what to send now: nothing, the chunk, or the pre-roll
 * followed by it.
 */
#include "internal/audio/SpeechGate.h"

#include <algorithm>

#include "internal/audio/Convert.h"

namespace audio {

using namespace std::chrono_literals;

SpeechGate::SpeechGate(std::chrono::nanoseconds chunkDuration, std::chrono::nanoseconds tailDuration)
{
    if (chunkDuration <= 0ns)
        chunkDuration = 80ms;
    if (tailDuration <= 0ns)
        tailDuration = 900ms;
    // The floor also keeps the divisions below from dividing by zero. Chunks of 80 ms with a 900
    // ms tail give 2 pre-roll, 11 tail and 250 keepalive chunks.
    const auto chunkMS = std::max<long long>(20, std::chrono::duration_cast<std::chrono::milliseconds>(chunkDuration).count());
    const auto tailMS = std::chrono::duration_cast<std::chrono::milliseconds>(tailDuration).count();
    m_prerollChunks = static_cast<int>(std::max<long long>(1, 160 / chunkMS));
    m_tailChunks = static_cast<int>(std::max<long long>(4, tailMS / chunkMS));
    m_keepaliveChunks = static_cast<int>(20000 / chunkMS);
}

SpeechGate NewSpeechGate(std::chrono::nanoseconds chunkDuration, std::chrono::nanoseconds tailDuration)
{
    return SpeechGate(chunkDuration, tailDuration);
}

bool SpeechGate::isOpen() const
{
    std::lock_guard lk(m_mu);
    return m_open;
}

void SpeechGate::Reset()
{
    std::lock_guard lk(m_mu);
    resetLocked();
}

void SpeechGate::resetLocked()
{
    m_open = false;
    m_silentCount = 0;
    m_closedCount = 0;
    m_preroll.clear();
}

std::vector<PCMChunk> SpeechGate::Filter(const PCMChunk& chunk)
{
    std::lock_guard lk(m_mu);
    if (chunk.Status != 0 || chunk.audio().empty()) {
        resetLocked();
        return { chunk };
    }
    const double level = PCM16RMS(chunk.audio());
    if (level >= m_threshold) {
        m_silentCount = 0;
        m_closedCount = 0;
        if (m_open)
            return { chunk };
        m_open = true;
        std::vector<PCMChunk> out = std::move(m_preroll);
        // A moved-from vector has no guaranteed content, so it is emptied explicitly.
        m_preroll.clear();
        out.push_back(chunk);
        return out;
    }
    if (m_open) {
        // With a tail of 11, eleven quiet chunks in a row pass; the twelfth closes the gate and is
        // dropped.
        if (++m_silentCount > m_tailChunks) {
            m_open = false;
            m_closedCount = 0;
            m_preroll.clear();
            return {};
        }
        return { chunk };
    }
    ++m_closedCount;
    if (m_keepaliveChunks > 0 && m_closedCount >= m_keepaliveChunks) {
        m_closedCount = 0;
        // The held chunks are older than the one sent now, and releasing them later would put
        // audio out of order.
        m_preroll.clear();
        return { chunk };
    }
    m_preroll.push_back(chunk);
    if (m_preroll.size() > static_cast<std::size_t>(m_prerollChunks))
        m_preroll.erase(m_preroll.begin(), m_preroll.end() - m_prerollChunks);
    return {};
}

} // namespace audio
