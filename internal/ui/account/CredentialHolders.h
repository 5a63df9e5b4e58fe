#pragma once

#include <memory>

#include "internal/asr/DashScopeInferenceEngine.h"
#include "internal/asr/QwenRealtimeEngine.h"
#include "internal/tts/Engine.h"
#include "internal/tts/VoiceOutput.h"
#include "internal/ui/account/ProviderSettings.h"

// The program's engines and voice output as holders of service credentials.
namespace ui {

class QwenCredentialHolder final : public CredentialHolder {
public:
    explicit QwenCredentialHolder(std::shared_ptr<asr::QwenRealtimeEngine> engine);
    void updateCredentials(const ServiceCredentials& c) override;
    void resetCredentials(const ServiceCredentials& c) override;
    ServiceCredentials credentials() const override;

private:
    std::shared_ptr<asr::QwenRealtimeEngine> m_engine;
};

class InferenceCredentialHolder final : public CredentialHolder {
public:
    explicit InferenceCredentialHolder(std::shared_ptr<asr::DashScopeInferenceEngine> engine);
    void updateCredentials(const ServiceCredentials& c) override;
    void resetCredentials(const ServiceCredentials& c) override;
    ServiceCredentials credentials() const override;

private:
    std::shared_ptr<asr::DashScopeInferenceEngine> m_engine;
};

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
