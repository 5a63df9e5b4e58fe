#pragma once

#include <memory>
#include <stop_token>

#include "internal/audio/PCMChunk.h"
#include "internal/audio/Recorder.h"
#include "internal/audio/SpeechGate.h"
#include "internal/core/BoundedQueue.h"
#include "internal/core/Clock.h"
#include "internal/core/Task.h"
#include "internal/ui/recognition/ASRControl.h"
#include "internal/ui/recognition/BystanderFilter.h"

// The one background task that moves captured audio to recognition: every
// chunk goes to the bystander filter, then through the speech gate, then to
// the engine of the selected engine id. While recognition is stopped chunks
// are read and dropped, so the recorder never waits for this subscriber.
namespace ui {

inline constexpr int audioChunkFeedCapacity = 256;

// Where the feed sends a chunk. Both are read for every chunk, from the
// feed's thread: the running flag and the engine snapshot are published
// atomically by ASRControl.
class ASRFeedSource {
public:
    virtual ~ASRFeedSource() = default;
    virtual bool running() const = 0;
    // None: the chunk is dropped.
    virtual std::shared_ptr<const ASRFeedTarget> target() const = 0;
};

struct AudioChunkFeedParts {
    // Absent: every chunk is dropped.
    std::shared_ptr<const ASRFeedSource> source;
    std::shared_ptr<BystanderFilter> bystanders;
    // Used by this task alone, apart from Reset at every recognition start.
    std::shared_ptr<audio::SpeechGate> gate;
    core::Clock* clock = nullptr;
};

// The deps of an ASRControl: its running flag and its feed target.
AudioChunkFeedParts audioChunkFeedPartsFor(const std::shared_ptr<ASRControl>& control,
    std::shared_ptr<BystanderFilter> bystanders, std::shared_ptr<audio::SpeechGate> gate, core::Clock& clock);

// Reads `chunks` until it is closed (or `stop` is requested).
void feedAudioChunks(core::BoundedQueue<audio::PCMChunk>& chunks, const AudioChunkFeedParts& deps,
    std::stop_token stop = {});

// Subscribes to the recorder's chunks (room for 256) and starts the task
// "audio_chunk_feed" on them; it ends when the recorder closes the
// subscription or the handle is destroyed.
core::Task startAudioChunkFeed(audio::Recorder& recorder, AudioChunkFeedParts deps);

} // namespace ui
