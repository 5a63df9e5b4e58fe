#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "internal/core/Subscription.h"
#include "internal/ui/display/LangStyleOverrides.h"
#include "internal/ui/display/SubtitleStyles.h"
#include "internal/ui/look/IconResources.h"
#include "internal/ui/look/ToggleWindowManager.h"
#include "toolkit/widget/Button.h"

namespace toolkit {
class Application;
class Window;
class Select;
}

namespace ui {

// What the settings windows ask their owner besides the look. Each answer
// may be left to the windows' own default.
class StyleSettingsPort {
public:
    virtual ~StyleSettingsPort() = default;
    // The languages the per-language window offers; none: the speaker's
    // language, then every language with a display.
    virtual std::optional<std::vector<std::string>> langStyleLanguages() const { return std::nullopt; }
    // Takes a status text from the per-language window; false leaves it to
    // the UI task "lang_style_status" that writes the status line.
    virtual bool takeLangStyleStatus(const std::string&) { return false; }
    // The display mode at start; none: the stored one.
    virtual std::optional<DisplayMode> displayMode() const { return std::nullopt; }
    // Whether there is a single window whose settings window can open; its
    // button is hidden otherwise.
    virtual bool hasSingleWindowSettings() const { return false; }
    virtual std::shared_ptr<toolkit::Window> singleWindowSettings() { return nullptr; }
};

// The look's controls and its settings windows: "显示样式", "字幕设置",
// "颜色设置", "语言字幕样式配置" and the single window's settings, each behind
// its own button and toggle manager; the shadow, transparency and top-most
// captions; the colour pickers. Every window builds its own widgets over the
// one look, and each widget follows every change, so a change made in one
// window shows in the others. UI thread.
class StyleSettingsWindows {
public:
    // `owner`: may be null, and outlives the windows. `icons`: the shell's
    // loader; null: one of its own.
    StyleSettingsWindows(toolkit::Application& app, std::shared_ptr<toolkit::Window> mainWindow, SubtitleStyles& styles,
        LangStyleOverrides& overrides, StyleSettingsPort* owner = nullptr, IconLoader* icons = nullptr);
    ~StyleSettingsWindows();

    // The start-up selections of the two drop-downs, each running its
    // handler once.
    void startSelections();

    void toggleDisplayStyleWindow();
    // Closes every settings window that is open (the quit; the destructor).
    void closeWindows();
    void toggleSubtitleSettingsWindow();
    void toggleColorSettingsWindow();
    void toggleLangStyleWindow();
    void toggleSingleWindowSettings();

    // The control window's buttons (made on first use).
    std::shared_ptr<toolkit::Button> displayStyleButton();
    std::shared_ptr<toolkit::Button> subtitleSettingsButton();
    std::shared_ptr<toolkit::Button> colorSettingsButton();
    std::shared_ptr<toolkit::Button> singleWindowSettingsButton();
    std::shared_ptr<toolkit::Button> transparencyButton();
    std::shared_ptr<toolkit::Button> topMostButton();
    void refreshTransparencyButton();
    void refreshTopMostButton();

    // The colour dialog over the window that holds `anchor` (else the main
    // window), in its advanced form, preset to `colour` (white when none).
    void showColorPickerDialog(const toolkit::ObjectPtr& anchor, const std::string& title, const std::string& message,
        std::optional<RGBA> colour, std::function<void(RGBA)> callback);

    // The windows while they are open (tests).
    std::shared_ptr<toolkit::Window> displayStyleWindow() const { return m_displayStyle.window(); }
    std::shared_ptr<toolkit::Window> subtitleSettingsWindow() const { return m_subtitleSettings.window(); }
    std::shared_ptr<toolkit::Window> colorSettingsWindow() const { return m_colorSettings.window(); }
    std::shared_ptr<toolkit::Window> langStyleWindow() const { return m_langStyle.window(); }

private:
    struct Controls;
    class LangStyleLook;
    std::shared_ptr<Controls> newControls();
    std::shared_ptr<toolkit::Window> newSettingsWindow(const std::string& title, toolkit::Size size,
        const std::function<toolkit::ObjectPtr(Controls&)>& build);
    std::shared_ptr<toolkit::Window> buildLangStyleWindow();
    void pickColor(const toolkit::ObjectPtr& anchor, ColorRow row);
    void pickShadowColor(const toolkit::ObjectPtr& anchor);
    std::vector<std::shared_ptr<toolkit::Window>> openWindows() const;

    toolkit::Application& m_app;
    IconSource m_icons;
    std::shared_ptr<toolkit::Window> m_main;
    SubtitleStyles& m_styles;
    LangStyleOverrides& m_overrides;
    StyleSettingsPort* m_owner = nullptr;
    ToggleWindowManager m_displayStyle, m_subtitleSettings, m_colorSettings, m_langStyle, m_singleWindow;
    std::shared_ptr<toolkit::Button> m_displayStyleBtn, m_subtitleSettingsBtn, m_colorSettingsBtn, m_singleBtn,
        m_transparencyBtn, m_topMostBtn;
    core::Subscription m_listener;
};

} // namespace ui
