/*
 * Moves audio between PulseAudio streams and the program's capture and render interfaces. For
 * capture, the loop thread copies recorded fragments into a RecordTap's queue, and a reader takes
 * them out either packet by packet (PulseCapture) or summed over several taps
 * (PulseStreamCapture). PulseRender writes straight to a playback stream and asks the server how
 * much is still queued. Stream calls run under the shared Connection's main-loop lock, while a
 * tap's queue and failure state have a mutex of their own. open() has to succeed before the other
 * calls, and streams start corked, so no audio flows until start().
 */
#include "internal/platform/PulseStreams.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace platform::pulse {

// Formats without a counterpart here, such as 32-bit big-endian integers, become Unknown.
SampleType fromPa(pa_sample_format_t f)
{
    switch (f) {
    case PA_SAMPLE_U8:
        return SampleType::UInt8;
    case PA_SAMPLE_S16LE:
        return SampleType::Int16LE;
    case PA_SAMPLE_S24LE:
        return SampleType::Int24LE;
    case PA_SAMPLE_S32LE:
        return SampleType::Int32LE;
    case PA_SAMPLE_FLOAT32LE:
        return SampleType::Float32LE;
    case PA_SAMPLE_S16BE:
        return SampleType::Int16BE;
    case PA_SAMPLE_FLOAT32BE:
        return SampleType::Float32BE;
    case PA_SAMPLE_ALAW:
        return SampleType::ALaw;
    case PA_SAMPLE_ULAW:
        return SampleType::MuLaw;
    default:
        return SampleType::Unknown;
    }
}

// The inverse of fromPa() for the types listed. Others give PA_SAMPLE_INVALID, which
// pa_sample_spec_valid() rejects before a stream is made.
pa_sample_format_t toPa(SampleType t)
{
    switch (t) {
    case SampleType::UInt8:
        return PA_SAMPLE_U8;
    case SampleType::Int16LE:
        return PA_SAMPLE_S16LE;
    case SampleType::Int24LE:
        return PA_SAMPLE_S24LE;
    case SampleType::Int32LE:
        return PA_SAMPLE_S32LE;
    case SampleType::Float32LE:
        return PA_SAMPLE_FLOAT32LE;
    case SampleType::Int16BE:
        return PA_SAMPLE_S16BE;
    case SampleType::Float32BE:
        return PA_SAMPLE_FLOAT32BE;
    case SampleType::ALaw:
        return PA_SAMPLE_ALAW;
    case SampleType::MuLaw:
        return PA_SAMPLE_ULAW;
    default:
        return PA_SAMPLE_INVALID;
    }
}

// Narrower than fromPa(): 16-bit big-endian, A-law and mu-law have a SampleType, yet a device
// using them is still opened as 32-bit float.
pa_sample_format_t preferredFormat(pa_sample_format_t native)
{
    switch (native) {
    case PA_SAMPLE_U8:
    case PA_SAMPLE_S16LE:
    case PA_SAMPLE_S24LE:
    case PA_SAMPLE_S32LE:
    case PA_SAMPLE_FLOAT32LE:
        return native;
    default:
        return PA_SAMPLE_FLOAT32LE;
    }
}

// ---------------------------------------------------------------- RecordTap

RecordTap::RecordTap(std::shared_ptr<Connection> conn)
    : m_conn(std::move(conn))
{
}

// Also cleans up after an open() that failed halfway, since m_stream is set as soon as the stream
// exists. The lock keeps callbacks from running meanwhile, and it is released before m_conn, which
// keeps the loop alive, is let go.
RecordTap::~RecordTap()
{
    if (!m_stream)
        return;
    LoopLock lk(m_conn->loop());
    // Callbacks first: a late state change must not reach a freed tap.
    pa_stream_set_read_callback(m_stream, nullptr, nullptr);
    pa_stream_set_state_callback(m_stream, nullptr, nullptr);
    pa_stream_disconnect(m_stream);
    pa_stream_unref(m_stream);
}

core::Result<> RecordTap::open(const char* device, const pa_sample_spec& spec, const pa_channel_map* map,
    std::optional<std::uint32_t> monitorOf)
{
    pa_context* ctx = TRY(m_conn->context());
    m_stream = pa_stream_new(ctx, monitorOf ? "application capture" : "capture", &spec, map);
    if (!m_stream)
        return std::unexpected(m_conn->error("pa_stream_new"));
    // The monitored stream can be chosen only before the record stream is connected.
    if (monitorOf && pa_stream_set_monitor_stream(m_stream, *monitorOf) < 0)
        return std::unexpected(m_conn->error("pa_stream_set_monitor_stream"));
    // Two seconds of audio: at 48 kHz, 16-bit stereo, 192,000 bytes a second give a limit of
    // 384,000.
    m_maxBytes = pa_bytes_per_second(&spec) * 2;
    pa_stream_set_read_callback(m_stream, onRead, this);
    pa_stream_set_state_callback(m_stream, onState, this);
    pa_buffer_attr attr;
    // The value -1 leaves a field to the server. Only fragsize matters here: 10 ms per fragment,
    // which is 1920 bytes at 48 kHz, 16-bit stereo.
    attr.maxlength = static_cast<std::uint32_t>(-1);
    attr.tlength = static_cast<std::uint32_t>(-1);
    attr.prebuf = static_cast<std::uint32_t>(-1);
    attr.minreq = static_cast<std::uint32_t>(-1);
    attr.fragsize = static_cast<std::uint32_t>(pa_usec_to_bytes(10000, &spec));
    // ADJUST_LATENCY lets the server tune the device's latency towards fragsize. Starting corked
    // holds the audio back until setCorked(false).
    auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_ADJUST_LATENCY | PA_STREAM_START_CORKED);
    if (pa_stream_connect_record(m_stream, device, &attr, flags) < 0)
        return std::unexpected(m_conn->error("pa_stream_connect_record"));
    // The condition also holds when the stream has failed, so that a failure ends the wait early.
    // A true result therefore does not mean ready, and the state is read again below.
    bool ready = m_conn->waitFor([this] {
        auto st = pa_stream_get_state(m_stream);
        return st == PA_STREAM_READY || !PA_STREAM_IS_GOOD(st);
    });
    if (pa_stream_get_state(m_stream) == PA_STREAM_READY)
        return {};
    if (!ready && PA_STREAM_IS_GOOD(pa_stream_get_state(m_stream)))
        return std::unexpected(ErrAudioTimeout);
    return std::unexpected(m_conn->error("pa_stream_connect_record"));
}

core::Result<> RecordTap::setCorked(bool corked)
{
    // Gives the reason onState() recorded, which is closer to the cause than the error of a cork
    // call on a dead stream.
    if (failed())
        return std::unexpected(audioError("pa_stream_cork", failure()));
    if (!m_conn->waitOperation(pa_stream_cork(m_stream, corked ? 1 : 0, nullptr, nullptr)))
        return std::unexpected(m_conn->error("pa_stream_cork"));
    return {};
}

// Runs on the loop thread with the main-loop lock held. It empties the stream's buffer in one go,
// as several fragments may have arrived since the last call.
void RecordTap::onRead(pa_stream* s, std::size_t, void* userdata)
{
    auto* self = static_cast<RecordTap*>(userdata);
    while (pa_stream_readable_size(s) > 0) {
        const void* data = nullptr;
        std::size_t n = 0;
        // A length of 0 means the buffer is empty, and then there is no fragment to drop.
        if (pa_stream_peek(s, &data, &n) < 0 || n == 0)
            break;
        CapturePacket p;
        // A hole (no data, yet a length) stands for that much silence.
        if (data) {
            auto* b = static_cast<const std::uint8_t*>(data);
            // Copied before pa_stream_drop(), which makes the peeked memory invalid.
            p.bytes.assign(b, b + n);
        } else {
            p.bytes.assign(n, 0);
            p.silent = true;
        }
        pa_stream_drop(s);
        std::lock_guard lk(self->m_mu);
        self->m_bytes += p.bytes.size();
        self->m_packets.push_back(std::move(p));
        // A reader that fell far behind loses the oldest audio, never memory.
        while (self->m_bytes > self->m_maxBytes && self->m_packets.size() > 1) {
            // With a limit of 384,000 bytes and packets of 1920, 200 packets fit exactly, and the
            // 201st pushes out the first. The newest packet stays even if it alone is over the
            // limit.
            self->m_bytes -= self->m_packets.front().bytes.size();
            self->m_packets.pop_front();
        }
    }
}

void RecordTap::onState(pa_stream* s, void* userdata)
{
    auto* self = static_cast<RecordTap*>(userdata);
    auto st = pa_stream_get_state(s);
    if (st == PA_STREAM_FAILED || st == PA_STREAM_TERMINATED) {
        // The code may be 0 when the stream ended without an error, so a fixed text takes its
        // place.
        int code = pa_context_errno(pa_stream_get_context(s));
        std::lock_guard lk(self->m_mu);
        self->m_failed = true;
        self->m_failure = code ? pa_strerror(code) : "stream ended";
    }
    // Sent for every state change, not just failures: the wait in open() depends on it to notice
    // that the stream is ready.
    self->m_conn->signal();
}

std::optional<CapturePacket> RecordTap::pop()
{
    std::lock_guard lk(m_mu);
    if (m_packets.empty())
        return std::nullopt;
    CapturePacket p = std::move(m_packets.front());
    m_packets.pop_front();
    // The size is taken from p, because the queue's own entry has been moved from and removed.
    m_bytes -= p.bytes.size();
    return p;
}

bool RecordTap::failed() const
{
    std::lock_guard lk(m_mu);
    return m_failed;
}

std::string RecordTap::failure() const
{
    std::lock_guard lk(m_mu);
    return m_failure;
}

// A snapshot only: the loop thread may add or discard packets as soon as the mutex is released.
std::size_t RecordTap::queuedBytes() const
{
    std::lock_guard lk(m_mu);
    return m_bytes;
}

// Ignores packet borders and returns less than n when the queue runs out. With two packets of 1920
// bytes and n = 2500, it takes the first whole and 580 bytes of the second, leaving 1340 queued.
std::vector<std::uint8_t> RecordTap::take(std::size_t n)
{
    std::vector<std::uint8_t> out;
    std::lock_guard lk(m_mu);
    while (out.size() < n && !m_packets.empty()) {
        auto& front = m_packets.front();
        std::size_t k = std::min(n - out.size(), front.bytes.size());
        out.insert(out.end(), front.bytes.begin(), front.bytes.begin() + static_cast<std::ptrdiff_t>(k));
        if (k == front.bytes.size()) {
            m_packets.pop_front();
        } else {
            front.bytes.erase(front.bytes.begin(), front.bytes.begin() + static_cast<std::ptrdiff_t>(k));
        }
        // Counted by k, since the front packet may already be gone.
        m_bytes -= k;
    }
    return out;
}

// ------------------------------------------------------------- PulseCapture

PulseCapture::PulseCapture(std::shared_ptr<Connection> conn, StreamFormat fmt)
    : m_conn(std::move(conn))
    , m_format(fmt)
{
}

PulseCapture::~PulseCapture() = default;

core::Result<> PulseCapture::open(const std::string& source, const pa_sample_spec& spec, const pa_channel_map& map)
{
    m_tap = std::make_unique<RecordTap>(m_conn);
    LoopLock lk(m_conn->loop());
    return m_tap->open(source.c_str(), spec, &map, std::nullopt);
}

core::Result<> PulseCapture::start()
{
    LoopLock lk(m_conn->loop());
    return m_tap->setCorked(false);
}

// Needs no main-loop lock. Queued packets are handed out before a failure is reported, so audio
// recorded before the stream died still reaches the reader. An empty optional means nothing has
// arrived yet, not the end.
core::Result<std::optional<CapturePacket>> PulseCapture::nextPacket()
{
    if (auto p = m_tap->pop())
        return p;
    if (m_tap->failed())
        return std::unexpected(audioError("pa_stream_peek", m_tap->failure()));
    return std::optional<CapturePacket> {};
}

// Corks the stream but leaves the queue alone, so nextPacket() can still return what was recorded
// before.
void PulseCapture::stop()
{
    LoopLock lk(m_conn->loop());
    if (!m_tap->failed())
        (void)m_tap->setCorked(true);
}

// ------------------------------------------------------- PulseStreamCapture

PulseStreamCapture::PulseStreamCapture(std::shared_ptr<Connection> conn, StreamFormat fmt)
    : m_conn(std::move(conn))
    , m_format(fmt)
{
}

PulseStreamCapture::~PulseStreamCapture() = default;

core::Result<> PulseStreamCapture::open(const std::vector<std::uint32_t>& streams)
{
    pa_sample_spec spec { toPa(m_format.type), static_cast<std::uint32_t>(m_format.sampleRate),
        static_cast<std::uint8_t>(m_format.channels) };
    // Catches a type that toPa() cannot map, as well as a rate or channel count out of range,
    // before the server is involved.
    if (!pa_sample_spec_valid(&spec))
        return std::unexpected(audioError("pa_stream_new", "invalid sample format"));
    LoopLock lk(m_conn->loop());
    m_ctx = TRY(m_conn->context());
    // Streams that cannot be opened are skipped, so this may succeed with fewer taps than asked
    // for, or none. With none, there is nothing to mix and nextPacket() returns no packet.
    for (auto idx : streams) {
        auto tap = std::make_unique<RecordTap>(m_conn);
        auto r = tap->open(nullptr, spec, nullptr, idx);
        if (!r) {
            if (r.error().is(ErrAudioTimeout))
                return std::unexpected(r.error());
            // The stream ended between listing and opening: nothing to hear.
            continue;
        }
        m_taps.push_back(std::move(tap));
    }
    return {};
}

// Errors of single taps are dropped so that one ended stream does not keep the others from
// starting.
core::Result<> PulseStreamCapture::start()
{
    LoopLock lk(m_conn->loop());
    for (auto& t : m_taps) {
        if (!t->failed())
            (void)t->setCorked(false);
    }
    return {};
}

core::Result<std::optional<CapturePacket>> PulseStreamCapture::nextPacket()
{
    {
        // The taps hold the context they were opened on, so it is still valid.
        LoopLock lk(m_conn->loop());
        // Unlike in PulseCapture, a dead context is reported ahead of audio still queued. The
        // failure of a single tap is not reported: it just stops adding to the mix once its queue
        // is empty.
        if (m_ctx && !PA_CONTEXT_IS_GOOD(pa_context_get_state(m_ctx)))
            return std::unexpected(audioError("pa_context", pa_strerror(pa_context_errno(m_ctx))));
    }
    // Monitors of one sink receive each rendered block at the same moment,
    // so mixing what has arrived keeps the streams aligned.
    std::size_t n = 0;
    // The longest queue sets the packet's length, and shorter ones add nothing to its tail. With
    // 1920 and 960 bytes queued, the packet has 960 samples, and the second tap adds to the first
    // 480.
    for (auto& t : m_taps)
        n = std::max(n, t->queuedBytes());
    // Rounds down to whole 16-bit samples, the only size the mixing below understands: 1921
    // becomes 1920.
    n -= n % 2;
    if (n == 0)
        return std::optional<CapturePacket> {};
    // Summed in 32 bits so that loud streams cannot wrap: 30,000 + 10,000 stays 40,000 until it is
    // clamped to 32,767 below.
    std::vector<std::int32_t> sum(n / 2, 0);
    for (auto& t : m_taps) {
        auto part = t->take(n);
        // Joins two bytes, low one first, and the cast restores the sign: FF FF is 65,535 and
        // becomes -1. The bound skips an odd last byte.
        for (std::size_t i = 0; i + 1 < part.size(); i += 2)
            sum[i / 2] += static_cast<std::int16_t>(part[i] | (part[i + 1] << 8));
    }
    CapturePacket p;
    p.bytes.resize(n);
    for (std::size_t i = 0; i < sum.size(); ++i) {
        auto v = static_cast<std::int16_t>(std::clamp<std::int32_t>(sum[i], -32768, 32767));
        // Written low byte first whatever the host's byte order: -2 is FFFE and is stored as FE
        // FF.
        p.bytes[2 * i] = static_cast<std::uint8_t>(v & 0xFF);
        p.bytes[2 * i + 1] = static_cast<std::uint8_t>((v >> 8) & 0xFF);
    }
    return p;
}

void PulseStreamCapture::stop()
{
    LoopLock lk(m_conn->loop());
    for (auto& t : m_taps) {
        if (!t->failed())
            (void)t->setCorked(true);
    }
}

// -------------------------------------------------------------- PulseRender

PulseRender::PulseRender(std::shared_ptr<Connection> conn, StreamFormat fmt)
    : m_conn(std::move(conn))
    , m_format(fmt)
{
}

// Does not wait for audio still buffered at the server; a caller that wants it heard has to let it
// play out first.
PulseRender::~PulseRender()
{
    if (!m_stream)
        return;
    LoopLock lk(m_conn->loop());
    pa_stream_set_state_callback(m_stream, nullptr, nullptr);
    pa_stream_disconnect(m_stream);
    pa_stream_unref(m_stream);
}

// Only wakes the waiter. The state itself is read from the stream, by open() and alive().
void PulseRender::onState(pa_stream*, void* userdata) { static_cast<PulseRender*>(userdata)->m_conn->signal(); }

core::Result<> PulseRender::open(const std::string& sink, const pa_sample_spec& spec, const pa_channel_map& map)
{
    LoopLock lk(m_conn->loop());
    pa_context* ctx = TRY(m_conn->context());
    m_stream = pa_stream_new(ctx, "voice output", &spec, &map);
    if (!m_stream)
        return std::unexpected(m_conn->error("pa_stream_new"));
    m_frameBytes = pa_frame_size(&spec);
    pa_stream_set_state_callback(m_stream, onState, this);
    pa_buffer_attr attr;
    attr.maxlength = static_cast<std::uint32_t>(-1);
    // Asks for 100 ms of buffer: 19,200 bytes at 48 kHz, 16-bit stereo. The prebuf left to the
    // server means playback begins only once enough audio is queued, which is why endOfData()
    // exists.
    attr.tlength = static_cast<std::uint32_t>(pa_usec_to_bytes(100000, &spec));
    attr.prebuf = static_cast<std::uint32_t>(-1);
    attr.minreq = static_cast<std::uint32_t>(-1);
    attr.fragsize = static_cast<std::uint32_t>(-1);
    if (pa_stream_connect_playback(m_stream, sink.c_str(), &attr, PA_STREAM_START_CORKED, nullptr, nullptr) < 0)
        return std::unexpected(m_conn->error("pa_stream_connect_playback"));
    bool ready = m_conn->waitFor([this] {
        auto st = pa_stream_get_state(m_stream);
        return st == PA_STREAM_READY || !PA_STREAM_IS_GOOD(st);
    });
    if (pa_stream_get_state(m_stream) != PA_STREAM_READY) {
        if (!ready && PA_STREAM_IS_GOOD(pa_stream_get_state(m_stream)))
            return std::unexpected(ErrAudioTimeout);
        return std::unexpected(m_conn->error("pa_stream_connect_playback"));
    }
    // The server may grant another size than the one asked for, so the granted one counts. For
    // 19,200 bytes and 4-byte frames the buffer is 4800 frames.
    const pa_buffer_attr* got = pa_stream_get_buffer_attr(m_stream);
    std::size_t tlength = got ? got->tlength : attr.tlength;
    m_bufferFrames = static_cast<int>(tlength / m_frameBytes);
    return {};
}

// Dereferences m_stream without a check, so it is valid only after open() has created the stream.
core::Result<> PulseRender::alive() const
{
    if (pa_stream_get_state(m_stream) != PA_STREAM_READY)
        return std::unexpected(m_conn->error("pa_stream"));
    return {};
}

core::Result<int> PulseRender::queuedFrames()
{
    LoopLock lk(m_conn->loop());
    TRY(alive());
    // The timing info is a local copy that may be old, so it is refreshed first. That makes this
    // call wait for an answer from the server.
    if (!m_conn->waitOperation(pa_stream_update_timing_info(m_stream, nullptr, nullptr)))
        return std::unexpected(m_conn->error("pa_stream_update_timing_info"));
    const pa_timing_info* ti = pa_stream_get_timing_info(m_stream);
    if (!ti)
        return std::unexpected(m_conn->error("pa_stream_get_timing_info"));
    // Both indexes count bytes from the stream's start: 28,800 written and 9600 read leave 19,200,
    // or 4800 frames of 4 bytes. After an underrun the reader may be ahead, and the negative
    // result counts as 0.
    std::int64_t queued = ti->write_index - ti->read_index;
    if (queued <= 0)
        return 0;
    return static_cast<int>(static_cast<std::size_t>(queued) / m_frameBytes);
}

core::Result<> PulseRender::write(std::span<const std::uint8_t> frames)
{
    LoopLock lk(m_conn->loop());
    TRY(alive());
    // With no free callback the library copies the data, so the caller may reuse its buffer on
    // return. A relative offset of 0 appends to what was written before. The size must be a whole
    // number of frames.
    if (pa_stream_write(m_stream, frames.data(), frames.size(), nullptr, 0, PA_SEEK_RELATIVE) < 0)
        return std::unexpected(m_conn->error("pa_stream_write"));
    return {};
}

// Audio written before this call waits in the buffer and is played first.
core::Result<> PulseRender::start()
{
    LoopLock lk(m_conn->loop());
    TRY(alive());
    if (!m_conn->waitOperation(pa_stream_cork(m_stream, 0, nullptr, nullptr)))
        return std::unexpected(m_conn->error("pa_stream_cork"));
    return {};
}

void PulseRender::endOfData()
{
    LoopLock lk(m_conn->loop());
    // Makes the server play what is queued even if it is less than the prebuffer, so a short sound
    // is not held back. The result is ignored, as there is no way to report it.
    if (alive())
        m_conn->waitOperation(pa_stream_trigger(m_stream, nullptr, nullptr));
}

void PulseRender::stop()
{
    LoopLock lk(m_conn->loop());
    if (!alive())
        return;
    // Corked first so that playback halts before the buffer is emptied. The flush then discards
    // what was queued, and a later start() does not play old audio.
    m_conn->waitOperation(pa_stream_cork(m_stream, 1, nullptr, nullptr));
    m_conn->waitOperation(pa_stream_flush(m_stream, nullptr, nullptr));
}

} // namespace platform::pulse
