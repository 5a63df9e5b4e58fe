// The subtitle windows as script mode acts on them: its switch over the
// speaker window, the speaker window's role, the language windows, the
// source window's title and a language's display after a cue override.
#include "internal/ui/display/DisplayJoin.h"

namespace ui {

bool DisplayJoin::speakerHidden() const { return m_hide->scriptHideSpeaker(); }

void DisplayJoin::setSpeakerHidden(bool hide) { m_hide->setScriptHideSpeaker(hide); }

void DisplayJoin::refreshSpeakerHidden(const std::string& reason) { m_switches->refreshSpeakerHidden(reason, false); }

void DisplayJoin::applySpeakerWindowRoleAndWait(bool mixed)
{
    (void)m_parts.windowOpSink->Do("speaker_window_role_changed", [this, mixed] { applySpeakerWindowRole(mixed); });
}

void DisplayJoin::syncLanguageWindowsAndWait()
{
    (void)m_parts.windowOpSink->Do(
        "sync_language_windows:speech_script_source_window", [this] { m_windows->syncLanguageWindows(); });
}

void DisplayJoin::redrawLanguage(const std::string& language)
{
    auto [locked, live] = m_cues->DisplayParts(language);
    m_road->dedupeAudienceDisplayParts(language, locked, live);
}

} // namespace ui
