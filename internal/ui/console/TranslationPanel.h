#pragma once

#include <memory>
#include <string>
#include <vector>

#include "internal/ui/look/IconResources.h"
#include "internal/ui/runtime/UITaskQueue.h"
#include "internal/ui/translation/TranslationControls.h"
#include "toolkit/Container.h"
#include "toolkit/Window.h"
#include "toolkit/widget/Button.h"
#include "toolkit/widget/Check.h"
#include "toolkit/widget/PopUp.h"
#include "toolkit/widget/RichText.h"
#include "toolkit/widget/Select.h"

// The control window's translation controls: the "多选" button and the
// target picker it pops up, the summary line "目前选择翻译语言：...", the
// translation switch and the translation-API drop-down. The panel is the
// control window side of TranslationControls; the shell places its widgets
// and hands it its neighbours as one port. UI thread.
namespace ui {

class TranslationRoad;

// What the control window's neighbours do for the translation controls:
// the subtitle windows, the voice panel, recognition and the meeting
// selection. UI thread unless a method says otherwise.
class TranslationPanelPort {
public:
    virtual ~TranslationPanelPort() = default;
    virtual void refreshHideTranslationButton() = 0;
    virtual void refreshVoiceOutputPanel() = 0;
    virtual void setSourceWindowTitle() = 0;
    // Runs on the window-operation worker.
    virtual void syncLanguageWindows() = 0;
    virtual bool recognitionRunning() const = 0;
    virtual void stopASR() = 0;
    virtual void updateStartStopButtons() = 0;
    virtual void updateEngineStatusLabel() = 0;
    virtual std::string meetingTranslationHint() const = 0;
};

class TranslationPanel final : public TranslationControlsPort {
public:
    // `mainWindow` shows the picker and the information cards.
    // `neighbours`: absent, none of them is reached; else it outlives the panel.
    // `icons`: the shell's loader; null: one of the panel's own.
    TranslationPanel(TranslationRoad& road, StringPreferenceStore* prefs, UITaskQueue& queue,
        std::shared_ptr<toolkit::Window> mainWindow, TranslationPanelPort* neighbours, IconLoader* icons = nullptr);
    ~TranslationPanel() override;

    TranslationControls& controls() { return m_controls; }

    // The switch, the drop-down and the summary line as the current state
    // has them.
    void showCurrentState();

    // "多选": opens the picker, or closes it discarding the ticks.
    void showTargetLanguagePicker();
    void hideTargetLanguagePicker();
    bool pickerShown() const;
    // The picker while it is open.
    const std::shared_ptr<toolkit::PopUp>& pickerPopUp() const { return m_popup; }
    const std::vector<std::shared_ptr<toolkit::Check>>& pickerBoxes() const { return m_boxes; }

    // The widgets the control window places.
    const std::shared_ptr<toolkit::Button>& multiSelectButton() const { return m_multiSelect; }
    const std::shared_ptr<toolkit::RichText>& selectedTargetsLabel() const { return m_summary; }
    const std::shared_ptr<toolkit::Button>& translationToggleButton() const { return m_toggle; }
    const std::shared_ptr<toolkit::Select>& providerSelect() const { return m_provider; }

    // TranslationControlsPort.
    void setTranslationToggle(const std::string& caption, bool highImportance) override;
    void setSelectedTargetsLabel(const std::string& text) override;
    void refreshHideTranslationButton() override;
    void refreshVoiceOutputPanel() override;
    void setSourceWindowTitle() override;
    void syncLanguageWindows() override;
    bool recognitionRunning() const override;
    void stopASR() override;
    void updateStartStopButtons() override;
    void showLightInformation(const std::string& title, const std::string& message) override;
    void setProviderOptions(const std::vector<std::string>& entries, const std::string& selected) override;
    void updateEngineStatusLabel() override;
    std::string meetingTranslationHint() const override;

private:
    void assertUIThread() const { ST_ASSERT_UI_THREAD(m_queue); }
    std::shared_ptr<toolkit::Container> buildPicker();

    UITaskQueue& m_queue;
    std::weak_ptr<toolkit::Window> m_main;
    TranslationPanelPort* m_neighbours;
    TranslationControls m_controls;

    std::shared_ptr<toolkit::Button> m_multiSelect;
    std::shared_ptr<toolkit::RichText> m_summary;
    std::shared_ptr<toolkit::Button> m_toggle;
    std::shared_ptr<toolkit::Select> m_provider;
    std::shared_ptr<toolkit::PopUp> m_popup;
    std::vector<std::shared_ptr<toolkit::Check>> m_boxes;
};

} // namespace ui
