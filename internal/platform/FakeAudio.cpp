/*
 * Simulates an audio system in memory, with endpoints, formats and failures set by the caller.
 * Opening a stream creates a feed or log that FakeAudio lists and the stream shares, so the caller
 * can supply captured packets and inspect played bytes even after the stream is gone. FakeAudio's
 * mutex guards its settings and lists, while each feed and log has a mutex of its own. Settings
 * for formats, buffer size and failures to open or start are read at the open, so they must be
 * made before it.
 */
#include "internal/platform/FakeAudio.h"

#include <algorithm>

namespace platform {

// ------------------------------------------------------------------ feeds

void FakeCaptureFeed::push(std::vector<std::uint8_t> bytes, bool silent)
{
    // Accepted whether or not the stream has started, so packets can be laid in beforehand.
    std::lock_guard lk(m_mu);
    m_packets.push_back({ std::move(bytes), silent });
}

void FakeCaptureFeed::breakWith(core::Error e)
{
    std::lock_guard lk(m_mu);
    m_broken = std::move(e);
}

bool FakeCaptureFeed::started() const
{
    std::lock_guard lk(m_mu);
    return m_started;
}

bool FakeCaptureFeed::stopped() const
{
    std::lock_guard lk(m_mu);
    return m_stopped;
}

bool FakeCaptureFeed::closed() const
{
    std::lock_guard lk(m_mu);
    return m_closed;
}

std::size_t FakeCaptureFeed::pending() const
{
    std::lock_guard lk(m_mu);
    return m_packets.size();
}

std::vector<std::uint8_t> FakeRenderLog::written() const
{
    std::lock_guard lk(m_mu);
    return m_written;
}

bool FakeRenderLog::started() const
{
    std::lock_guard lk(m_mu);
    return m_started;
}

bool FakeRenderLog::stopped() const
{
    std::lock_guard lk(m_mu);
    return m_stopped;
}

bool FakeRenderLog::ended() const
{
    std::lock_guard lk(m_mu);
    return m_ended;
}

bool FakeRenderLog::closed() const
{
    std::lock_guard lk(m_mu);
    return m_closed;
}

// ---------------------------------------------------------------- streams

class FakeCaptureStream final : public CaptureStream {
public:
    explicit FakeCaptureStream(std::shared_ptr<FakeCaptureFeed> feed)
        : m_feed(std::move(feed))
    {
    }
    ~FakeCaptureStream() override
    {
        // The feed outlives the stream through shared ownership, which is what lets closed() be
        // asked afterwards.
        std::lock_guard lk(m_feed->m_mu);
        m_feed->m_closed = true;
    }
    StreamFormat format() const override { return m_feed->format; }
    core::Result<> start() override
    {
        std::lock_guard lk(m_feed->m_mu);
        // A prepared failure leaves started() false.
        if (!m_feed->m_startResult)
            return m_feed->m_startResult;
        m_feed->m_started = true;
        return {};
    }
    core::Result<std::optional<CapturePacket>> nextPacket() override
    {
        std::lock_guard lk(m_feed->m_mu);
        // Queued packets go out before a break is reported: after two pushes and a breakWith, two
        // calls return packets and the third gives the error, as do later ones while the queue
        // stays empty.
        if (!m_feed->m_packets.empty()) {
            CapturePacket p = std::move(m_feed->m_packets.front());
            m_feed->m_packets.pop_front();
            return p;
        }
        if (m_feed->m_broken)
            return std::unexpected(*m_feed->m_broken);
        // An empty optional means nothing is queued right now, not the end of the stream; the call
        // does not wait.
        return std::optional<CapturePacket> {};
    }
    void stop() override
    {
        std::lock_guard lk(m_feed->m_mu);
        // Only recorded: packets still queued can be read after this.
        m_feed->m_stopped = true;
    }

private:
    std::shared_ptr<FakeCaptureFeed> m_feed;
};

// Plays at the format's rate on the clock: frames leave the buffer as time
// passes after start().
class FakeRenderStream final : public RenderStream {
public:
    // The clock is held by reference and must outlive the stream.
    FakeRenderStream(std::shared_ptr<FakeRenderLog> log, core::Clock& clock, int bufferFrames)
        : m_log(std::move(log))
        , m_clock(clock)
        , m_bufferFrames(bufferFrames)
    {
    }
    ~FakeRenderStream() override
    {
        std::lock_guard lk(m_log->m_mu);
        m_log->m_closed = true;
    }
    StreamFormat format() const override { return m_log->format; }
    int bufferFrames() const override { return m_bufferFrames; }
    core::Result<int> queuedFrames() override
    {
        // Playback is worked out on demand from the clock. At 48000 Hz with 48000 frames queued,
        // half a second later 24000 have played and 24000 remain; the result stops at 0 when time
        // runs past the data. Moving m_since forward keeps the same interval from being counted
        // twice.
        if (m_playing) {
            auto elapsed = m_clock.now() - m_since;
            auto played = static_cast<std::int64_t>(
                std::chrono::duration<double>(elapsed).count() * m_log->format.sampleRate);
            m_queued = std::max<std::int64_t>(0, m_queued - played);
            m_since = m_clock.now();
        }
        return static_cast<int>(m_queued);
    }
    core::Result<> write(std::span<const std::uint8_t> frames) override
    {
        // Settles the time passed so far before adding frames. Otherwise, after a second of
        // silence at 48000 Hz, 4800 new frames would be charged with 48000 played ones and vanish
        // at the next query.
        queuedFrames();
        int frameBytes = frameSize();
        std::lock_guard lk(m_log->m_mu);
        m_log->m_written.insert(m_log->m_written.end(), frames.begin(), frames.end());
        // Counts whole frames: 10 bytes at 4 bytes a frame add 2, though all 10 are logged. The
        // check avoids dividing by zero for a format of unknown size.
        m_queued += frameBytes > 0 ? static_cast<std::int64_t>(frames.size()) / frameBytes : 0;
        return {};
    }
    core::Result<> start() override
    {
        std::lock_guard lk(m_log->m_mu);
        m_log->m_started = true;
        m_playing = true;
        // Frames written before the start begin to play only from this moment.
        m_since = m_clock.now();
        return {};
    }
    void endOfData() override
    {
        std::lock_guard lk(m_log->m_mu);
        // Does not touch the queue, which goes on draining with the clock.
        m_log->m_ended = true;
    }
    void stop() override
    {
        std::lock_guard lk(m_log->m_mu);
        m_log->m_stopped = true;
        m_playing = false;
        // Drops what was not yet played, so queuedFrames gives 0 until the next write.
        m_queued = 0;
    }

private:
    // Bytes for one sample on every channel: Int16LE in stereo gives 2 * 2 = 4. A type not listed
    // gives 0, which write checks for.
    int frameSize() const
    {
        int bytes = 0;
        switch (m_log->format.type) {
        case SampleType::UInt8:
        case SampleType::ALaw:
        case SampleType::MuLaw:
            bytes = 1;
            break;
        case SampleType::Int16LE:
        case SampleType::Int16BE:
            bytes = 2;
            break;
        case SampleType::Int24LE:
            bytes = 3;
            break;
        case SampleType::Int32LE:
        case SampleType::Float32LE:
        case SampleType::Float32BE:
            bytes = 4;
            break;
        case SampleType::Float64LE:
            bytes = 8;
            break;
        default:
            break;
        }
        return bytes * m_log->format.channels;
    }

    std::shared_ptr<FakeRenderLog> m_log;
    core::Clock& m_clock;
    int m_bufferFrames;
    // queuedFrames uses the playing state, start time and queue without a lock, as the log's mutex
    // covers only the log; calls on one stream must therefore not overlap.
    bool m_playing = false;
    core::TimePoint m_since {};
    std::int64_t m_queued = 0;
};

// ----------------------------------------------------------------- system

FakeAudio::FakeAudio(core::Clock& clock)
    : m_clock(clock)
{
}

void FakeAudio::setEndpoints(Direction d, std::vector<Endpoint> endpoints, std::string defaultId)
{
    std::lock_guard lk(m_mu);
    m_lists[static_cast<int>(d)] = { std::move(endpoints), std::move(defaultId) };
}

// nullopt lets listings succeed again.
void FakeAudio::failListing(Direction d, std::optional<core::Error> e)
{
    std::lock_guard lk(m_mu);
    m_listFail[static_cast<int>(d)] = std::move(e);
}

void FakeAudio::setFormat(const std::string& id, StreamFormat f)
{
    std::lock_guard lk(m_mu);
    m_formats[id] = f;
}

// The key is the id exactly as passed to the open: "" for the default device, "streams" for
// openStreamCapture. A failure set under the default device's real id does not affect an open with
// "".
void FakeAudio::failOpen(const std::string& id, std::optional<core::Error> e)
{
    std::lock_guard lk(m_mu);
    if (e)
        m_openFail.insert_or_assign(id, *e);
    else
        m_openFail.erase(id);
}

// openCapture copies the error into the new feed, so the open succeeds and the stream's start()
// fails.
void FakeAudio::failStart(const std::string& id, std::optional<core::Error> e)
{
    std::lock_guard lk(m_mu);
    if (e)
        m_startFail.insert_or_assign(id, *e);
    else
        m_startFail.erase(id);
}

void FakeAudio::setRenderBufferFrames(int frames)
{
    std::lock_guard lk(m_mu);
    m_bufferFrames = frames;
}

void FakeAudio::setPlaybackStreams(std::vector<PlaybackStreamInfo> streams)
{
    std::lock_guard lk(m_mu);
    m_playback = std::move(streams);
}

void FakeAudio::failPlaybackStreams(std::optional<core::Error> e)
{
    std::lock_guard lk(m_mu);
    m_playbackFail = std::move(e);
}

void FakeAudio::setStreamCaptureSupported(bool on)
{
    std::lock_guard lk(m_mu);
    m_streamCapture = on;
}

std::vector<std::shared_ptr<FakeCaptureFeed>> FakeAudio::captures() const
{
    std::lock_guard lk(m_mu);
    return m_captures;
}

// `n` counts from 1 and must not be 0: 2 waits for the second capture ever opened and returns
// m_captures[1]. Closed streams keep their place in the list. Null on timeout.
std::shared_ptr<FakeCaptureFeed> FakeAudio::waitCapture(std::size_t n, std::chrono::milliseconds timeout)
{
    std::unique_lock lk(m_mu);
    if (!m_cv.wait_for(lk, timeout, [&] { return m_captures.size() >= n; }))
        return nullptr;
    return m_captures[n - 1];
}

std::vector<std::shared_ptr<FakeRenderLog>> FakeAudio::renders() const
{
    std::lock_guard lk(m_mu);
    return m_renders;
}

int FakeAudio::openAttempts(const std::string& id) const
{
    std::lock_guard lk(m_mu);
    auto it = m_attempts.find(id);
    return it == m_attempts.end() ? 0 : it->second;
}

// Takes no lock itself; the opens call it with m_mu already held.
StreamFormat FakeAudio::formatFor(const std::string& id) const
{
    auto it = m_formats.find(id);
    if (it != m_formats.end())
        return it->second;
    return { SampleType::Float32LE, 48000, 2 };
}

void FakeAudio::holdListings(bool on)
{
    {
        std::lock_guard lk(m_mu);
        m_holdListings = on;
    }
    m_cv.notify_all();
}

core::Result<EndpointList> FakeAudio::listEndpoints(Direction d)
{
    std::unique_lock lk(m_mu);
    // Waiting releases m_mu, so other calls go on while a listing is held. close() ends the wait
    // too, and the check that follows then reports ErrAudioClosed instead of a list.
    m_cv.wait(lk, [&] { return !m_holdListings || m_closed; });
    if (m_closed)
        return std::unexpected(ErrAudioClosed);
    if (m_listFail[static_cast<int>(d)])
        return std::unexpected(*m_listFail[static_cast<int>(d)]);
    return m_lists[static_cast<int>(d)];
}

core::Result<std::unique_ptr<CaptureStream>> FakeAudio::openCapture(const std::string& id)
{
    std::lock_guard lk(m_mu);
    if (m_closed)
        return std::unexpected(ErrAudioClosed);
    // Counted before the failure check, so refused opens are included, but opens after close() are
    // not.
    ++m_attempts[id];
    if (auto it = m_openFail.find(id); it != m_openFail.end())
        return std::unexpected(it->second);
    // Index 0 holds the capture endpoints and 1 the render ones. The default is resolved only to
    // choose the format; the feed keeps the id as it was asked for.
    std::string resolved = id.empty() ? m_lists[0].defaultId : id;
    auto feed = std::make_shared<FakeCaptureFeed>();
    feed->id = id;
    feed->format = formatFor(resolved);
    if (auto it = m_startFail.find(id); it != m_startFail.end())
        feed->m_startResult = std::unexpected(it->second);
    m_captures.push_back(feed);
    // Wakes waitCapture, whose count includes the feed just added.
    m_cv.notify_all();
    return std::unique_ptr<CaptureStream>(std::make_unique<FakeCaptureStream>(feed));
}

core::Result<std::unique_ptr<RenderStream>> FakeAudio::openRender(const std::string& id)
{
    std::lock_guard lk(m_mu);
    if (m_closed)
        return std::unexpected(ErrAudioClosed);
    ++m_attempts[id];
    if (auto it = m_openFail.find(id); it != m_openFail.end())
        return std::unexpected(it->second);
    auto log = std::make_shared<FakeRenderLog>();
    log->id = id;
    log->format = formatFor(id.empty() ? m_lists[1].defaultId : id);
    m_renders.push_back(log);
    return std::unique_ptr<RenderStream>(std::make_unique<FakeRenderStream>(log, m_clock, m_bufferFrames));
}

core::Result<std::vector<PlaybackStreamInfo>> FakeAudio::listPlaybackStreams()
{
    std::lock_guard lk(m_mu);
    if (m_closed)
        return std::unexpected(ErrAudioClosed);
    if (m_playbackFail)
        return std::unexpected(*m_playbackFail);
    return m_playback;
}

// Refuses later opens and listings and wakes held ones. Streams already open do not look at this
// flag and carry on.
void FakeAudio::close()
{
    {
        std::lock_guard lk(m_mu);
        m_closed = true;
    }
    m_cv.notify_all();
}

bool FakeAudio::supportsStreamCapture()
{
    std::lock_guard lk(m_mu);
    return m_streamCapture;
}

core::Result<std::unique_ptr<CaptureStream>> FakeAudio::openStreamCapture(
    const std::vector<std::uint32_t>& streams, StreamFormat format)
{
    std::lock_guard lk(m_mu);
    if (m_closed)
        return std::unexpected(ErrAudioClosed);
    // A fixed key stands in for the endpoint id, so attempts and failures are shared by every set
    // of streams. The feed takes the caller's format as given, and waitCapture sees it like any
    // other capture.
    const std::string key = "streams";
    ++m_attempts[key];
    if (auto it = m_openFail.find(key); it != m_openFail.end())
        return std::unexpected(it->second);
    auto feed = std::make_shared<FakeCaptureFeed>();
    feed->streams = streams;
    feed->format = format;
    m_captures.push_back(feed);
    m_cv.notify_all();
    return std::unique_ptr<CaptureStream>(std::make_unique<FakeCaptureStream>(feed));
}

} // namespace platform
