/*
 * Passes the service credentials for voice output to its manager and reads the current ones back
 * from the engine's settings.
 */
#include "internal/ui/account/CredentialHolders.h"

namespace ui {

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
    // The return below fills ServiceCredentials by position, so the five values must stay in the
    // order of its fields.
    const auto c = m_engine->config();
    return { c.BaseURL, c.APIKey, c.Model, c.Region, c.WorkspaceID };
}

} // namespace ui
