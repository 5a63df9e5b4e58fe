#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "internal/core/Context.h"
#include "internal/core/Result.h"
#include "internal/tts/Config.h"

// Speech synthesis with the DashScope inference WebSocket: one conversation
// per text.
namespace tts {

inline const core::Error ErrAuthFailed { "qwen-audio-tts 鉴权失败" };

// The WebSocket conversation the engine needs. The program's transport is
// the shared WebSocket client; tests script one.
struct WsMessage {
    bool binary = false;
    std::string data;
};

class WsConnection {
public:
    virtual ~WsConnection() = default;
    virtual core::Result<> sendText(std::string_view text) = 0;
    // Fails past the read deadline, or when the connection broke.
    virtual core::Result<WsMessage> read() = 0;
    virtual core::Result<> setReadDeadline(core::TimePoint deadline) = 0;
    // Fails a pending read at once; safe from another thread.
    virtual void abort() {}
};

struct DialRequest {
    std::string url;
    std::vector<std::pair<std::string, std::string>> headers;
    core::Duration handshakeTimeout {};
};

struct DialFailure {
    core::Error error;
    int status = 0;   // the refused upgrade's HTTP status; 0 without an answer
    std::string body; // at most 2048 bytes of the refusal
};

using Dialer = std::function<std::expected<std::unique_ptr<WsConnection>, DialFailure>(
    const core::Context& ctx, const DialRequest& request)>;

// What voice output needs of a synthesiser, and what it may offer.
class TTSSynthesizer {
public:
    virtual ~TTSSynthesizer() = default;
    virtual core::Result<std::vector<std::uint8_t>> Synthesize(
        const core::Context& ctx, const std::string& text, const std::string& voice) = 0;
};
class CredentialUpdater {
public:
    virtual ~CredentialUpdater() = default;
    // Blank values keep the synthesiser's own.
    virtual void UpdateCredentials(const std::string& baseURL, const std::string& apiKey, const std::string& model,
        const std::string& region, const std::string& workspaceID) = 0;
    // Every value as given, blank ones too.
    virtual void ResetCredentials(const std::string& baseURL, const std::string& apiKey, const std::string& model,
        const std::string& region, const std::string& workspaceID) = 0;
};
class RateSetter {
public:
    virtual ~RateSetter() = default;
    virtual void SetRate(double rate) = 0;
};

// Safe from any thread: each Synthesize works on a copy of the settings
// taken at its start.
class Engine final : public TTSSynthesizer, public CredentialUpdater, public RateSetter {
public:
    Engine(Config cfg, Dialer dialer);

    std::string Name() const { return "qwen-audio-tts"; }
    Config config() const;
    void UpdateCredentials(const std::string& baseURL, const std::string& apiKey, const std::string& model,
        const std::string& region, const std::string& workspaceID) override;
    void ResetCredentials(const std::string& baseURL, const std::string& apiKey, const std::string& model,
        const std::string& region, const std::string& workspaceID) override;
    void SetRate(double rate) override;
    // The audio of the text (Format at SampleRate, the binary frames joined).
    // The context governs the connection attempt only.
    core::Result<std::vector<std::uint8_t>> Synthesize(
        const core::Context& ctx, const std::string& text, const std::string& voice) override;

    // Limits of one conversation; tests shorten them.
    core::Duration handshakeTimeout = std::chrono::seconds(15);
    core::Duration startTimeout = std::chrono::seconds(10);
    core::Duration finishTimeout = std::chrono::seconds(30);

private:
    mutable std::mutex m_mu;
    Config m_cfg;
    Dialer m_dialer;
};

// The program's WebSocket transport; `extraCaPem` adds trusted certificates
// (the test CA of local fakes).
Dialer netDialer(std::string extraCaPem = {});

// The engine on the program's WebSocket transport.
std::shared_ptr<Engine> NewEngine(Config cfg);
std::shared_ptr<Engine> NewEngine(Config cfg, Dialer dialer);

// A new random UUID in its 36-character form.
std::string newTaskID();

} // namespace tts
