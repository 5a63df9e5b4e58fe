#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "internal/asr/ContextEcho.h"
#include "internal/core/StringPreferences.h"
#include "internal/meetingai/SentenceGlossarySource.h"
#include "internal/meetingdomain/Domain.h"
#include "internal/ui/console/MeetingRecognitionPort.h"
#include "internal/ui/meeting/MeetingSceneSync.h"
#include "internal/ui/runtime/DiagLog.h"
#include "internal/ui/runtime/SpeakerLanguage.h"

// The operator's meeting selection applied to the running system: the
// translator's domain hint, the recognition terms and scene context of the
// engines, the glossary of every sentence and the account's meeting context.
// It recomputes the recognition terms whenever the selection, the scenes,
// the terms, the speaker language, the hot words or the script change.
namespace ui {

class ASRReconnectRequests;
class TranslatorProviderState;

inline constexpr std::string_view MeetingDomainPref = "ui.meeting_domain";
inline constexpr std::string_view MeetingCustomDescPref = "ui.meeting_domain_custom_desc";
inline constexpr std::string_view MeetingCustomTermsPref = "ui.meeting_domain_custom_terms";

// The local custom scene as the preferences keep it, cleaned.
meetingdomain::CustomScene loadCustomMeetingScene(const core::StringPreferenceStore& prefs);
void saveCustomMeetingScene(core::StringPreferenceStore& prefs, std::string_view description,
    const std::vector<meetingdomain::TermGroup>& groups);

// What the two roads read while a sentence is recognised and translated: the
// echo context and the glossary source, each an immutable record replaced
// whole. Any thread.
class MeetingSnapshots {
public:
    std::shared_ptr<const asr::ASREchoContext> echo() const { return m_echo.load(); }
    void setEcho(std::shared_ptr<const asr::ASREchoContext> echo) { m_echo.store(std::move(echo)); }
    meetingai::SentenceGlossarySources& glossary() { return m_glossary; }
    const meetingai::SentenceGlossarySources& glossary() const { return m_glossary; }

private:
    std::atomic<std::shared_ptr<const asr::ASREchoContext>> m_echo;
    meetingai::SentenceGlossarySources m_glossary;
};

// A running recognition engine as the meeting terms reach it.
class RecognitionTermsTarget {
public:
    virtual ~RecognitionTermsTarget() = default;
    virtual void UpdateHotwords(const std::vector<std::string>& hotwords) = 0;
    virtual void UpdateSceneContext(std::string_view scene) = 0;
};

struct MeetingSelectionParts {
    core::StringPreferenceStore* prefs = nullptr; // required
    std::shared_ptr<MeetingSceneSync> sync;       // required
    std::shared_ptr<MeetingSnapshots> snapshots;  // required
    // The current translator, for its domain hint; may be absent.
    TranslatorProviderState* translator = nullptr;
    const SpeakerLanguage* speaker = nullptr;
    // The Qwen realtime and DashScope inference engines that exist.
    std::vector<std::shared_ptr<RecognitionTermsTarget>> engines;
    // Asked after a new selection; acts only while recognition runs.
    ASRReconnectRequests* reconnects = nullptr;
    // The operator's own hot words (the Qwen recognition settings').
    std::function<std::vector<std::string>()> userHotwords;
    // The loaded script's recognition terms for a language (none while
    // script mode is off).
    std::function<std::vector<std::string>(const std::string& language)> scriptTerms;
    DiagLoggerPtr diag;
};

// UI thread, except where a method says otherwise.
class MeetingSelection final : public MeetingRecognitionPort {
public:
    // Reads the local custom scene from the preferences; the selection is
    // "general" until start().
    explicit MeetingSelection(MeetingSelectionParts parts);

    // Once the engines, the translator and the script exist: applies the
    // stored key (an unknown one becomes "general") and from then on
    // revalidates on every scene change.
    void start();

    void applyMeetingSelection(std::string_view key);
    void revalidateMeetingSelection();
    void applyMeetingDomainRecognition() override;
    meetingdomain::Domain currentMeetingDomain() const override;
    meetingdomain::Domain resolveMeetingDomain(std::string_view key) const;
    // The scene sync's change callback.
    void notifyMeetingScenesChanged();
    std::pair<std::string, std::vector<meetingdomain::TermGroup>> getLocalCustomScene() const;
    void selectMigratedScene(const std::string& key);

    const std::string& selectionKey() const { return m_key; }
    const meetingdomain::CustomScene& customScene() const { return m_custom; }
    // The scene window's save: the cell and the preferences.
    void setCustomScene(meetingdomain::CustomScene scene);

    // The context scene's recognition terms for a language, without a limit.
    std::vector<std::string> userSceneTerms(const std::string& language) const override;

private:
    void setTranslatorHint(const std::string& hint);

    MeetingSelectionParts m_parts;
    std::string m_key = "general";
    meetingdomain::CustomScene m_custom;
    bool m_hookSet = false;
};

} // namespace ui
