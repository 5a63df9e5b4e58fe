#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "internal/core/StringPreferences.h"
#include "internal/core/TaskGroup.h"
#include "internal/ui/app/AppContext.h"
#include "internal/ui/app/ScriptDisplayPort.h"
#include "internal/ui/app/ScriptSpeakerFacts.h"
#include "internal/ui/runtime/DiagLog.h"
#include "internal/ui/script/ScriptConsolePort.h"
#include "internal/ui/script/ScriptHostPort.h"
#include "internal/ui/script/SpeechScriptManager.h"

// Script mode assembled in its room, as the display side is: the manager
// built on the application context, handed to the roads as recognition's
// SpeechScriptPort and translation's ScriptModePort, then joined to the
// live joint. From there it reads the speaker language, the targets, the
// engine and the model service, and its pushes reach the recognised text
// and the cue store; what it does to the windows goes through the display's
// ScriptDisplayPort, what it asks of the control window through
// ScriptConsolePort.
//
// Threads: built, joined and shut down on the UI thread; the facts
// (ScriptHostPort's readers, ScriptSpeakerFacts) answer on any thread.
namespace ui {

class LiveJoint;

struct ScriptModeNeighbours {
    ScriptDisplayPort* display = nullptr;
    ScriptConsolePort* console = nullptr;
    // The switch over the speaker window is kept here.
    core::StringPreferenceStore* prefs = nullptr;
    // The diagnostics lines when the context has no log.
    DiagPrintFn diag;
    // Where the follow worker runs; its owner stops it before the joint goes.
    core::TaskGroup* tasks = nullptr;
    // The state file found damaged at start, for the start-up card.
    std::function<void(const core::UnreadFile&)> damagedFile;
};

// "还没开始翻译…" while translation does not run with targets, "还没选翻译语言…"
// without targets, "" while translating.
std::string scriptDisplayBlock(bool translating, bool hasTargets);

class ScriptModeJoin final : public ScriptHostPort, public ScriptSpeakerFacts {
public:
    // The manager on the context; the roads take it before the joint exists.
    explicit ScriptModeJoin(AppContext& context);
    ~ScriptModeJoin() override;
    ScriptModeJoin(const ScriptModeJoin&) = delete;
    ScriptModeJoin& operator=(const ScriptModeJoin&) = delete;

    SpeechScriptManager& manager() { return *m_manager; }
    const std::shared_ptr<SpeechScriptManager>& sharedManager() const { return m_manager; }

    // Joins the joint built on the manager and the neighbours, restores the
    // saved state and starts the follow worker. Once.
    void join(LiveJoint& joint, ScriptModeNeighbours neighbours);
    // Ends the follow worker and every job; no neighbour is called after.
    // Idempotent.
    void shutdown();

    // After a change of the speaker language: the language window that
    // shows the speaker's words follows it (no window sync).
    void speakerLanguageChanged();

    // ScriptHostPort: the facts.
    std::string speakerLanguage() const override;
    std::vector<std::string> targets() const override;
    std::string engine() const override;
    std::string displayBlock() const override;
    std::optional<meetingdomain::LLMEndpoint> endpoint() const override;
    void diag(std::string_view line) override;
    void post(std::string_view name, std::function<void()> fn) override;
    void postKept(std::string_view name, std::function<void()> fn) override;
    // ScriptHostPort: the effects.
    void applyLanguages(const std::string& spoken, const std::vector<std::string>& targets) override;
    bool speakerHidden() const override;
    void setSpeakerHidden(bool hide) override;
    void applyOverride(const std::string& language, std::uint64_t utterance, const std::string& text, bool hide) override;
    std::uint64_t pushUnit(const std::string& source, const std::map<std::string, std::string>& translations) override;
    void appendSource(const std::string& text) override;
    void recognitionChanged() override;
    void changed() override;
    void notice(const std::string& text) override;
    void stateSaved(const std::string& failure) override;
    void stateFileDamaged(const core::UnreadFile& unread) override;

    // ScriptSpeakerFacts.
    bool scriptModeOn() const override;
    std::vector<std::string> spokenLanguages() const override;

    // The speaker window's geometry key.
    std::string speakerWindowLanguage() const;

private:
    bool multiLanguageSpeech() const;
    void syncSourceWindow(bool syncWindows);
    template<class... Args>
    void diagf(core::FormatFor<Args...> format, const Args&... args)
    {
        diag(core::sprintf(format, args...));
    }

    AppContext& m_context;
    std::shared_ptr<SpeechScriptManager> m_manager;
    // The manager's host: script mode ends, and lets go of this, before it goes.
    core::Subscription m_hosted;
    LiveJoint* m_joint = nullptr;
    ScriptModeNeighbours m_n;
    DiagPrintFn m_diag;
    bool m_speakerMixed = false;
};

} // namespace ui
