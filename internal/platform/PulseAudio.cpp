/*
 * Lists PulseAudio devices and playback streams and opens capture and render streams, over one
 * shared Connection. The queries follow one pattern: take the LoopLock, get the context, start an
 * operation whose callback fills a struct on the caller's stack and signals, then wait for it in
 * waitOperation. Opening a device first looks it up by name, so that the stream can take over its
 * rate, channels and channel map.
 */
#include <cstdlib>
#include <cstring>

#include "internal/core/Format.h"
#include "internal/core/Strings.h"
#include "internal/platform/Audio.h"
#include "internal/platform/PulseConnection.h"
#include "internal/platform/PulseStreams.h"

namespace platform {

namespace {

using namespace pulse;

// What we need to know of a source or sink to open it.
struct DeviceInfo {
    std::string name;
    std::string description;
    pa_sample_spec spec {};
    pa_channel_map map {};
    // Set only when the active port reports that nothing is plugged in; an unknown state counts as
    // plugged. It just keeps the device out of listEndpoints: opening by name does not look at it.
    bool unplugged = false;
};

// A template because pa_source_info and pa_sink_info share these field names but no common type.
// The strings are copied, as the server's info is valid only during the callback.
template<class Info>
DeviceInfo toDeviceInfo(const Info* i)
{
    DeviceInfo d;
    d.name = i->name ? i->name : "";
    d.description = i->description ? i->description : "";
    d.spec = i->sample_spec;
    d.map = i->channel_map;
    // A jack with nothing plugged in: Windows would not list it as active.
    d.unplugged = i->active_port && i->active_port->available == PA_PORT_AVAILABLE_NO;
    return d;
}

// Lives on the stack of the method that starts the query and reaches the callback as userdata, so
// it must outlast the operation.
struct InfoList {
    Connection* conn;
    std::vector<DeviceInfo> items;
    bool failed = false;
};

// libpulse calls this once for each item with eol 0, then a last time without an item: eol is
// positive at the end of the list and negative on an error. Two devices make three calls, and only
// the third signals.
template<class Info>
void collectInfo(pa_context*, const Info* i, int eol, void* userdata)
{
    auto* l = static_cast<InfoList*>(userdata);
    if (eol < 0)
        l->failed = true;
    else if (!eol && i)
        l->items.push_back(toDeviceInfo(i));
    if (eol)
        l->conn->signal();
}

class PulseAudioSystem final : public AudioSystem {
public:
    PulseAudioSystem()
        : m_conn(std::make_shared<Connection>())
    {
    }

    core::Result<EndpointList> listEndpoints(Direction d) override
    {
        LoopLock lk(m_conn->loop());
        pa_context* ctx = TRY(m_conn->context());
        EndpointList out;
        // A query of its own. If it fails the id stays empty and the devices are still listed.
        out.defaultId = defaultName(ctx, d);
        InfoList l { m_conn.get() };
        pa_operation* op = d == Direction::Capture
            ? pa_context_get_source_info_list(ctx, collectInfo<pa_source_info>, &l)
            : pa_context_get_sink_info_list(ctx, collectInfo<pa_sink_info>, &l);
        const char* opName = d == Direction::Capture ? "pa_context_get_source_info_list" : "pa_context_get_sink_info_list";
        // The query can fail in two ways: the operation itself, or a negative eol in the callback.
        // Without the second test a list cut short would pass for a complete one.
        if (!m_conn->waitOperation(op) || l.failed)
            return std::unexpected(m_conn->error(opName));
        for (auto& i : l.items) {
            if (i.unplugged)
                continue;
            out.endpoints.push_back({ i.name, i.description });
        }
        return out;
    }

    core::Result<std::unique_ptr<CaptureStream>> openCapture(const std::string& id) override
    {
        return openOn<CaptureStream, PulseCapture>(Direction::Capture, id);
    }

    core::Result<std::unique_ptr<RenderStream>> openRender(const std::string& id) override
    {
        return openOn<RenderStream, PulseRender>(Direction::Render, id);
    }

    core::Result<std::vector<PlaybackStreamInfo>> listPlaybackStreams() override
    {
        struct Acc {
            Connection* conn;
            std::vector<PlaybackStreamInfo> items;
            bool failed = false;
        } acc { m_conn.get() };
        LoopLock lk(m_conn->loop());
        pa_context* ctx = TRY(m_conn->context());
        // It captures nothing, since libpulse takes a plain function pointer; the state comes in
        // through userdata.
        auto cb = [](pa_context*, const pa_sink_input_info* i, int eol, void* userdata) {
            auto* a = static_cast<Acc*>(userdata);
            if (eol < 0)
                a->failed = true;
            else if (!eol && i) {
                PlaybackStreamInfo p;
                p.index = i->index;
                // Clients need not set these properties, and an absent one leaves the field at its
                // default. The pid arrives as text; atoi makes 0 of anything that is no number.
                if (const char* pid = pa_proplist_gets(i->proplist, PA_PROP_APPLICATION_PROCESS_ID))
                    p.pid = std::atoi(pid);
                if (const char* n = pa_proplist_gets(i->proplist, PA_PROP_APPLICATION_NAME))
                    p.appName = n;
                if (const char* r = pa_proplist_gets(i->proplist, PA_PROP_MEDIA_ROLE))
                    p.role = r;
                a->items.push_back(std::move(p));
            }
            if (eol)
                a->conn->signal();
        };
        if (!m_conn->waitOperation(pa_context_get_sink_input_info_list(ctx, cb, &acc)) || acc.failed)
            return std::unexpected(m_conn->error("pa_context_get_sink_input_info_list"));
        return acc.items;
    }

    bool supportsStreamCapture() override
    {
        LoopLock lk(m_conn->loop());
        // Without a connection the answer is simply no; this method has no way to report an error.
        auto ctx = m_conn->context();
        // Per-stream monitors arrived with protocol version 13.
        return ctx && pa_context_get_server_protocol_version(*ctx) >= 13;
    }

    core::Result<std::unique_ptr<CaptureStream>> openStreamCapture(
        const std::vector<std::uint32_t>& streams, StreamFormat format) override
    {
        // Here the caller chooses the format, unlike openOn, which takes rate and channels from
        // the device.
        auto s = std::make_unique<PulseStreamCapture>(m_conn, format);
        TRY(s->open(streams));
        return std::unique_ptr<CaptureStream>(std::move(s));
    }

    // The streams opened here were given this same connection, so closing it concerns them too.
    void close() override { m_conn->close(); }

private:
    // A stream on the device's own rate and channels, in a sample type our
    // converters read.
    template<class Base, class Stream>
    core::Result<std::unique_ptr<Base>> openOn(Direction d, const std::string& id)
    {
        // device() has released the loop lock by the time it returns, so the stream is opened
        // without this method holding it.
        DeviceInfo dev = TRY(device(d, id));
        pa_sample_spec spec = dev.spec;
        spec.format = preferredFormat(dev.spec.format);
        // Built from `spec` after its format was replaced, not from dev.spec: the stream must be
        // told the sample type it really asks the server for. A 48000 Hz stereo device keeps its
        // 48000 and 2; only the sample type may differ.
        StreamFormat fmt { fromPa(spec.format), static_cast<int>(spec.rate), spec.channels };
        auto s = std::make_unique<Stream>(m_conn, fmt);
        TRY(s->open(dev.name, spec, dev.map));
        return std::unique_ptr<Base>(std::move(s));
    }

    // The default source or sink name; empty when the server names none.
    std::string defaultName(pa_context* ctx, Direction d)
    {
        // Takes no lock of its own: the caller must hold the LoopLock under which it got `ctx`.
        struct Acc {
            Connection* conn;
            Direction d;
            std::string name;
        } acc { m_conn.get(), d };
        // Server info comes in a single call, with no end marker. A null info means failure and
        // leaves the name empty, but must signal all the same, or the waiting thread would not be
        // woken.
        auto cb = [](pa_context*, const pa_server_info* i, void* userdata) {
            auto* a = static_cast<Acc*>(userdata);
            if (i) {
                const char* n = a->d == Direction::Capture ? i->default_source_name : i->default_sink_name;
                a->name = n ? n : "";
            }
            a->conn->signal();
        };
        if (!m_conn->waitOperation(pa_context_get_server_info(ctx, cb, &acc)))
            return {};
        return acc.name;
    }

    core::Result<DeviceInfo> device(Direction d, const std::string& id)
    {
        LoopLock lk(m_conn->loop());
        pa_context* ctx = TRY(m_conn->context());
        std::string name = id;
        // An empty id stands for the default device, resolved anew at each opening.
        if (name.empty()) {
            name = defaultName(ctx, d);
            if (name.empty())
                return std::unexpected(audioError(
                    "pa_context_get_server_info", d == Direction::Capture ? "no default source" : "no default sink"));
        }
        // A lookup by name reports through the same list callback: the one match, then the end
        // call.
        InfoList l { m_conn.get() };
        pa_operation* op = d == Direction::Capture
            ? pa_context_get_source_info_by_name(ctx, name.c_str(), collectInfo<pa_source_info>, &l)
            : pa_context_get_sink_info_by_name(ctx, name.c_str(), collectInfo<pa_sink_info>, &l);
        const char* opName = d == Direction::Capture ? "pa_context_get_source_info_by_name" : "pa_context_get_sink_info_by_name";
        // The test for an empty list also guards front() below.
        if (!m_conn->waitOperation(op) || l.failed || l.items.empty())
            return std::unexpected(m_conn->error(opName));
        return l.items.front();
    }

    std::shared_ptr<Connection> m_conn;
};

} // namespace

std::shared_ptr<AudioSystem> newPulseAudio() { return std::make_shared<PulseAudioSystem>(); }

} // namespace platform
