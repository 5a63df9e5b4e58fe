/*
 * Creates the control window's buttons for the subtitle windows and keeps their captions, icons
 * and colours in step with the switches. Taps go to ProjectionSwitches, which changes the state
 * and calls back through the ProjectionButtonsPort to refresh the buttons. Hide states are read
 * straight from the hide rules, but changed only through the switches. The object registers itself
 * with the switches at the end of construction and unregisters in its destructor, so the switches
 * must outlive it.
 */
#include "internal/ui/display/ProjectionControls.h"

#include "internal/ui/look/IconResources.h"
#include "internal/ui/look/PopupCard.h"
#include "toolkit/Shapes.h"
#include "toolkit/Text.h"
#include "toolkit/Window.h"
#include "toolkit/layouts/GridLayout.h"
#include "toolkit/layouts/Make.h"
#include "toolkit/widget/Button.h"
#include "toolkit/widget/Check.h"
#include "toolkit/widget/Label.h"
#include "toolkit/widget/PopUp.h"

namespace ui {

// m_hasSingle is taken from the callback here, before the body moves the callback into the
// settings button.
ProjectionControls::ProjectionControls(ProjectionSwitches& switches, HideRules& hide, toolkit::Window* mainWindow,
    std::function<void()> openSingleWindowSettings, IconLoader* icons)
    : m_switches(switches)
    , m_hide(hide)
    , m_mainWindow(mainWindow)
    , m_hasSingle(static_cast<bool>(openSingleWindowSettings))
{
    IconSource source(icons);
    IconLoader& loader = *source;
    projectionButton = newIconButton("字幕投屏：隐藏", buttonIconWithFallback("dorvik_projection.png", "visibility", loader),
        [this] { m_switches.toggleProjectionWindows(); });
    hideSpeakerCheck = toolkit::Check::make("隐藏识别窗口");
    // Set before the handler is attached, so showing the current state can't be taken for a tap.
    hideSpeakerCheck->setChecked(m_hide.hideSpeaker());
    hideSpeakerCheck->setChangeHandler([this](bool on) { m_switches.setSourceWindowHidden(on); });
    hideTranslationButton = toolkit::Button::makeWithIcon("隐藏译文窗口", std::string(hideTranslationIcon(0)),
        [this] { showHideTranslationPopup(); });
    hideTranslationButton->setImportance(toolkit::Importance::Low);
    clearButton = newIconButton("清屏", buttonIconWithFallback("dorvik_clear.png", "delete", loader),
        [this] { m_switches.clearScreen(); });
    singleWindowLabel = newFieldLabel("单窗口模式");
    singleWindowButton = wrapRoundedButton(toolkit::Button::make("关闭", [this] { m_switches.toggleSingleWindowMode(); }),
        ToggleInactiveFill, 6);
    singleWindowButton.Button->setImportance(toolkit::Importance::Low);
    singleWindowSettingsButton = toolkit::Button::make("单窗口设置", std::move(openSingleWindowSettings));
    if (!m_hasSingle)
        singleWindowSettingsButton->hide();

    // Registered only after the buttons exist, because a refresh may arrive through the port from
    // then on. The two refreshes that follow replace the starting captions with the real state.
    m_switches.setButtons(this);
    refreshSingleWindowModeButton();
    refreshHideTranslationButton();
}

// The switches outlive the controls: they stop reaching these buttons.
ProjectionControls::~ProjectionControls() { m_switches.setButtons(nullptr); }

// The caption is handed in by the caller; unlike the two refreshes below, it isn't worked out from
// the switches and isn't part of the port.
void ProjectionControls::refreshProjectionButton(const std::string& caption)
{
    if (projectionButton)
        projectionButton->setText(caption);
}

void ProjectionControls::refreshSingleWindowModeButton()
{
    if (!singleWindowButton.Button)
        return;
    // Without a single window there is nothing to toggle, so the container goes, and the button
    // with its coloured background.
    if (!m_hasSingle) {
        singleWindowButton.Container->hide();
        return;
    }
    const bool on = m_switches.singleWindowModeOn();
    singleWindowButton.Button->setText(on ? "开启" : "关闭");
    singleWindowButton.SetColor(on ? ToggleActiveFill : ToggleInactiveFill);
}

void ProjectionControls::refreshHideTranslationButton()
{
    if (!hideTranslationButton)
        return;
    // The icon depends on the count and the caption carries it, so both are set together.
    const int n = m_switches.hiddenTranslationCount();
    hideTranslationButton->setIcon(std::string(hideTranslationIcon(n)));
    hideTranslationButton->setText(m_switches.hideTranslationCaption());
}

// Builds a new pop-up on each call, so the check boxes show the targets and hide rules of that
// moment; a later change of targets doesn't alter an open one. Without a main window it does
// nothing.
void ProjectionControls::showHideTranslationPopup()
{
    toolkit::Window* main = m_mainWindow;
    if (!main)
        return;
    std::vector<std::string> languages = m_switches.targets();
    auto title = toolkit::Label::make("隐藏哪些语言的译文窗口");
    title->setStyle({ .bold = true });
    auto note = toolkit::Label::make("勾上的语言不显示译文窗口，翻译和语音输出照常。");
    note->setWrapping(toolkit::TextWrap::Word);
    toolkit::ObjectPtr choices;
    if (languages.empty()) {
        choices = toolkit::Label::make("还没有选翻译语言。");
    } else {
        std::vector<toolkit::ObjectPtr> checks;
        for (const std::string& lang : languages) {
            auto check = toolkit::Check::make(lang);
            check->setChecked(m_hide.translationLanguageHidden(lang));
            // The language is captured by value, since the list is local to this call. The switch
            // also saves the choice, refreshes the button's count and syncs the windows.
            check->setChangeHandler([this, lang](bool on) { m_switches.setTranslationWindowHidden(lang, on); });
            checks.push_back(check);
        }
        choices = toolkit::newGrid(3, std::move(checks));
    }
    // m_popup is assigned only after this button is made, so the handler reads the member at tap
    // time.
    auto dismiss = newDismissButton("关闭", [this] {
        if (m_popup)
            m_popup->hide();
    });
    m_popup = showLightPopup(*main, toolkit::newVBox({ title, note, choices, dismiss }), 460);
}

} // namespace ui
