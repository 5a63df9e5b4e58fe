/*
 * Runs one capture task: it opens the session's device or application source, reads packets,
 * converts them to 16 kHz mono PCM and publishes chunks of equal size through the recorder.
 * captureLoop owns the opening, the first ready result and the wait between attempts. readLoop
 * owns a started stream and hands back a ReadEnd that tells captureLoop whether to leave, reopen
 * at once or wait first. Both loops poll the CaptureSession for stop and switch requests, and both
 * write level and last error to the recorder's State.
 */
#include <cstring>

#include "internal/audio/AppSources.h"
#include "internal/audio/Capture.h"
#include "internal/audio/ClipDetector.h"
#include "internal/audio/Recorder.h"
#include "internal/audio/TestAudio.h"
#include "internal/core/Strings.h"

namespace audio {

using namespace std::chrono_literals;

namespace {

// Accompanies ReadEnd::Reopen after a switch. captureLoop shows the read error only for
// ReadEnd::Failed, so this one does not reach the state.
inline const core::Error errDeviceSwitched { "capture device switched" };

constexpr auto kRetryWait = 800ms;
constexpr auto kPollWait = 10ms;
constexpr auto kSilenceGap = 200ms;
constexpr auto kAppCheckEvery = 2s;

// Stopped: the end of stream is already published and the task ends. Reopen: captureLoop opens
// again without waiting. Failed: the error is shown and kRetryWait passes first.
enum class ReadEnd { Stopped, Reopen, Failed };

// Per opening: the converted audio not yet cut into a chunk, and what the
// chunk cutter needs.
struct Opening {
    Recorder& rec;
    CaptureSession& session;
    std::string deviceID;
    // Holds less than one chunk after cut(). What remains when readLoop returns goes away with the
    // Opening, so audio of two openings is not mixed in one chunk.
    Bytes pending;
    bool firstChunk = true;

    void append(const Bytes& pcm) { pending.insert(pending.end(), pcm.begin(), pcm.end()); }

    // Publishes as many whole chunks as `pending` holds and keeps the rest. With 1600 samples per
    // chunk n is 3200 bytes, so 7000 pending bytes give two chunks and leave 600.
    // samplesPerChunk() has to be positive, since the loop would not end with n at 0.
    void cut()
    {
        const std::size_t n = 2 * static_cast<std::size_t>(rec.samplesPerChunk());
        std::size_t at = 0;
        while (pending.size() - at >= n) {
            PCMChunk c;
            // The chunk gets its own copy of the bytes, because subscribers may still hold it when
            // `pending` is erased below.
            c.Audio = std::make_shared<const Bytes>(pending.begin() + static_cast<std::ptrdiff_t>(at),
                pending.begin() + static_cast<std::ptrdiff_t>(at + n));
            c.SampleRate = kChunkSampleRate;
            c.Status = firstChunk ? 0 : 1;
            firstChunk = false;
            c.DeviceID = deviceID;
            c.ReceivedAt = std::chrono::system_clock::now();
            rec.publishChunk(c);
            at += n;
        }
        // Erased once after the loop, so the remaining bytes move only once however many chunks
        // were cut.
        pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(at));
    }
};

// Reads one open source until a stop, a switch, or a failure. `failure`
// receives the error of a failed read.
ReadEnd readLoop(Recorder& rec, CaptureSession& session, OpenSource& src, const std::string& deviceID,
    const std::string& exe, core::Error& failure)
{
    State& state = rec.state();
    core::Clock& clock = rec.clock();
    Opening op { rec, session, deviceID };
    ClipDetector clip;
    core::TimePoint lastPacket = clock.now();
    core::TimePoint lastCheck = lastPacket;
    bool delivered = false, silenceTold = false;

    // Every return goes through here: the warning is taken back and the stream stopped and
    // released before captureLoop can open the next one.
    auto finish = [&](ReadEnd end) {
        state.UpdateClipping(false);
        src.stream->stop();
        src.stream.reset();
        return end;
    };

    for (;;) {
        // Looked at before the stop. With both pending, Reopen leads back to the top of
        // captureLoop, whose own stop check still publishes the end of stream.
        if (session.takeSwitch()) {
            failure = errDeviceSwitched;
            return finish(ReadEnd::Reopen);
        }
        if (session.stopRequested()) {
            rec.publishEndOfStream();
            state.UpdateLevel(0);
            return finish(ReadEnd::Stopped);
        }
        auto packet = src.stream->nextPacket();
        if (!packet) {
            failure = packet.error();
            return finish(ReadEnd::Failed);
        }
        // Two levels: the outer result carries a read error, the inner one is empty when no packet
        // is waiting.
        if (*packet) {
            Bytes raw = (*packet)->silent ? Bytes((*packet)->bytes.size(), 0) : std::move((*packet)->bytes);
            lastPacket = clock.now();
            delivered = true;
            silenceTold = false;
            // Clipping is judged on the raw channels, since the down-mix would hide it: 1.0 on the
            // left and 0.0 on the right average to 0.5.
            if (!src.app)
                state.UpdateClipping(clip.observe(raw, src.format, lastPacket));
            Bytes pcm = convertToMonoPCM16(raw, src.format);
            state.ClearLastError();
            state.UpdateLevel(pcm16Level(pcm));
            op.append(pcm);
            op.cut();
            // Goes on to the next packet without sleeping, so a backlog is drained before the poll
            // wait.
            continue;
        }
        // Said once per gap: silenceTold blocks a repeat until a packet arrives, which also clears
        // the message. A device that has not delivered yet is not reported here.
        if (!src.app && delivered && !silenceTold && clock.now() - lastPacket >= noSoundAfter) {
            // A device that delivered goes on delivering, silence included:
            // nothing at all is a server or a device that stalls, said while
            // it lasts.
            silenceTold = true;
            state.UpdateLastError(ErrNoSoundArrives);
        }
        if (src.app) {
            // An application that is silent delivers nothing; keep chunks
            // flowing at the real-time rate with silence.
            const auto now = clock.now();
            const auto gap = now - lastPacket;
            if (gap >= kSilenceGap) {
                // The gap since the last packet or last fill becomes zero samples: 250 ms gives
                // 0.25 * 16000 = 4000 samples, 8000 bytes. lastPacket then moves to now, or the
                // same time would be filled again on the next pass.
                auto samples = static_cast<std::size_t>(std::chrono::duration<double>(gap).count() * 16000);
                op.append(Bytes(samples * 2, 0));
                lastPacket = now;
                state.UpdateLevel(0);
                op.cut();
            }
            if (now - lastCheck >= kAppCheckEvery) {
                lastCheck = now;
                // A changed process is worth an immediate reopening, which looks the application
                // up again; other errors take the slower path with a message and a wait.
                if (auto r = appCaptureCheck(rec.audioSystem(), rec.processes(), exe, src.pid, src.streams); !r) {
                    failure = r.error();
                    return finish(r.error().is(ErrAppProcessChanged) ? ReadEnd::Reopen : ReadEnd::Failed);
                }
            }
        }
        session.sleep(clock, kPollWait);
    }
}

} // namespace

std::vector<std::pair<std::string, std::string>> idsAndNames(const platform::EndpointList& list)
{
    std::vector<std::pair<std::string, std::string>> out;
    for (auto& e : list.endpoints)
        out.emplace_back(e.id, e.name);
    return out;
}

core::Result<CaptureDeviceList> enumerateCaptureDevices(platform::AudioSystem& audio)
{
    auto list = TRY(audio.listEndpoints(platform::AudioSystem::Direction::Capture));
    CaptureDeviceList out;
    out.defaultId = list.defaultId;
    out.devices = endpointDevices(idsAndNames(list), list.defaultId, "audioinput", "默认麦克风 - ");
    // These describe the converted audio that is published, not the endpoint's own format.
    for (auto& d : out.devices) {
        d.ChannelCount = 1;
        d.SampleRate = 16000;
    }
    return out;
}

core::Result<OpenSource> openCaptureClient(platform::AudioSystem& audio, const std::string& id)
{
    OpenSource src;
    src.stream = TRY(audio.openCapture(id));
    // A format our converters cannot read is refused here rather than
    // captured as silence.
    src.format = TRY(decodeWaveFormat(src.stream->format()));
    return src;
}

// Holds both objects by shared pointer, so they stay alive until the task has ended. A failure
// before the first successful start ends the task; once a stream has run, failures are retried
// until a stop.
void captureLoop(std::shared_ptr<Recorder> recPtr, std::shared_ptr<CaptureSession> sessionPtr)
{
    Recorder& rec = *recPtr;
    CaptureSession& session = *sessionPtr;
    State& state = rec.state();
    // Its destructor runs on every return. markDone() comes last, so whoever waits for the end
    // finds the running flag already cleared.
    struct Exit {
        State& state;
        CaptureSession& session;
        ~Exit()
        {
            state.UpdateClipping(false);
            state.UpdateCaptureRunning(false);
            session.markDone();
        }
    } onExit { state, session };

    state.UpdateLevel(0);
    if (std::string path = rec.testAudioPath(); !path.empty()) {
        runTestAudioFile(rec, session, path);
        return;
    }

    // Turns true when the first readLoop returns. Until then an opening error goes to offerReady
    // and ends the task.
    bool started = false;
    for (;;) {
        if (session.stopRequested()) {
            rec.publishEndOfStream();
            state.UpdateLevel(0);
            return;
        }
        // Read anew on each pass, so an id set in the meantime is used by the next opening.
        const std::string id = session.deviceID();
        auto [exe, isApp] = appExeFromDeviceID(id);
        auto src = isApp ? openAppCaptureClient(rec.audioSystem(), rec.processes(), exe)
                         : openCaptureClient(rec.audioSystem(), id);
        core::Error failure;
        if (src) {
            // A stream that opens but does not start counts as a failed opening and is released
            // before the wait.
            if (auto r = src->stream->start(); !r) {
                src->stream.reset();
                failure = r.error();
            }
        } else {
            failure = src.error();
        }

        bool retry = false;
        if (!failure.ok()) {
            state.UpdateLastError(failure);
            if (!started) {
                session.offerReady(failure);
                return;
            }
            retry = true;
        } else {
            if (!started)
                session.offerReady(core::Error());
            state.UpdateLastError("");
            core::Error readFailure;
            ReadEnd end = readLoop(rec, session, *src, id, exe, readFailure);
            started = true;
            if (end == ReadEnd::Stopped)
                return;
            state.UpdateLevel(0);
            if (end == ReadEnd::Failed) {
                state.UpdateLastError(readFailure);
                retry = true;
            }
        }
        if (!retry)
            continue;
        switch (session.sleep(rec.clock(), kRetryWait)) {
        case CaptureSession::Wake::Stop:
            rec.publishEndOfStream();
            state.UpdateLevel(0);
            return;
        case CaptureSession::Wake::Switch:
            // Uses up the token, as the next pass reads the new id anyway. Left pending, it would
            // make readLoop reopen the source right after opening it.
            session.takeSwitch();
            break;
        case CaptureSession::Wake::Timeout:
            break;
        }
    }
}

} // namespace audio
