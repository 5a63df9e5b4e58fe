#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <optional>

#include "internal/core/Clock.h"
#include "internal/platform/Audio.h"

// An in-memory sound system for tests: endpoints, formats and failures are
// set by the test; every opened capture stream is a FakeCaptureFeed the test
// pushes packets into; every render stream records what was written and
// plays it out at the format's rate on the given clock.
namespace platform {

class FakeCaptureFeed {
public:
    std::string id;                      // endpoint id ("" = default) or ""
    std::vector<std::uint32_t> streams;  // for stream captures
    StreamFormat format;

    void push(std::vector<std::uint8_t> bytes, bool silent = false);
    // The stream breaks: the next read fails with `e` once the queue is read.
    void breakWith(core::Error e);
    bool started() const;
    bool stopped() const;
    bool closed() const; // the stream object was destroyed
    std::size_t pending() const;

private:
    friend class FakeCaptureStream;
    friend class FakeAudio;
    mutable std::mutex m_mu;
    std::deque<CapturePacket> m_packets;
    std::optional<core::Error> m_broken;
    core::Result<> m_startResult;
    bool m_started = false, m_stopped = false, m_closed = false;
};

class FakeRenderLog {
public:
    std::string id;
    StreamFormat format;
    std::vector<std::uint8_t> written() const;
    bool started() const;
    bool stopped() const;
    bool ended() const; // endOfData was called
    bool closed() const;

private:
    friend class FakeRenderStream;
    mutable std::mutex m_mu;
    std::vector<std::uint8_t> m_written;
    bool m_started = false, m_stopped = false, m_ended = false, m_closed = false;
};

class FakeAudio final : public AudioSystem {
public:
    explicit FakeAudio(core::Clock& clock);

    void setEndpoints(Direction d, std::vector<Endpoint> endpoints, std::string defaultId);
    void failListing(Direction d, std::optional<core::Error> e);
    // While on, every listing waits, as with a server that does not answer
    // yet; off (or the close) lets them go on.
    void holdListings(bool on);
    // Format a capture or render endpoint opens with (default: 48 kHz stereo float).
    void setFormat(const std::string& id, StreamFormat f);
    void failOpen(const std::string& id, std::optional<core::Error> e);
    void failStart(const std::string& id, std::optional<core::Error> e);
    void setRenderBufferFrames(int frames);
    void setPlaybackStreams(std::vector<PlaybackStreamInfo> streams);
    void failPlaybackStreams(std::optional<core::Error> e);
    void setStreamCaptureSupported(bool on);

    // Every capture opened so far (endpoint and stream captures), in order.
    std::vector<std::shared_ptr<FakeCaptureFeed>> captures() const;
    // Waits in real time until at least n captures were opened.
    std::shared_ptr<FakeCaptureFeed> waitCapture(std::size_t n, std::chrono::milliseconds timeout = std::chrono::seconds(5));
    std::vector<std::shared_ptr<FakeRenderLog>> renders() const;
    int openAttempts(const std::string& id) const;

    core::Result<EndpointList> listEndpoints(Direction d) override;
    core::Result<std::unique_ptr<CaptureStream>> openCapture(const std::string& id) override;
    core::Result<std::unique_ptr<RenderStream>> openRender(const std::string& id) override;
    core::Result<std::vector<PlaybackStreamInfo>> listPlaybackStreams() override;
    bool supportsStreamCapture() override;
    core::Result<std::unique_ptr<CaptureStream>> openStreamCapture(
        const std::vector<std::uint32_t>& streams, StreamFormat format) override;
    // Later listings and openings fail.
    void close() override;

private:
    StreamFormat formatFor(const std::string& id) const;

    core::Clock& m_clock;
    mutable std::mutex m_mu;
    std::condition_variable m_cv;
    EndpointList m_lists[2];
    std::optional<core::Error> m_listFail[2];
    std::map<std::string, StreamFormat> m_formats;
    std::map<std::string, core::Error> m_openFail, m_startFail;
    std::map<std::string, int> m_attempts;
    int m_bufferFrames = 4800;
    std::vector<PlaybackStreamInfo> m_playback;
    std::optional<core::Error> m_playbackFail;
    bool m_streamCapture = true;
    bool m_closed = false;
    bool m_holdListings = false;
    std::vector<std::shared_ptr<FakeCaptureFeed>> m_captures;
    std::vector<std::shared_ptr<FakeRenderLog>> m_renders;
};

} // namespace platform
