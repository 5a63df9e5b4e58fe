#pragma once

#include <memory>
#include <utility>

#include "internal/asr/DashScopeInferenceEngine.h"
#include "internal/asr/QwenRealtimeEngine.h"
#include "internal/tts/Engine.h"
#include "internal/tts/VoiceOutput.h"
#include "internal/ui/account/ProviderSettings.h"

// The program's engines and voice output as holders of service credentials.
namespace ui {

// A recognition engine: the values go to the engine and are read back from
// its settings.
template<class Engine>
class EngineCredentialHolder final : public CredentialHolder {
public:
    explicit EngineCredentialHolder(std::shared_ptr<Engine> engine) : m_engine(std::move(engine)) { }
    void updateCredentials(const ServiceCredentials& c) override
    {
        m_engine->UpdateCredentials(c.baseURL, c.apiKey, c.model, c.region, c.workspaceID);
    }
    void resetCredentials(const ServiceCredentials& c) override
    {
        m_engine->ResetCredentials(c.baseURL, c.apiKey, c.model, c.region, c.workspaceID);
    }
    ServiceCredentials credentials() const override
    {
        const auto c = m_engine->config();
        return { c.baseURL, c.apiKey, c.model, c.region, c.workspaceID };
    }

private:
    std::shared_ptr<Engine> m_engine;
};

using QwenCredentialHolder = EngineCredentialHolder<asr::QwenRealtimeEngine>;
using InferenceCredentialHolder = EngineCredentialHolder<asr::DashScopeInferenceEngine>;

// Voice output: the manager passes the values on to its synthesiser (whose
// settings are read back) and follows a new region with its voices.
class VoiceOutputCredentialHolder final : public CredentialHolder {
public:
    VoiceOutputCredentialHolder(std::shared_ptr<tts::VoiceOutputManager> manager, std::shared_ptr<tts::Engine> engine);
    void updateCredentials(const ServiceCredentials& c) override;
    void resetCredentials(const ServiceCredentials& c) override;
    ServiceCredentials credentials() const override;

private:
    std::shared_ptr<tts::VoiceOutputManager> m_manager;
    std::shared_ptr<tts::Engine> m_engine;
};

} // namespace ui
