#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "internal/platform/Audio.h"
#include "internal/platform/PulseConnection.h"

// Private to the PulseAudio backend: record and playback streams.
namespace platform::pulse {

SampleType fromPa(pa_sample_format_t f);
pa_sample_format_t toPa(SampleType t);
// The format we ask for: the device's own when our converters read it, else
// 32-bit float (the server converts).
pa_sample_format_t preferredFormat(pa_sample_format_t native);

// One record stream whose packets wait in a bounded queue until read.
class RecordTap {
public:
    RecordTap(std::shared_ptr<Connection> conn);
    ~RecordTap();

    // Creates and connects the stream (corked). `monitorOf` names a playback
    // stream whose sound alone is recorded. Call with the lock held.
    core::Result<> open(const char* device, const pa_sample_spec& spec, const pa_channel_map* map,
        std::optional<std::uint32_t> monitorOf);
    core::Result<> setCorked(bool corked); // lock held
    std::optional<CapturePacket> pop();
    bool failed() const;
    std::string failure() const;
    std::size_t queuedBytes() const;
    // Takes up to n bytes of queued audio (silence for holes).
    std::vector<std::uint8_t> take(std::size_t n);

private:
    static void onRead(pa_stream* s, std::size_t, void* userdata);
    static void onState(pa_stream* s, void* userdata);

    std::shared_ptr<Connection> m_conn;
    pa_stream* m_stream = nullptr;
    std::size_t m_maxBytes = 0;
    mutable std::mutex m_mu;
    std::deque<CapturePacket> m_packets;
    std::size_t m_bytes = 0;
    bool m_failed = false;
    std::string m_failure;
};

// An endpoint capture: one tap on a source.
class PulseCapture final : public CaptureStream {
public:
    PulseCapture(std::shared_ptr<Connection> conn, StreamFormat fmt);
    ~PulseCapture() override;
    core::Result<> open(const std::string& source, const pa_sample_spec& spec, const pa_channel_map& map);
    StreamFormat format() const override { return m_format; }
    core::Result<> start() override;
    core::Result<std::optional<CapturePacket>> nextPacket() override;
    void stop() override;

private:
    std::shared_ptr<Connection> m_conn;
    StreamFormat m_format;
    std::unique_ptr<RecordTap> m_tap;
};

// The sound of a few playback streams, each through its own monitor tap,
// mixed as it arrives. Taps whose stream ended drop out of the mix.
class PulseStreamCapture final : public CaptureStream {
public:
    PulseStreamCapture(std::shared_ptr<Connection> conn, StreamFormat fmt);
    ~PulseStreamCapture() override;
    core::Result<> open(const std::vector<std::uint32_t>& streams);
    StreamFormat format() const override { return m_format; }
    core::Result<> start() override;
    core::Result<std::optional<CapturePacket>> nextPacket() override;
    void stop() override;

private:
    std::shared_ptr<Connection> m_conn;
    StreamFormat m_format;
    std::vector<std::unique_ptr<RecordTap>> m_taps;
    pa_context* m_ctx = nullptr;
};

class PulseRender final : public RenderStream {
public:
    PulseRender(std::shared_ptr<Connection> conn, StreamFormat fmt);
    ~PulseRender() override;
    core::Result<> open(const std::string& sink, const pa_sample_spec& spec, const pa_channel_map& map);
    StreamFormat format() const override { return m_format; }
    int bufferFrames() const override { return m_bufferFrames; }
    core::Result<int> queuedFrames() override;
    core::Result<> write(std::span<const std::uint8_t> frames) override;
    core::Result<> start() override;
    void endOfData() override;
    void stop() override;

private:
    static void onState(pa_stream* s, void* userdata);
    core::Result<> alive() const; // lock held

    std::shared_ptr<Connection> m_conn;
    StreamFormat m_format;
    pa_stream* m_stream = nullptr;
    std::size_t m_frameBytes = 0;
    int m_bufferFrames = 0;
};

} // namespace platform::pulse
