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
#include "internal/core/Context.h"
#include "internal/tts/Config.h"
#include "internal/tts/Engine.h"

// Voice output: two slots, each speaking the finished translations of one
// target language with one voice on one output device.
namespace tts {

struct voiceOutputSlotConfig {
    std::string Language; // target-language label; empty: slot off
    std::string Gender;   // "female" or "male"
    std::string DeviceID; // empty: the default output
    double Volume = 0;

    bool active() const;
    double volumeOrDefault() const { return Volume <= 0 ? 1 : Volume; }
    friend bool operator==(const voiceOutputSlotConfig&, const voiceOutputSlotConfig&) = default;
};

// What voice output needs of a player, and what it may offer.
class audioPlayer {
public:
    virtual ~audioPlayer() = default;
    virtual core::Result<> Play(const core::Context& ctx, const std::string& deviceID,
        std::span<const std::uint8_t> pcm, int sampleRate) = 0;
};
class playerWithOptions {
public:
    virtual ~playerWithOptions() = default;
    virtual core::Result<> PlayWithOptions(const core::Context& ctx, const std::string& deviceID,
        std::span<const std::uint8_t> pcm, int sampleRate, const audio::PlaybackOptions& opts) = 0;
};

// The audio player as voice output sees it.
std::shared_ptr<audioPlayer> playerFor(std::shared_ptr<audio::Player> player);

struct synthesizedAudio {
    std::string text;
    std::vector<std::uint8_t> audio;
};

// Synthesises the texts given to it and plays them, one after the other:
// the next text is synthesised while the previous one plays. Voice, device,
// sample rate and volume are fixed for its life.
class voiceOutputWorker {
public:
    struct Shared;
    voiceOutputWorker(std::shared_ptr<ttsSynthesizer> synth, std::shared_ptr<audioPlayer> player, std::string voice,
        std::string deviceID, int sampleRate, double volume, core::Clock& clock);
    ~voiceOutputWorker();

    void enqueue(std::string text);
    std::optional<std::string> dequeue();
    // Ends both tasks; whatever is queued or playing is dropped.
    void stop();

private:
    std::shared_ptr<Shared> m_shared;
};

class voiceOutputManager {
public:
    voiceOutputManager(std::shared_ptr<ttsSynthesizer> engine, std::shared_ptr<audioPlayer> player, Config cfg,
        core::Clock& clock = core::Clock::steady());
    ~voiceOutputManager();

    void SetSlot(int index, voiceOutputSlotConfig slot);
    voiceOutputSlotConfig Slot(int index) const;
    void Speak(std::string_view language, std::string_view text);
    void SetRate(double rate);
    void UpdateCredentials(const std::string& baseURL, const std::string& apiKey, const std::string& model,
        const std::string& region, const std::string& workspaceID);
    void StopAll();

private:
    std::shared_ptr<ttsSynthesizer> m_engine;
    std::shared_ptr<audioPlayer> m_player;
    core::Clock& m_clock;
    mutable std::mutex m_mu; // guards m_cfg.Region, the slots and the workers
    Config m_cfg;
    std::array<voiceOutputSlotConfig, 2> m_slots;
    std::array<std::unique_ptr<voiceOutputWorker>, 2> m_workers;
};

std::unique_ptr<voiceOutputManager> newVoiceOutputManager(std::shared_ptr<ttsSynthesizer> engine,
    std::shared_ptr<audioPlayer> player, Config cfg, core::Clock& clock = core::Clock::steady());

} // namespace tts
