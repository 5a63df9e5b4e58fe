#include "internal/ui/recognition/AudioChunkFeed.h"

#include "internal/core/Required.h"
#include "internal/ui/recognition/RecognitionTaskNames.h"

namespace ui {

AudioChunkFeedDeps audioChunkFeedDepsFor(const std::shared_ptr<ASRControl>& control,
    std::shared_ptr<BystanderFilter> bystanders, std::shared_ptr<audio::SpeechGate> gate, core::Clock& clock)
{
    std::weak_ptr<ASRControl> weak = control;
    AudioChunkFeedDeps deps;
    deps.running = [weak] {
        auto c = weak.lock();
        return c && c->asrRunning();
    };
    deps.target = [weak]() -> std::shared_ptr<const ASRFeedTarget> {
        auto c = weak.lock();
        return c ? c->feedTarget() : nullptr;
    };
    deps.bystanders = std::move(bystanders);
    deps.gate = std::move(gate);
    deps.clock = &clock;
    return deps;
}

void feedAudioChunks(core::BoundedQueue<audio::PCMChunk>& chunks, const AudioChunkFeedDeps& deps, std::stop_token stop)
{
    core::Clock& clock = core::required(deps.clock, "the chunk feed: a clock");
    while (auto chunk = chunks.pop(stop)) {
        if (!deps.running || !deps.running())
            continue;
        if (deps.bystanders)
            deps.bystanders->AddAudio(chunk->audio(), chunk->SampleRate, clock.now());
        std::vector<audio::PCMChunk> pass = deps.gate ? deps.gate->Filter(*chunk) : std::vector { *chunk };
        if (pass.empty())
            continue;
        const auto target = deps.target ? deps.target() : nullptr;
        if (!target || !target->sink)
            continue;
        for (const auto& c : pass)
            target->sink->Feed(c.audio());
    }
}

core::Task startAudioChunkFeed(audio::Recorder& recorder, AudioChunkFeedDeps deps)
{
    auto sub = recorder.SubscribeChunks(audioChunkFeedCapacity);
    return core::goNamed(std::string(taskAudioChunkFeed), [sub, deps = std::move(deps)](std::stop_token stop) {
        feedAudioChunks(*sub.queue, deps, stop);
        if (sub.unsubscribe)
            sub.unsubscribe();
    });
}

} // namespace ui
