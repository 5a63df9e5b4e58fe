/*
 * Moves captured chunks from the recorder's queue to the selected engine, on a task of its own.
 * Each chunk is popped, measured by the bystander filter, passed through the speech gate and fed
 * to the sink of the current target. The task reaches the control only through a weak source, so a
 * control that has gone looks like stopped recognition and its chunks are discarded.
 */
#include "internal/ui/recognition/AudioChunkFeed.h"

#include "internal/core/Required.h"
#include "internal/ui/recognition/RecognitionTaskNames.h"

namespace ui {

namespace {

// Held by the feed's task, which may outlive the control: it reads the
// control only while it is there.
class ControlFeedSource final : public ASRFeedSource {
public:
    explicit ControlFeedSource(std::weak_ptr<ASRControl> control)
        : m_control(std::move(control))
    {
    }
    bool running() const override
    {
        auto c = m_control.lock();
        return c && c->asrRunning();
    }
    std::shared_ptr<const ASRFeedTarget> target() const override
    {
        auto c = m_control.lock();
        return c ? c->feedTarget() : nullptr;
    }

private:
    std::weak_ptr<ASRControl> m_control;
};

} // namespace

AudioChunkFeedParts audioChunkFeedPartsFor(const std::shared_ptr<ASRControl>& control,
    std::shared_ptr<BystanderFilter> bystanders, std::shared_ptr<audio::SpeechGate> gate, core::Clock& clock)
{
    AudioChunkFeedParts deps;
    deps.source = std::make_shared<ControlFeedSource>(control);
    deps.bystanders = std::move(bystanders);
    deps.gate = std::move(gate);
    deps.clock = &clock;
    return deps;
}

void feedAudioChunks(core::BoundedQueue<audio::PCMChunk>& chunks, const AudioChunkFeedParts& deps, std::stop_token stop)
{
    core::Clock& clock = core::required(deps.clock, "the chunk feed: a clock");
    while (auto chunk = chunks.pop(stop)) {
        // Skips the chunk but keeps popping, so the queue is still emptied while recognition is
        // stopped.
        if (!deps.source || !deps.source->running())
            continue;
        // Comes before the gate, so the filter's levels also cover audio that the gate holds back.
        // The current time serves as the end of the chunk.
        if (deps.bystanders)
            deps.bystanders->AddAudio(chunk->audio(), chunk->SampleRate, clock.now());
        // The gate may answer one chunk with none or several; without a gate the chunk passes as
        // it is.
        std::vector<audio::PCMChunk> pass = deps.gate ? deps.gate->Filter(*chunk) : std::vector { *chunk };
        if (pass.empty())
            continue;
        // Taken once for the whole batch, so the pieces of one gate answer go to the same engine
        // even if the selection changes meanwhile.
        const auto target = deps.source->target();
        if (!target || !target->sink)
            continue;
        for (const auto& c : pass)
            target->sink->Feed(c.audio());
    }
}

core::Task startAudioChunkFeed(audio::Recorder& recorder, AudioChunkFeedParts deps)
{
    // The subscription ends with the task's body: no chunk is queued for a
    // feed that stopped.
    auto sub = std::make_shared<audio::QueueSubscription<audio::PCMChunk>>(recorder.SubscribeChunks(audioChunkFeedCapacity));
    return core::goNamed(std::string(taskAudioChunkFeed), [sub, deps = std::move(deps)](std::stop_token stop) {
        feedAudioChunks(*sub->queue, deps, stop);
        // Reached when the queue closes or a stop is requested, since either ends the loop in
        // feedAudioChunks.
        sub->unsubscribe();
    });
}

} // namespace ui
