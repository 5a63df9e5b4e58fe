#include "internal/ui/account/CredentialHolders.h"

namespace ui {

QwenCredentialHolder::QwenCredentialHolder(std::shared_ptr<asr::QwenRealtimeEngine> engine)
    : m_engine(std::move(engine))
{
}

void QwenCredentialHolder::updateCredentials(const ServiceCredentials& c)
{
    m_engine->UpdateCredentials(c.baseURL, c.apiKey, c.model, c.region, c.workspaceID);
}

void QwenCredentialHolder::resetCredentials(const ServiceCredentials& c)
{
    m_engine->ResetCredentials(c.baseURL, c.apiKey, c.model, c.region, c.workspaceID);
}

ServiceCredentials QwenCredentialHolder::credentials() const
{
    const auto c = m_engine->config();
    return { c.baseURL, c.apiKey, c.model, c.region, c.workspaceID };
}

InferenceCredentialHolder::InferenceCredentialHolder(std::shared_ptr<asr::DashScopeInferenceEngine> engine)
    : m_engine(std::move(engine))
{
}

void InferenceCredentialHolder::updateCredentials(const ServiceCredentials& c)
{
    m_engine->UpdateCredentials(c.baseURL, c.apiKey, c.model, c.region, c.workspaceID);
}

void InferenceCredentialHolder::resetCredentials(const ServiceCredentials& c)
{
    m_engine->ResetCredentials(c.baseURL, c.apiKey, c.model, c.region, c.workspaceID);
}

ServiceCredentials InferenceCredentialHolder::credentials() const
{
    const auto c = m_engine->config();
    return { c.baseURL, c.apiKey, c.model, c.region, c.workspaceID };
}

VoiceOutputCredentialHolder::VoiceOutputCredentialHolder(std::shared_ptr<tts::VoiceOutputManager> manager,
    std::shared_ptr<tts::Engine> engine)
    : m_manager(std::move(manager))
    , m_engine(std::move(engine))
{
}

void VoiceOutputCredentialHolder::updateCredentials(const ServiceCredentials& c)
{
    m_manager->UpdateCredentials(c.baseURL, c.apiKey, c.model, c.region, c.workspaceID);
}

void VoiceOutputCredentialHolder::resetCredentials(const ServiceCredentials& c)
{
    m_manager->ResetCredentials(c.baseURL, c.apiKey, c.model, c.region, c.workspaceID);
}

ServiceCredentials VoiceOutputCredentialHolder::credentials() const
{
    const auto c = m_engine->config();
    return { c.BaseURL, c.APIKey, c.Model, c.Region, c.WorkspaceID };
}

} // namespace ui
