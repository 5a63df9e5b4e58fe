// The translation panel's neighbours as the shell joins them: the subtitle
// windows follow the target selection, the hide-translation button its
// count, the voice panel and the start and stop buttons their states.
#include "configs/Embedded.h"
#include "internal/core/Format.h"
#include "internal/translate/RuntimeConfig.h"
#include "internal/ui/shell/Shell.h"
#include "internal/ui/runtime/FileWords.h"

namespace ui {

class Shell::TranslationNeighbours final : public TranslationPanelPort {
public:
    explicit TranslationNeighbours(Shell& s)
        : m_s(s)
    {
    }
    void refreshHideTranslationButton() override
    {
        if (m_s.m_display)
            m_s.m_display->controls().refreshHideTranslationButton();
    }
    void refreshVoiceOutputPanel() override
    {
        if (m_s.m_voicePanel)
            m_s.m_voicePanel->refreshVoiceOutputPanel();
    }
    void setSourceWindowTitle() override
    {
        ST_ASSERT_UI_THREAD(m_s.m_ctx.queue());
        m_s.m_display->windows().setSourceWindowTitle();
    }
    // The caller runs it as a window operation and waits; the windows touch
    // their widgets on the main thread themselves.
    void syncLanguageWindows() override { m_s.m_display->windows().syncLanguageWindows(); }
    bool recognitionRunning() const override
    {
        return m_s.m_joint && m_s.m_joint->recognition().control->asrRunning();
    }
    void stopASR() override { m_s.m_joint->recognition().control->stopASR(); }
    void updateStartStopButtons() override
    {
        if (m_s.m_startStop)
            m_s.m_startStop->updateStartStopButtons();
    }
    void updateEngineStatusLabel() override
    {
        if (m_s.m_joint)
            m_s.m_joint->recognition().control->updateEngineStatusLabel();
    }
    std::string meetingTranslationHint() const override
    {
        return m_s.m_meeting ? m_s.m_meeting->selection().currentMeetingDomain().TranslationHint : std::string();
    }

private:
    Shell& m_s;
};

TranslationPanelPort& Shell::translationNeighbours()
{
    if (!m_translationNeighbours)
        m_translationNeighbours = std::make_shared<TranslationNeighbours>(*this);
    return *m_translationNeighbours;
}

std::filesystem::path Shell::translatorSettingsPath() const
{
    return m_opt.translatorConfigPath.empty() ? translate::userConfigPath(m_ctx.environment(), translate::ConfigFileName)
                                              : std::filesystem::path(m_opt.translatorConfigPath);
}

void Shell::buildTranslationPanel()
{
    // The translation panel on the road's language and provider state: a damaged
    // translator.json is reported and the embedded default used.
    m_translationPanel = newShellTranslationPanel(m_joint->translation(), m_prefs.get(), m_ctx.queue(), m_window,
        &translationNeighbours(), *m_icons);
    m_translationControls = &m_translationPanel->controls();
    placeTranslationPanel(*m_console, *m_translationPanel);
    auto loaded = m_translationControls->loadAtStart(m_ctx.environment(), m_opt.translatorConfigPath, m_ctx.hosts());
    if (!loaded) {
        const std::string path = translatorSettingsPath().string();
        log(core::sprintf("translate: %s: no settings to use; the embedded default is used: %v", path, loaded.error().message()));
        translate::RuntimeConfig fallback;
        if (auto text = configs::ReadEmbedded(translate::ConfigFileName)) {
            if (auto cfg = translate::decodeRuntimeConfig(*text))
                fallback = translate::NormalizeRuntimeConfig(std::move(*cfg), m_ctx.hosts());
        }
        m_translationControls->installAtStart(std::move(fallback));
        // The one failure of start-up the operator must see: it stays on
        // the status line (and in the card) instead of the audio text.
        m_labels->setStatusText("状态：翻译配置加载失败 - " + loaded.error().message());
    } else {
        // As in the fixed order: the audio text follows the translation's.
        m_labels->setStatusText(m_audioStatus);
    }
    m_translationPanel->showCurrentState();
    m_translatorFile = std::make_unique<core::UserFile>(core::UserFileSpec { .path = translatorSettingsPath(),
        .maxBytes = core::MaxSettingsFileBytes, .whenUnread = core::WhenUnread::KeepInPlace, .readOnly = true });
    (void)m_translatorFile->read({});
}

void Shell::rereadTranslatorSettings()
{
    if (!m_translatorFile || !m_translatorFile->changed())
        return;
    // The web service's settings are in force over the file's until the
    // next login reads it.
    if (auto* p = m_account ? m_account->providerSettings() : nullptr; p && p->remoteAPIConfigApplied())
        return;
    std::optional<core::UnreadFile> unread;
    auto cfg = translate::LoadConfig(m_ctx.environment(), m_opt.translatorConfigPath, m_ctx.hosts(), &unread);
    (void)m_translatorFile->read({});
    if (unread) {
        m_labels->holdStatusText("状态：翻译设置文件 " + unreadLine(*unread));
        return;
    }
    if (!cfg)
        return;
    auto& provider = m_joint->translation().provider;
    provider.setConfig(std::move(*cfg));
    if (auto ok = provider.setTranslatorProvider(provider.providerID(), m_prefs.get(), m_diag); !ok)
        log(core::sprintf("translate: %s read again, the translator not rebuilt: %v", m_translatorFile->path().string(),
            ok.error().message()));
    else
        log(core::sprintf("translate: %s changed since it was read: read again", m_translatorFile->path().string()));
}

} // namespace ui
