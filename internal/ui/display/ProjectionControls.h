#pragma once

#include <functional>
#include <memory>
#include <string>

#include "internal/ui/display/ProjectionSwitches.h"
#include "internal/ui/look/ControlWidgets.h"
#include "internal/ui/look/IconResources.h"

namespace toolkit {
class Button;
class Check;
class PopUp;
class Text;
class Window;
}

// The control window's buttons over the subtitle windows, with their
// handlers and captions; the control window places them. UI thread.
namespace ui {

class ProjectionControls final : public ProjectionButtonsPort {
public:
    // `mainWindow` is where the hide-translation pop-up opens (it outlives
    // the controls); the pop-up lists the switches' targets;
    // `openSingleWindowSettings` is absent without a single window; `icons`
    // finds the buttons' icon files (absent: the default folders).
    ProjectionControls(ProjectionSwitches& switches, HideRules& hide, toolkit::Window* mainWindow,
        std::function<void()> openSingleWindowSettings, IconLoader* icons = nullptr);
    ~ProjectionControls() override;
    ProjectionControls(const ProjectionControls&) = delete;
    ProjectionControls& operator=(const ProjectionControls&) = delete;

    std::shared_ptr<toolkit::Button> projectionButton;
    std::shared_ptr<toolkit::Check> hideSpeakerCheck;
    std::shared_ptr<toolkit::Button> hideTranslationButton;
    std::shared_ptr<toolkit::Button> clearButton;
    std::shared_ptr<toolkit::Text> singleWindowLabel;
    RoundedButton singleWindowButton;
    std::shared_ptr<toolkit::Button> singleWindowSettingsButton;

    void refreshProjectionButton(const std::string& caption);
    void refreshSingleWindowModeButton() override;
    void refreshHideTranslationButton() override;
    // The pop-up with one check box per target language.
    void showHideTranslationPopup();
    const std::shared_ptr<toolkit::PopUp>& popup() const { return m_popup; }

private:
    ProjectionSwitches& m_switches;
    HideRules& m_hide;
    toolkit::Window* m_mainWindow;
    bool m_hasSingle;
    std::shared_ptr<toolkit::PopUp> m_popup;
};

} // namespace ui
