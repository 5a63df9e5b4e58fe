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

// What the window-operation worker does with the subtitle windows when the
// speaker language changes. Every member runs on that worker and may be
// absent (then it answers false or does nothing).
struct SpeakerWindowMoves {
    std::function<bool()> speakerWindowExists;
    std::function<bool()> subtitleWindowsShown;
    std::function<bool()> speakerWindowHidden;
    std::function<bool()> multiLanguageSpeechActive;
    std::function<bool(std::string_view next, std::string_view previous)> handOverHiddenSourceSlot;
    // Synchronises the language windows and forgets the last request's
    // signature.
    std::function<void()> resyncLanguageWindows;
    std::function<void()> syncLanguageWindows;
    std::function<bool(std::string_view language)> isLanguageWindowShown;
    std::function<bool(std::string_view language)> storeSpeakerSlotForLanguage;
    // Notes the speaker window's native rectangle for the free-spot search.
    std::function<void()> noteSpeakerRectangle;
    std::function<bool(std::string_view language)> moveSpeakerWindowToLanguageSlot;
    // Avoids the noted rectangle as well.
    std::function<void(std::string_view reason)> moveSpeakerWindowToFreeSpot;
};

// The window operation of a speaker change from `previous` to `next`;
// `previousIsTarget`: previous is a target of next.
void moveSpeakerWindows(const SpeakerWindowMoves& m, const std::string& previous, const std::string& next,
    bool previousIsTarget);

struct SourceLanguageParts {
    UITaskQueue* queue = nullptr;
    DiagLoggerPtr diag;
    StringPreferenceStore* prefs = nullptr;
    LanguageState* languages = nullptr;
    ASRControl* recognition = nullptr;
    WindowOpSink* windowOps = nullptr;
    SpeakerWindowMoves windows;

    // The texts a change would clear.
    std::function<std::string()> committedText, liveText, sourceEntryText;
    // The toolkit's confirmation "切换演讲者语言" with this message; the
    // answer comes back on the UI thread.
    std::function<void(const std::string& title, const std::string& message, std::function<void(bool)> answer)> confirm;
    // The speaker drop-down: chosen with its handler.
    std::function<void(const std::string&)> selectSpeaker;
    std::function<void(const std::string&)> setStatus;

    std::function<void()> applySubtitleStyle;
    std::function<void()> clearInputHistory;
    std::function<void()> refreshSelectedTargetsLabel;
    std::function<void()> setSourceWindowTitle;
    // Script mode's source window, without window synchronisation.
    std::function<void()> syncScriptSourceWindow;
    std::function<void()> applyMeetingDomainRecognition;
    std::function<void()> debounceTranslation;

    // The card of "切换识别语言": title, text, the ordered candidates (the
    // first chosen); "确定" calls back with the choice.
    std::function<void(const std::vector<std::string>& candidates, std::function<void(const std::string&)> chosen)>
        showSwitchCard;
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
    void setStatus(const std::string& text) const;

    SourceLanguageParts m_p;
};

} // namespace ui
