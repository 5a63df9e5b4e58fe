/*
 * Runs one capture session at a time on a background task and hands the audio to subscriber
 * queues. A start refreshes the device list, settles the chosen device, registers a session,
 * launches the capture loop and waits for its first verdict; a stop unregisters the session and
 * then waits for it to finish. The registered session is how other calls reach the running loop,
 * and its absence is what lets a new one start. What the operator sees goes to the shared state
 * object, called with no lock of this class held.
 */
#include "internal/audio/Recorder.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "internal/audio/AppSources.h"
#include "internal/audio/Capture.h"
#include "internal/audio/TestAudio.h"
#include "internal/core/Task.h"

namespace audio {

Recorder::Recorder(std::shared_ptr<State> state, RecorderOptions opts)
    : m_state(std::move(state))
    , m_audio(std::move(opts.audio))
    , m_processes(std::move(opts.processes))
    , m_clock(opts.clock)
    , m_testAudioPath(opts.testAudioPath ? std::move(opts.testAudioPath) : std::function<std::string()>([] { return std::string(); }))
    , m_deadline(core::currentQuitDeadline())
{
    // A recorder without them would fail on its first device call, far from
    // the wiring that forgot them.
    if (!m_audio || !m_processes || !m_clock)
        throw std::invalid_argument("audio::Recorder needs a sound system, the processes and a clock");
}

std::shared_ptr<Recorder> NewRecorder(std::shared_ptr<State> state, RecorderOptions opts)
{
    // Shared ownership is required: the capture task takes shared_from_this, which throws on a
    // recorder held any other way.
    return std::make_shared<Recorder>(std::move(state), std::move(opts));
}

QueueSubscription<PCMChunk> Recorder::SubscribeChunks(int capacity)
{
    // Clamped before the cast, since a negative capacity would become a huge unsigned one; 0 and
    // -5 both give a queue of one chunk.
    auto q = std::make_shared<core::BoundedQueue<PCMChunk>>(static_cast<std::size_t>(std::max(1, capacity)));
    {
        std::lock_guard lk(m_mu);
        m_chunkSubs.push_back(q);
    }
    // Both references are weak, so a subscription that is kept for long extends the life of
    // neither the recorder nor the queue.
    std::weak_ptr<Recorder> self = weak_from_this();
    std::weak_ptr<core::BoundedQueue<PCMChunk>> weak = q;
    return { q, core::Subscription([self, weak] {
                auto r = self.lock();
                auto q = weak.lock();
                if (!r || !q)
                    return;
                bool registered = false;
                {
                    std::lock_guard lk(r->m_mu);
                    auto it = std::find(r->m_chunkSubs.begin(), r->m_chunkSubs.end(), q);
                    if (it != r->m_chunkSubs.end()) {
                        r->m_chunkSubs.erase(it);
                        registered = true;
                    }
                }
                // Closed only by the call that found and removed the entry, and after the lock is
                // released, so that no queue code runs under the recorder lock.
                if (registered)
                    q->close();
            }) };
}

void Recorder::SetChunkDurationMS(int ms)
{
    std::lock_guard lk(m_mu);
    m_chunkDurationMS = std::max(20, ms);
}

int Recorder::ChunkDurationMS() const
{
    std::lock_guard lk(m_mu);
    return std::max(20, m_chunkDurationMS);
}

int Recorder::samplesPerChunk() const
{
    // The default 500 ms gives 500 * 16000 / 1000 = 8000 samples; the shortest duration, 20 ms,
    // gives 320, which is also the floor below.
    long n = std::lround(ChunkDurationMS() * 16000.0 / 1000.0);
    return static_cast<int>(std::max(320L, n));
}

void Recorder::SetSelectedDevice(std::string id)
{
    {
        std::lock_guard lk(m_mu);
        m_selectedDevice = id;
    }
    m_state->UpdateSelectedDevice(std::move(id));
}

std::string Recorder::SelectedDevice() const
{
    std::lock_guard lk(m_mu);
    return m_selectedDevice;
}

std::shared_ptr<CaptureSession> Recorder::runningSession() const
{
    std::lock_guard lk(m_registryMu);
    return m_session;
}

bool Recorder::SwitchDevice(std::string id)
{
    SetSelectedDevice(id);
    // The choice is stored even when the answer is false: with no session running, the next start
    // picks it up.
    if (id.empty())
        return false;
    auto s = runningSession();
    if (!s)
        return false;
    if (s->deviceID() == id)
        return true;
    // The id is in place before the switch is offered, so whoever takes the offer reads the new
    // device and not the old one.
    s->setDeviceID(std::move(id));
    s->offerSwitch();
    return true;
}

std::string Recorder::CaptureDeviceID() const
{
    auto s = runningSession();
    return s ? s->deviceID() : std::string();
}

void Recorder::publishChunk(const PCMChunk& chunk)
{
    std::vector<std::shared_ptr<core::BoundedQueue<PCMChunk>>> subs;
    {
        std::lock_guard lk(m_mu);
        // Copied so that the offers run without the lock, and subscribers may come and go
        // meanwhile.
        subs = m_chunkSubs;
    }
    // A full queue loses its oldest chunk; a closed one refuses. Either way
    // the capture task goes on at once.
    for (auto& q : subs)
        q->offer(chunk);
}

void Recorder::publishEndOfStream()
{
    PCMChunk c;
    // An empty buffer rather than a null pointer, so a reader may look at the audio of this last
    // chunk as it does with others.
    c.Audio = std::make_shared<const Bytes>();
    c.SampleRate = kChunkSampleRate;
    c.Status = 2;
    c.DeviceID = SelectedDevice();
    c.ReceivedAt = std::chrono::system_clock::now();
    publishChunk(c);
}

core::Result<> Recorder::RefreshDevices()
{
    auto caps = enumerateCaptureDevices(*m_audio);
    const std::string chosen = SelectedDevice();
    // Said at once: a server that does not answer would keep the
    // applications' listing waiting as long again.
    if (!caps && !IsAppDeviceID(chosen)) {
        m_state->UpdateLastError(caps.error());
        return std::unexpected(caps.error());
    }
    // Reached after a failed capture listing only when an application is chosen; the list then
    // starts with no capture devices and the default id is empty.
    auto apps = enumerateAppDevices(*m_audio, *m_processes, m_appNames);
    std::vector<Device> list = caps ? std::move(caps->devices) : std::vector<Device> {};
    const std::string defaultId = caps ? caps->defaultId : std::string();
    list.insert(list.end(), apps.begin(), apps.end());

    std::string selected;
    {
        // The selection is read again under the lock, because it may have changed during the slow
        // listing. An empty or vanished one falls back to the default, while an application that
        // is not listed keeps its place through a placeholder.
        std::lock_guard lk(m_mu);
        if (m_selectedDevice.empty()) {
            m_selectedDevice = defaultId;
        } else if (std::none_of(list.begin(), list.end(), [&](const Device& d) { return d.DeviceID == m_selectedDevice; })) {
            if (IsAppDeviceID(m_selectedDevice))
                list.push_back(placeholderAppDevice(m_selectedDevice));
            else
                m_selectedDevice = defaultId;
        }
        selected = m_selectedDevice;
    }
    m_state->UpdateDevices(std::move(list));
    if (!selected.empty())
        m_state->UpdateSelectedDevice(selected);
    // During a capture the last error may be the session's own, so a successful listing clears it
    // only when nothing runs.
    if (!runningSession())
        m_state->UpdateLastError("");
    return {};
}

core::Result<> Recorder::Start()
{
    if (runningSession())
        return {};
    m_state->UpdateLastError("");
    TRY(RefreshDevices());
    return startCapture();
}

core::Result<> Recorder::startCapture()
{
    // Read before taking the recorder lock: the state is never called under it.
    const std::vector<Device> devices = m_state->Snapshot().Devices;
    std::shared_ptr<CaptureSession> session;
    {
        std::lock_guard lk(m_mu);
        // Checked again because two starts may both have passed the first check. The recorder lock
        // stays held until the session is registered, so only one of them creates it; the other
        // returns success without waiting for the device to open.
        if (runningSession())
            return {};
        std::string device = m_selectedDevice;
        if (device.empty() && !devices.empty()) {
            // With nothing selected the first listed device is taken and remembered, so later
            // calls see the same choice.
            device = devices.front().DeviceID;
            m_selectedDevice = device;
        }
        if (!device.empty()) {
            session = std::make_shared<CaptureSession>(device);
            std::lock_guard reg(m_registryMu);
            m_session = session;
        }
    }
    if (!session) {
        m_state->UpdateLastError(ErrNoCaptureDevice);
        return std::unexpected(ErrNoCaptureDevice);
    }

    m_captureTasks.start("audio_capture", [self = shared_from_this(), session](std::stop_token) { captureLoop(self, session); });

    // No value means the session ended before any verdict; otherwise the value is the outcome of
    // the first opening, where ok means it succeeded.
    auto ready = session->waitReadyOrDone();
    if (!ready || !ready->ok()) {
        {
            std::lock_guard reg(m_registryMu);
            // A stop followed by another start may have registered a newer session meanwhile,
            // which must not be removed here.
            if (m_session == session)
                m_session.reset();
        }
        // Stop came first: the operator asked for it, so nothing is shown.
        if (!ready)
            return std::unexpected(ErrCaptureStoppedBeforeStart);
        m_state->UpdateCaptureRunning(false);
        m_state->UpdateLastError(*ready);
        return std::unexpected(*ready);
    }
    m_state->UpdateCaptureRunning(true);
    return {};
}

core::Result<> Recorder::Stop(const core::Context& ctx)
{
    std::shared_ptr<CaptureSession> session;
    {
        std::lock_guard lk(m_mu);
        std::lock_guard reg(m_registryMu);
        // Detached before the wait, so later calls no longer find this session; a second stop
        // during the wait has nothing to wait for.
        session = std::move(m_session);
        m_session.reset();
    }
    if (session) {
        session->requestStop();
        // Declared outside the inner condition so that the listing lasts for the whole wait. The
        // deadline is held weakly and may already be gone, in which case nothing is listed.
        core::QuitDeadline::Listing listed;
        if (auto deadline = m_deadline.lock())
            listed = deadline->listing("audio_capture");
        // Merges two reasons to wake, the session's end and the context's, into the one token the
        // sleep accepts. A callback registered after its token was stopped runs at once, so an end
        // just before this point is not missed.
        std::stop_source wake;
        std::stop_callback onDone(session->doneToken(), [&wake] { wake.request_stop(); });
        std::stop_callback onCancel(ctx.token(), [&wake] { wake.request_stop(); });
        while (!session->done()) {
            // Giving up here leaves the running flag and the level untouched, as the task has not
            // been seen to end.
            if (ctx.done())
                return std::unexpected(ctx.err());
            // Without a deadline the sleep is cut into hours; the wake token ends it early, and
            // the loop checks both conditions again after each sleep.
            auto until = ctx.deadline().value_or(ctx.clock().now() + std::chrono::hours(1));
            ctx.clock().sleepUntil(until, wake.get_token());
        }
    }
    m_state->UpdateCaptureRunning(false);
    m_state->UpdateLevel(0);
    return {};
}

} // namespace audio
