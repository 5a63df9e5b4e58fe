#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "internal/ui/look/ControlWidgets.h"
#include "internal/ui/look/IconResources.h"
#include "toolkit/Container.h"
#include "toolkit/Shapes.h"
#include "toolkit/Window.h"
#include "toolkit/widget/Button.h"
#include "toolkit/widget/Check.h"
#include "toolkit/widget/Entry.h"
#include "toolkit/widget/Label.h"
#include "toolkit/widget/PopUp.h"
#include "toolkit/widget/RichText.h"
#include "toolkit/widget/Select.h"

// The operator's console: the widget tree of the main window, its two
// pages, the speaker-language pop-up and the controls kept off the window.
// Every control is made here in its initial state; the behaviour behind it
// is handed in as tap and change handlers. UI thread only.
namespace ui {

inline constexpr toolkit::Color ConsoleCardFill { 0x2A, 0x2F, 0x3A, 255 };
inline constexpr toolkit::Color ConsoleCardBorder { 0x3D, 0x43, 0x52, 255 };
inline constexpr toolkit::Color RoundedButtonIdle { 0x3A, 0x40, 0x55, 255 };
inline constexpr toolkit::Color ProjectionButtonFill { 0xE5, 0x5C, 0x5C, 255 };
inline constexpr toolkit::Color SingleWindowOnFill { 0x42, 0x87, 0xF5, 255 };
inline constexpr toolkit::Color ClipWarningColor { 0xFF, 0x5A, 0x5A, 255 };

// The 15 speaker languages in list order.
const std::vector<std::string>& speakerLanguageLabels();

// A button's tap as the handlers see it: the caption under which it is
// reported (its diagnostics name, or empty) and the behaviour.
using TapFn = std::function<void()>;

// Initial values the controls show, read by the shell before the window is
// built.
struct ConsoleInitialState {
    std::string speakerLanguage = "中文";
    std::string selectedTargetsText = "目前选择翻译语言：未选择";
    std::string status = "状态：等待输入";
    std::string translatorLabel = "Translator: none";
    std::string diagnosticsLabel = "诊断：初始化中";
    std::vector<std::string> regionLabels { "新加坡", "北京" };
    std::string regionLabel = "新加坡";
    std::vector<std::string> providerLabels;
    std::string providerLabel;
    bool singleWindowOn = false;
    bool topMost = false;
    float overlayOpacity = 1;
    bool backgroundWindowVisible = false;
    std::string backgroundImagePath;
    std::string backgroundMode = "拉伸";
    bool projectionVisible = false;
    bool speakerHidden = false;
    int hiddenTranslationWindows = 0;
    bool translationEnabled = true;
    double voiceRate = 1;
};

class ControlWindow {
public:
    ControlWindow(std::shared_ptr<toolkit::Window> window, IconLoader& icons, const ConsoleInitialState& init);

    // Lays the pages and cards out and makes them the window's content.
    void assemble();

    // Page switch.
    void showConfigPage();
    void showUserCenterPage();
    void fitPageArea();
    bool configPageShown() const { return m_configShown; }

    // The speaker-language pop-up.
    void toggleSourceLanguagePopup();
    void pickSourceLanguage(const std::string& language);
    void hideSourceLanguagePopup();
    bool sourceLanguagePopupOpen() const { return m_sourcePopup != nullptr; }
    // The select's change handler: `wrapped` first, then the button caption.
    void setSourceLanguageChangeHandler(std::function<void(const std::string&)> wrapped);

    // Sets the tap handler of a button by its caption at creation.
    void setStatus(const std::string& text);
    void setStartStopEnabled(bool startEnabled, bool stopEnabled);
    void setAccountLabel(const std::string& text);

    // Placeholders of the drop-downs in the console's language: the
    // toolkit's own is English, and a select is as wide as its placeholder,
    // so each fixed list takes its longest option. The engine select reads
    // as the engine summary does until the engines are known, then takes
    // the longest of them (fitEngineSelectPlaceholder).
    void fitSelectPlaceholders();
    void fitEngineSelectPlaceholder();

    // Texts refreshed by other parts.
    void setRecognitionToggle(const std::string& caption, bool running);

    toolkit::Window& window() { return *m_window; }
    std::shared_ptr<toolkit::Window> windowPtr() { return m_window; }

    // --- the controls ---
    RoundedToggleButton configToggle, userCenterToggle;
    std::shared_ptr<toolkit::Select> inputDeviceSelect;
    std::shared_ptr<toolkit::Container> voiceRateRow;
    std::shared_ptr<toolkit::Select> regionSelect;
    std::shared_ptr<toolkit::Container> voicePanelHolder;
    std::shared_ptr<toolkit::Button> sourceLanguageButton;
    std::shared_ptr<toolkit::Select> sourceLanguageSelect; // never placed
    std::shared_ptr<toolkit::Button> targetLanguageButton;
    std::shared_ptr<toolkit::Select> engineSelect;
    std::shared_ptr<toolkit::Select> sentenceCutSelect;
    std::shared_ptr<toolkit::Select> providerSelect;
    std::shared_ptr<toolkit::Button> singleWindowSettingsButton;
    RoundedButton singleWindowToggle;
    std::shared_ptr<toolkit::Button> hotwordButton, sensitiveWordsButton, replacementRulesButton, meetingSceneButton,
        meetingAIButton, speechScriptButton;
    std::shared_ptr<toolkit::Button> resetOverlayButton, colorSettingsButton, subtitleSettingsButton, asrConfigButton,
        topMostButton, transparencyButton;
    std::shared_ptr<toolkit::Button> backgroundWindowButton, chooseBackgroundButton, clearBackgroundButton;
    std::shared_ptr<toolkit::Label> backgroundImageLabel;
    std::shared_ptr<toolkit::Select> backgroundModeSelect;
    std::shared_ptr<toolkit::RichText> selectedTargetsLine;
    std::shared_ptr<toolkit::Check> hideSourceCheck;
    std::shared_ptr<toolkit::Button> hideTranslationButton;
    std::shared_ptr<toolkit::Button> clearScreenButton, switchRecognitionLanguageButton;
    std::shared_ptr<toolkit::Button> startButton, stopButton;
    RoundedButton projectionToggle;
    std::shared_ptr<toolkit::Button> savePositionsButton;
    std::shared_ptr<toolkit::Label> recognitionStatusLabel;
    std::shared_ptr<toolkit::Text> clipWarning;
    std::vector<std::shared_ptr<toolkit::Rectangle>> levelBars;
    std::shared_ptr<toolkit::Rectangle> levelMeterBack; // set by assemble()
    std::shared_ptr<toolkit::Label> statusLabel;
    std::shared_ptr<toolkit::Label> accountLabel;
    std::shared_ptr<toolkit::Button> changePasswordButton, contactSupportButton, logoutButton;
    // Off the window.
    RoundedButton recognitionToggle;
    std::shared_ptr<toolkit::Button> translationToggle;
    RoundedButton captureButton;
    std::shared_ptr<toolkit::Label> levelPercentLabel;
    std::shared_ptr<toolkit::Button> clearInputButton;
    std::shared_ptr<toolkit::Entry> sourceEntry;
    std::shared_ptr<toolkit::Label> translatorLabel;
    std::shared_ptr<toolkit::Label> diagnosticsLabel;
    std::shared_ptr<toolkit::Button> displayStyleButton;
    std::shared_ptr<toolkit::Button> accountButton;

    // The pages and their area.
    std::shared_ptr<toolkit::Container> configPage, userCenterPage, pageArea, controlCard;
    std::shared_ptr<toolkit::Rectangle> pageBacking;
    // The two boxes of the window-visibility row and of the main button row
    // (for the alignment check).
    std::shared_ptr<toolkit::Container> hideSourceCell, hideTranslationCell;
    std::vector<std::shared_ptr<toolkit::Container>> mainButtonCells;

private:
    // Construction, in two steps.
    void makeConfigControls(IconLoader& icons, const ConsoleInitialState& init);
    void makeRunControls(IconLoader& icons, const ConsoleInitialState& init);
    // The steps of assemble: the two pages in their card, and the control card.
    std::shared_ptr<toolkit::Container> assembleConfigPage();
    std::shared_ptr<toolkit::Container> assembleUserCenterPage();
    std::shared_ptr<toolkit::Container> assemblePages();
    std::shared_ptr<toolkit::Container> assembleControlCard();
    void showPage(bool config);

    std::shared_ptr<toolkit::Window> m_window;
    bool m_configShown = true;
    std::shared_ptr<toolkit::PopUp> m_sourcePopup;
    std::function<void(const std::string&)> m_sourceHandler;
};

} // namespace ui
