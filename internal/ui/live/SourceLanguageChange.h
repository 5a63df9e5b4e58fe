#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/ui/recognition/ASRControl.h"
#include "internal/ui/runtime/DiagLog.h"
#include "internal/ui/runtime/StringPrefs.h"
#include "internal/ui/runtime/UITaskQueue.h"
#include "internal/ui/translation/LanguageState.h"
#include "internal/ui/translation/TranslationSeams.h"

// A change of the speaker language: asked for in the speaker drop-down (with
// a confirmation when there is text it would clear) or chosen among the
// ticked targets with "切换识别语言". The change moves the targets, the
// subtitle windows and a running recognition session along.
namespace ui {

// The subtitle windows as the window-operation worker moves them when the
// speaker language changes. Every call runs on that worker.
class SpeakerWindowMoves {
public:
    virtual ~SpeakerWindowMoves() = default;
    virtual bool speakerWindowExists() const = 0;
    virtual bool subtitleWindowsShown() const = 0;
    virtual bool speakerWindowHidden() const = 0;
    // Several spoken languages at once (none yet).
    virtual bool multiLanguageSpeechActive() const { return false; }
    virtual bool handOverHiddenSourceSlot(std::string_view next, std::string_view previous) = 0;
    // Synchronises the language windows and forgets the last request's
    // signature.
    virtual void resyncLanguageWindows() = 0;
    virtual void syncLanguageWindows() = 0;
    virtual bool isLanguageWindowShown(std::string_view language) const = 0;
    virtual bool storeSpeakerSlotForLanguage(std::string_view language) = 0;
    // Notes the speaker window's native rectangle for the free-spot search.
    virtual void noteSpeakerRectangle() = 0;
    virtual bool moveSpeakerWindowToLanguageSlot(std::string_view language) = 0;
    // Avoids the noted rectangle as well.
    virtual void moveSpeakerWindowToFreeSpot(std::string_view reason) = 0;
};

// The window operation of a speaker change from `previous` to `next`;
// `previousIsTarget`: previous is a target of next.
void moveSpeakerWindows(SpeakerWindowMoves& m, const std::string& previous, const std::string& next,
    bool previousIsTarget);

// The control window and the roads as a speaker change reaches them. UI
// thread.
class SpeakerChangePort {
public:
    virtual ~SpeakerChangePort() = default;
    // The texts a change would clear.
    virtual std::string committedText() const = 0;
    virtual std::string liveText() const = 0;
    virtual std::string sourceEntryText() const = 0;
    // The toolkit's confirmation "切换演讲者语言" with this message; the
    // answer comes back on the UI thread.
    virtual void confirm(const std::string& title, const std::string& message, std::function<void(bool)> answer) = 0;
    // The speaker drop-down: chosen with its handler.
    virtual void selectSpeaker(const std::string& label) = 0;
    virtual void setStatus(const std::string& text) = 0;
    // The card of "切换识别语言": the ordered candidates (the first chosen);
    // "确定" calls back with the choice.
    virtual void showSwitchCard(const std::vector<std::string>& candidates,
        std::function<void(const std::string&)> chosen) = 0;

    virtual void applySubtitleStyle() = 0;
    virtual void clearInputHistory() = 0;
    virtual void setSourceWindowTitle() = 0;
    virtual void debounceTranslation() = 0;
    // The line "目前选择翻译语言：…", once the targets moved along.
    virtual void refreshSelectedTargetsLabel() = 0;
    // Script mode's source window, without window synchronisation.
    virtual void syncScriptSourceWindow() = 0;
    virtual void applyMeetingDomainRecognition() = 0;
};

struct SourceLanguageParts {
    UITaskQueue* queue = nullptr;
    DiagLoggerPtr diag;
    StringPreferenceStore* prefs = nullptr;
    LanguageState* languages = nullptr;
    ASRControl* recognition = nullptr;
    WindowOpPort* windowOps = nullptr;
    // Both required; each outlives the change.
    SpeakerWindowMoves* windows = nullptr;
    SpeakerChangePort* console = nullptr;
};

class SourceLanguageChange {
public:
    explicit SourceLanguageChange(SourceLanguageParts parts);

    // The speaker drop-down's change handler.
    void confirmSourceLanguageChange(const std::string& label);
    void changeSourceLanguage(const std::string& next);
    // The button "切换识别语言".
    void switchRecognitionLanguage();
    // The ordered candidates of the switch card.
    std::vector<std::string> switchCandidates() const;
    // The switch card's "确定".
    void applySwitchChoice(const std::string& choice);

private:
    SourceLanguageParts m_p;
    SpeakerWindowMoves& m_windows;
    SpeakerChangePort& m_console;
};

} // namespace ui
