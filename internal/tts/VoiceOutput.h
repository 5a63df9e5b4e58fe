#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "internal/audio/Player.h"
#include "internal/core/Clock.h"
#include "internal/core/Task.h"
#include "internal/core/Context.h"
#include "internal/tts/Config.h"
#include "internal/tts/Engine.h"

// Voice output: two slots, each speaking the finished translations of one
// target language with one voice on one output device.
namespace tts {

struct VoiceOutputSlotConfig {
    std::string Language; // target-language label; empty: slot off
    std::string Gender;   // "female" or "male"
    std::string DeviceID; // empty: the default output
    double Volume = 0;

    bool active() const;
    double volumeOrDefault() const { return Volume <= 0 ? 1 : Volume; }
    friend bool operator==(const VoiceOutputSlotConfig&, const VoiceOutputSlotConfig&) = default;
};

// What voice output needs of a player, and what it may offer.
class AudioPlayer {
public:
    virtual ~AudioPlayer() = default;
    virtual core::Result<> Play(const core::Context& ctx, const std::string& deviceID,
        std::span<const std::uint8_t> pcm, int sampleRate) = 0;
};
class PlayerWithOptions {
public:
    virtual ~PlayerWithOptions() = default;
    virtual core::Result<> PlayWithOptions(const core::Context& ctx, const std::string& deviceID,
        std::span<const std::uint8_t> pcm, int sampleRate, const audio::PlaybackOptions& opts) = 0;
};

// The audio player as voice output sees it.
std::shared_ptr<AudioPlayer> playerFor(std::shared_ptr<audio::Player> player);

struct SynthesizedAudio {
    std::string text;
    std::vector<std::uint8_t> audio;
};

// Synthesises the texts given to it and plays them, one after the other:
// the next text is synthesised while the previous one plays. Voice, device,
// sample rate and volume are fixed for its life.
class VoiceOutputWorker {
public:
    struct Shared;
    VoiceOutputWorker(std::shared_ptr<TTSSynthesizer> synth, std::shared_ptr<AudioPlayer> player, std::string voice,
        std::string deviceID, int sampleRate, double volume, core::Clock& clock);
    ~VoiceOutputWorker();

    void enqueue(std::string text);
    std::optional<std::string> dequeue();
    // Ends both tasks; whatever is queued or playing is dropped.
    void stop();

private:
    std::shared_ptr<Shared> m_shared;
    core::Task m_synthesize;
    core::Task m_play;
};

class VoiceOutputManager {
public:
    VoiceOutputManager(std::shared_ptr<TTSSynthesizer> engine, std::shared_ptr<AudioPlayer> player, Config cfg,
        core::Clock& clock);
    ~VoiceOutputManager();

    void SetSlot(int index, VoiceOutputSlotConfig slot);
    VoiceOutputSlotConfig Slot(int index) const;
    void Speak(std::string_view language, std::string_view text);
    void SetRate(double rate);
    void UpdateCredentials(const std::string& baseURL, const std::string& apiKey, const std::string& model,
        const std::string& region, const std::string& workspaceID);
    // The engine takes every value as given; a new region picks the slots'
    // voices again, as an update does.
    void ResetCredentials(const std::string& baseURL, const std::string& apiKey, const std::string& model,
        const std::string& region, const std::string& workspaceID);
    void StopAll();

private:
    void followRegion(const std::string& region);

    std::shared_ptr<TTSSynthesizer> m_engine;
    std::shared_ptr<AudioPlayer> m_player;
    core::Clock& m_clock;
    mutable std::mutex m_mu; // guards m_cfg.Region, the slots and the workers
    Config m_cfg;
    std::array<VoiceOutputSlotConfig, 2> m_slots;
    std::array<std::unique_ptr<VoiceOutputWorker>, 2> m_workers;
};

std::unique_ptr<VoiceOutputManager> newVoiceOutputManager(std::shared_ptr<TTSSynthesizer> engine,
    std::shared_ptr<AudioPlayer> player, Config cfg, core::Clock& clock);

} // namespace tts
