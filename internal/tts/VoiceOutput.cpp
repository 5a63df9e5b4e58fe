/*
 * Speaks texts through up to two slots: Speak passes a text to the worker of each active slot
 * whose language matches, and that worker synthesizes it and plays the audio. A worker runs two
 * tasks over one Shared state: synthesizeLoop takes texts from an unbounded queue, and Handoff
 * carries each finished audio to playLoop. Cancelling the shared context ends both tasks, and the
 * worker's destructor joins them. The manager stops workers under its mutex but joins them after
 * releasing it, so that other callers need not wait for a synthesis or a playback to wind down.
 */
#include "internal/tts/VoiceOutput.h"

#include <condition_variable>
#include <deque>

#include "internal/core/BoundedQueue.h"
#include "internal/core/Format.h"
#include "internal/core/Log.h"
#include "internal/core/Strings.h"
#include "internal/core/Task.h"
#include "internal/core/Trimmed.h"

namespace tts {

namespace {

// Implements both player interfaces, so that playLoop finds PlayerWithOptions on it and can pass
// the slot's volume on.
class PlayerAdapter final : public AudioPlayer, public PlayerWithOptions {
public:
    explicit PlayerAdapter(std::shared_ptr<audio::Player> p)
        : m_player(std::move(p))
    {
    }
    core::Result<> Play(const core::Context& ctx, const std::string& deviceID, std::span<const std::uint8_t> pcm,
        int sampleRate) override
    {
        return m_player->Play(ctx, deviceID, pcm, sampleRate);
    }
    core::Result<> PlayWithOptions(const core::Context& ctx, const std::string& deviceID,
        std::span<const std::uint8_t> pcm, int sampleRate, const audio::PlaybackOptions& opts) override
    {
        return m_player->PlayWithOptions(ctx, deviceID, pcm, sampleRate, opts);
    }

private:
    std::shared_ptr<audio::Player> m_player;
};

// A queue of one place whose put waits for room (or the end of the context).
class Handoff {
public:
    bool put(SynthesizedAudio a, std::stop_token stop)
    {
        std::unique_lock lk(m_mu);
        // The wait returns the predicate's value, so it can be true although a stop was requested.
        // The second test makes put fail in that case too, and its item is dropped.
        if (!m_cv.wait(lk, stop, [&] { return !m_item.has_value(); }) || stop.stop_requested())
            return false;
        m_item = std::move(a);
        m_cv.notify_all();
        return true;
    }
    std::optional<SynthesizedAudio> take(std::stop_token stop)
    {
        std::unique_lock lk(m_mu);
        // A stop wins over a waiting item: what a stopped worker made is never played.
        if (!m_cv.wait(lk, stop, [&] { return m_item.has_value(); }) || stop.stop_requested())
            return std::nullopt;
        auto a = std::move(m_item);
        // A moved-from optional still holds a value. Without the reset the place would look full
        // and the next put would wait until the stop.
        m_item.reset();
        m_cv.notify_all();
        return a;
    }

private:
    std::mutex m_mu;
    std::condition_variable_any m_cv;
    std::optional<SynthesizedAudio> m_item;
};

} // namespace

// A language of white space alone counts as empty, so SetSlot gives such a slot no worker.
bool VoiceOutputSlotConfig::active() const { return !core::trimSpace(Language).empty(); }

std::shared_ptr<AudioPlayer> playerFor(std::shared_ptr<audio::Player> player)
{
    return std::make_shared<PlayerAdapter>(std::move(player));
}

// What the worker's two tasks share; they hold it, so it outlives the worker.
struct VoiceOutputWorker::Shared {
    std::shared_ptr<TTSSynthesizer> synth;
    std::shared_ptr<AudioPlayer> player;
    std::string voice, deviceID;
    int sampleRate = 0;
    double volume = 1;
    core::Context ctx;
    // Guards queue alone. Voice, device, sample rate and volume are set before the tasks start and
    // only read afterwards, so they need no lock.
    std::mutex mu;
    std::deque<std::string> queue;
    // Holds at most one wake-up signal, not one per text. Three texts enqueued during a synthesis
    // leave one signal: the loop takes all three texts first, then uses up the signal, finds the
    // queue empty and waits again.
    core::BoundedQueue<bool> notify { 1 };
    Handoff playback;

    explicit Shared(core::Clock& clock)
        : ctx(core::Context::background(clock).withCancel())
    {
    }

    std::optional<std::string> dequeue()
    {
        std::lock_guard lk(mu);
        if (queue.empty())
            return std::nullopt;
        std::string t = std::move(queue.front());
        queue.pop_front();
        return t;
    }

    void synthesizeLoop()
    {
        while (!ctx.done()) {
            auto text = dequeue();
            if (!text) {
                if (!notify.pop(ctx.token()))
                    return;
                continue;
            }
            // The voice is fixed for the worker's life, so a blank one makes it drop every text
            // without a log line.
            if (core::trimmed(*text).empty() || core::trimmed(voice).empty())
                continue;
            core::logf("[voice-output] synthesize start: voice=%q text=%q", voice, *text);
            auto audio = synth->Synthesize(ctx, *text, voice);
            if (!audio) {
                // After a stop a failure is expected, because the context was cancelled under the
                // call. It goes unlogged, and the loop's own test then ends the task.
                if (ctx.done())
                    continue;
                core::logf("[voice-output] synthesize failed: %v", audio.error());
                continue;
            }
            if (audio->empty()) {
                core::logf("[voice-output] synthesize returned empty audio: voice=%q text=%q", voice, *text);
                continue;
            }
            core::logf("[voice-output] synthesize done: voice=%q bytes=%d", voice, audio->size());
            // Blocks while the place is full, which limits how far synthesis runs ahead of
            // playback. With A playing and B in the place, C is synthesized and then held here,
            // and D stays in the queue as text.
            if (!playback.put({ std::move(*text), std::move(*audio) }, ctx.token()))
                return;
        }
    }

    void playLoop()
    {
        // This cast goes across from one interface to the other and gives null for a player that
        // has only Play; the slot's volume is then not applied.
        auto* withOptions = dynamic_cast<PlayerWithOptions*>(player.get());
        while (auto a = playback.take(ctx.token())) {
            core::logf("[voice-output] playing on device=%q bytes=%d", deviceID, a->audio.size());
            core::Result<> r;
            if (withOptions) {
                audio::PlaybackOptions o;
                o.Volume = volume;
                r = withOptions->PlayWithOptions(ctx, deviceID, a->audio, sampleRate, o);
            } else {
                r = player->Play(ctx, deviceID, a->audio, sampleRate);
            }
            // A failed playback costs only that one audio: the loop goes on with the next. Errors
            // after a stop are not logged.
            if (!r && !ctx.done())
                core::logf("[voice-output] play failed: %v", r.error());
        }
    }
};

VoiceOutputWorker::VoiceOutputWorker(std::shared_ptr<TTSSynthesizer> synth, std::shared_ptr<AudioPlayer> player,
    std::string voice, std::string deviceID, int sampleRate, double volume, core::Clock& clock)
    : m_shared(std::make_shared<Shared>(clock))
{
    m_shared->synth = std::move(synth);
    m_shared->player = std::move(player);
    m_shared->voice = std::move(voice);
    m_shared->deviceID = std::move(deviceID);
    m_shared->sampleRate = sampleRate;
    m_shared->volume = volume;
    // Both tasks end soon after a stop (a synthesis in flight drops its
    // connection), so the worker waits for them: nothing it started may run
    // on once its owner, or the process, is gone.
    m_synthesize = core::goNamed("voice_output_synthesize", [s = m_shared] { s->synthesizeLoop(); });
    m_play = core::goNamed("voice_output_play", [s = m_shared] { s->playLoop(); });
}

// The stop has to come first: both loops block until a text, an audio or the end of the context
// arrives, so joining an idle worker without it would never return.
VoiceOutputWorker::~VoiceOutputWorker()
{
    stop();
    m_synthesize.join();
    m_play.join();
}

void VoiceOutputWorker::enqueue(std::string text)
{
    {
        std::lock_guard lk(m_shared->mu);
        m_shared->queue.push_back(std::move(text));
    }
    // Sent after the text is in the queue, so a loop woken by it finds the text. The other way
    // round, the loop could use up the signal, see an empty queue and sleep with the text left
    // waiting.
    m_shared->notify.tryPush(true); // a signal already waiting is enough
}

std::optional<std::string> VoiceOutputWorker::dequeue() { return m_shared->dequeue(); }

void VoiceOutputWorker::stop() { m_shared->ctx.cancel(); }

VoiceOutputManager::VoiceOutputManager(
    std::shared_ptr<TTSSynthesizer> engine, std::shared_ptr<AudioPlayer> player, Config cfg, core::Clock& clock)
    : m_engine(std::move(engine))
    , m_player(std::move(player))
    , m_clock(clock)
    , m_cfg(std::move(cfg))
{
}

// Both workers are told to stop before either is joined, so they wind down side by side. The joins
// happen when the local array is destroyed, with the lock already released.
VoiceOutputManager::~VoiceOutputManager()
{
    std::array<std::unique_ptr<VoiceOutputWorker>, 2> ending;
    {
        std::lock_guard lk(m_mu);
        ending.swap(m_workers);
    }
    for (auto& w : ending) {
        if (w)
            w->stop();
    }
}

std::unique_ptr<VoiceOutputManager> newVoiceOutputManager(
    std::shared_ptr<TTSSynthesizer> engine, std::shared_ptr<AudioPlayer> player, Config cfg, core::Clock& clock)
{
    return std::make_unique<VoiceOutputManager>(std::move(engine), std::move(player), std::move(cfg), clock);
}

// Always replaces the worker, even for an unchanged slot, and so drops its queued texts;
// followRegion and StopAll use this to restart a slot. An index other than 0 or 1 is ignored.
void VoiceOutputManager::SetSlot(int index, VoiceOutputSlotConfig slot)
{
    if (index != 0 && index != 1)
        return;
    // The replaced worker is waited for after the lock is let go.
    std::unique_ptr<VoiceOutputWorker> ending;
    // Taken after `ending` is declared: locals are destroyed in reverse order, so on each return
    // the lock is released first and the old worker joined next.
    std::lock_guard lk(m_mu);
    auto& worker = m_workers[static_cast<std::size_t>(index)];
    if (worker) {
        worker->stop();
        ending = std::move(worker);
    }
    m_slots[static_cast<std::size_t>(index)] = slot;
    if (!slot.active())
        return;
    // The voice is looked up once, here, which is why a region change has to build a new worker.
    std::string voice = core::trimmed(m_cfg.VoiceFor(slot.Language, slot.Gender));
    worker = std::make_unique<VoiceOutputWorker>(
        m_engine, m_player, std::move(voice), slot.DeviceID, m_cfg.SampleRate, slot.volumeOrDefault(), m_clock);
}

VoiceOutputSlotConfig VoiceOutputManager::Slot(int index) const
{
    if (index != 0 && index != 1)
        return {};
    std::lock_guard lk(m_mu);
    return m_slots[static_cast<std::size_t>(index)];
}

// The arguments are trimmed, then the language must equal the slot's exactly, case included. If
// both slots carry it, both workers get the text and each synthesizes it with its own voice.
void VoiceOutputManager::Speak(std::string_view languageIn, std::string_view textIn)
{
    const std::string language = core::trimmed(languageIn);
    const std::string text = core::trimmed(textIn);
    if (language.empty() || text.empty())
        return;
    std::lock_guard lk(m_mu);
    for (std::size_t i = 0; i < m_slots.size(); ++i) {
        if (m_slots[i].active() && m_slots[i].Language == language && m_workers[i])
            m_workers[i]->enqueue(text);
    }
}

// The workers share the engine, so no restart is needed. With an engine that is no RateSetter the
// call has no effect.
void VoiceOutputManager::SetRate(double rate)
{
    if (auto* r = dynamic_cast<RateSetter*>(m_engine.get()))
        r->SetRate(rate);
}

void VoiceOutputManager::UpdateCredentials(const std::string& baseURL, const std::string& apiKey,
    const std::string& model, const std::string& region, const std::string& workspaceID)
{
    if (auto* u = dynamic_cast<CredentialUpdater*>(m_engine.get()))
        u->UpdateCredentials(baseURL, apiKey, model, region, workspaceID);
    // Comes after the engine's update, so that workers restarted for a new region begin with the
    // new credentials.
    followRegion(region);
}

void VoiceOutputManager::ResetCredentials(const std::string& baseURL, const std::string& apiKey,
    const std::string& model, const std::string& region, const std::string& workspaceID)
{
    if (auto* u = dynamic_cast<CredentialUpdater*>(m_engine.get()))
        u->ResetCredentials(baseURL, apiKey, model, region, workspaceID);
    followRegion(region);
}

// Works on a copy of the slots because SetSlot locks the same non-recursive mutex. An empty region
// changes nothing, nor does one that differs only in case or outer white space: " Ab " counts as
// "ab".
void VoiceOutputManager::followRegion(const std::string& region)
{
    std::array<VoiceOutputSlotConfig, 2> slots;
    bool changed = false;
    {
        std::lock_guard lk(m_mu);
        const std::string r = core::trimmed(region);
        if (!r.empty() && core::toLower(r) != core::toLower(core::trimSpace(m_cfg.Region))) {
            m_cfg.Region = r;
            slots = m_slots;
            changed = true;
        }
    }
    if (!changed)
        return;
    // Voices are picked again for the new region; queued texts are dropped.
    for (int i = 0; i < 2; ++i) {
        if (slots[static_cast<std::size_t>(i)].active())
            SetSlot(i, slots[static_cast<std::size_t>(i)]);
    }
}

// Silences both slots but keeps them configured: each active one gets a fresh worker with an empty
// queue.
void VoiceOutputManager::StopAll()
{
    std::array<VoiceOutputSlotConfig, 2> slots;
    std::array<std::unique_ptr<VoiceOutputWorker>, 2> ending;
    {
        std::lock_guard lk(m_mu);
        for (auto& w : m_workers) {
            if (w)
                w->stop();
        }
        ending.swap(m_workers);
        slots = m_slots;
    }
    // Joins the old workers before SetSlot starts their successors, so a restarted slot does not
    // speak over its old worker.
    ending = {};
    for (int i = 0; i < 2; ++i) {
        if (slots[static_cast<std::size_t>(i)].active())
            SetSlot(i, slots[static_cast<std::size_t>(i)]);
    }
}

} // namespace tts
