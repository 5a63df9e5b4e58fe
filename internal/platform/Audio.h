#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "internal/core/Result.h"

// The sound system as capture, application capture and playback see it. The
// real backend is PulseAudio (also served by PipeWire); tests use FakeAudio.
// Sample decoding, down-mixing and resampling are not done here: a stream
// reports the format it delivers and the audio package converts.
namespace platform {

// How the samples of a stream are stored. Everything is interleaved.
enum class SampleType {
    Unknown,
    UInt8,
    Int16LE,
    Int24LE, // packed, 3 bytes a sample
    Int32LE,
    Float32LE,
    Float64LE,
    Int16BE,
    Float32BE,
    ALaw,
    MuLaw,
};

const char* sampleTypeName(SampleType t);

// The format record of a stream: what the backend delivers or expects.
struct StreamFormat {
    SampleType type = SampleType::Unknown;
    int sampleRate = 0;
    int channels = 0;
};

struct Endpoint {
    std::string id;   // stable name used to open it
    std::string name; // human-readable description, may be empty
};

struct EndpointList {
    std::vector<Endpoint> endpoints;
    // The default endpoint's id; empty when there is none or it could not be read.
    std::string defaultId;
};

// One packet read from a capture stream. A silent packet carries `bytes`
// of undefined content that stand for silence of the same length.
struct CapturePacket {
    std::vector<std::uint8_t> bytes;
    bool silent = false;
};

class CaptureStream {
public:
    virtual ~CaptureStream() = default;
    virtual StreamFormat format() const = 0;
    virtual core::Result<> start() = 0;
    // The next waiting packet without waiting; nullopt when none is waiting.
    // An error means the stream broke (device removed, server gone).
    virtual core::Result<std::optional<CapturePacket>> nextPacket() = 0;
    virtual void stop() = 0;
};

class RenderStream {
public:
    virtual ~RenderStream() = default;
    virtual StreamFormat format() const = 0;
    // Frames the endpoint buffer holds in total.
    virtual int bufferFrames() const = 0;
    // Frames written and not yet played.
    virtual core::Result<int> queuedFrames() = 0;
    // Queues whole frames; the caller never writes more than
    // bufferFrames() - queuedFrames() frames at once.
    virtual core::Result<> write(std::span<const std::uint8_t> frames) = 0;
    virtual core::Result<> start() = 0;
    // All data is written: play what is queued even when it is shorter than
    // the backend's start threshold.
    virtual void endOfData() = 0;
    // Stops at once; queued sound is dropped.
    virtual void stop() = 0;
};

// A stream some application plays (a PulseAudio sink input).
struct PlaybackStreamInfo {
    std::uint32_t index = 0;
    int pid = 0;          // 0 when the application did not say
    std::string appName;  // application.name
    std::string role;     // media.role ("event" for system sounds)
};

class AudioSystem {
public:
    virtual ~AudioSystem() = default;

    enum class Direction { Capture, Render };
    virtual core::Result<EndpointList> listEndpoints(Direction d) = 0;

    // Opens a capture endpoint on its own format; "" is the default one.
    virtual core::Result<std::unique_ptr<CaptureStream>> openCapture(const std::string& id) = 0;
    // Opens a render endpoint on its own format; "" is the default one.
    virtual core::Result<std::unique_ptr<RenderStream>> openRender(const std::string& id) = 0;

    // The streams applications are playing now.
    virtual core::Result<std::vector<PlaybackStreamInfo>> listPlaybackStreams() = 0;
    // Whether the sound of single playback streams can be captured.
    virtual bool supportsStreamCapture() = 0;
    // Captures exactly the sound of the given playback streams, mixed, in
    // `format` (the backend converts). A stream that ends later is dropped
    // from the mix; with no streams the capture delivers nothing.
    virtual core::Result<std::unique_ptr<CaptureStream>> openStreamCapture(
        const std::vector<std::uint32_t>& streams, StreamFormat format) = 0;

    // The program is ending: every call waiting for the sound server (a
    // listing, an opening, a stream's start or stop) returns at once with an
    // error, and so does every later call, so that no task outlives the quit
    // waiting for a server that does not answer. Streams may still be
    // destroyed. Any thread; for good.
    virtual void close() = 0;
};

// A stream or an operation did not answer in time.
inline const core::Error ErrAudioTimeout { "sound system did not answer in time" };
// A call after (or waiting at) the sound system's close.
inline const core::Error ErrAudioClosed { "sound system closed" };

// A PulseAudio backend, connected on first use. The application context
// makes the program's one and passes it down (a test makes its own against
// its private server); capture tasks hold it while they end.
std::shared_ptr<AudioSystem> newPulseAudio();

// "<op> failed: <reason>", the uniform text of a failed sound-system call.
core::Error audioError(std::string_view op, std::string_view reason);

} // namespace platform
