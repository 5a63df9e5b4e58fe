#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "internal/ui/display/DisplayJoin.h"
#include "internal/ui/recognition/RecognizedTextState.h"
#include "internal/ui/script/SpeechScriptManager.h"

// Script mode on the shell's side: what its acting hooks do to the speaker
// text, the cue store and the subtitle windows, and how the speaker window
// follows script mode (hidden by its switch, its own place while several
// languages are spoken, the language window that shows the speaker's words).
namespace ui {

// The rest of the shell as script mode reaches it. The language readers and
// isTranslating are called with the manager's lock held, from any thread;
// the rest on the UI thread.
class ScriptShellPort {
public:
    virtual ~ScriptShellPort() = default;
    virtual std::string sourceLanguage() const = 0;
    virtual std::vector<std::string> targetsForSource(std::string_view source) const = 0;
    virtual bool isTranslating() const = 0;
    // The speaker-language drop-down's choice; its handler runs the change.
    virtual void selectSourceLanguage(const std::string& label) = 0;
    virtual void applyTargetLanguageSelection(const std::set<std::string>& labels) = 0;
    virtual std::string scriptSourceWindowLanguage() const = 0;
    virtual void setScriptSourceWindowLanguage(const std::string& language) = 0;
    // A cue's text in one language's display, redrawn; nothing while the
    // display mode shows no script text.
    virtual void overrideCue(const std::string& language, std::uint64_t utterance, const std::string& text, bool hide) = 0;
    // The switches over the speaker window.
    virtual void setScriptHideSpeaker(bool hide) = 0;
    virtual bool scriptHideSpeaker() const = 0;
    virtual void refreshSpeakerHidden(const std::string& reason, bool force) = 0;
    // Window operations, each waited for.
    virtual void applySpeakerWindowRoleAndWait(bool mixed) = 0;
    virtual void syncLanguageWindowsAndWait() = 0;
    // The texts that name the languages.
    virtual void refreshSelectedTargetsLabel() = 0;
    virtual void refreshVoiceOutputPanel() = 0;
    virtual void setSourceWindowTitle() = 0;
};

struct ScriptWiringParts {
    SpeechScriptManager* script = nullptr;
    // Pushed script text goes into it (absent: nothing is committed).
    RecognizedTextState* text = nullptr;
    ScriptShellPort* shell = nullptr;
    core::StringPreferenceStore* prefs = nullptr;
    std::function<void(std::string_view line)> diag;
};

// "还没开始翻译…" while translation does not run with targets, "还没选翻译语言…"
// without targets, "" while translating.
std::string scriptDisplayBlock(bool translating, bool hasTargets);

// UI thread, except the facts (any thread).
class ScriptWiring final : public ScriptSpeakerFacts {
public:
    explicit ScriptWiring(ScriptWiringParts parts);

    // The manager's hooks that act on the shell, over `base` (which holds the
    // readers the roads give). The states start from the shell as it is now.
    SpeechScriptHooks hooks(SpeechScriptHooks base);

    // The hook bodies.
    void applyLanguages(const std::string& spoken, const std::vector<std::string>& targets);
    std::string displayBlock() const;
    void applyOverride(const std::string& lang, std::uint64_t utterance, const std::string& text, bool hide);
    std::uint64_t pushUnit(const std::string& source, const std::map<std::string, std::string>& translations);
    void appendSource(const std::string& text);
    void setHideSpeaker(bool hide);
    void onChange();

    bool multiLanguageSpeechActive() const;
    // The speaker window's geometry key.
    std::string speakerWindowLang() const;
    void syncScriptSourceWindow(bool sync);

    // ScriptSpeakerFacts.
    bool scriptModeOn() const override;
    std::vector<std::string> spokenLanguages() const override;

    bool speakerMixedState() const { return m_speakerMixed; }

private:
    template<class... Args>
    void diag(core::FormatFor<Args...> format, const Args&... args) const
    {
        if (m_p.diag)
            m_p.diag(core::sprintf(format, args...));
    }

    ScriptWiringParts m_p;
    bool m_speakerMixed = false;
};

} // namespace ui
