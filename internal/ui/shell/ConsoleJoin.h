#pragma once

#include <memory>
#include <string>

#include "internal/translate/SensitiveWords.h"
#include "internal/ui/console/RecognitionConsole.h"
#include "internal/ui/console/TranslationPanel.h"
#include "internal/ui/console/WordFilterWindows.h"
#include "internal/ui/look/IconResources.h"
#include "internal/ui/recognition/ASREngineSetup.h"
#include "internal/ui/shell/ControlWindow.h"
#include "internal/ui/shell/StandIns.h"
#include "toolkit/Application.h"

// The console windows and the translation panel as the shell joins them:
// the panel takes the translation controls' places in the control window,
// and the settings buttons open the real windows. UI thread.
namespace ui {

class LiveJoint;

// The translation panel over the road. The neighbours it cannot reach
// itself (the hidden-window button, the voice panel, the subtitle windows,
// recognition) are the shell's hooks; the switch's icon comes from the
// shell's icon folders.
std::unique_ptr<TranslationPanel> newShellTranslationPanel(TranslationRoad& road, StringPreferenceStore* prefs,
    UITaskQueue& queue, std::shared_ptr<toolkit::Window> main, TranslationPanelPort* neighbours, IconLoader& icons);

// The panel's widgets where the control window had placed its own in their
// initial state; call before ControlWindow::assemble.
void placeTranslationPanel(ControlWindow& console, TranslationPanel& panel);

struct ConsoleWindowsParts {
    toolkit::Application* app = nullptr;
    std::shared_ptr<toolkit::Window> main;
    LiveJoint* joint = nullptr; // required
    const ASREngineSetup* engines = nullptr; // required
    DiagLoggerPtr diag;
    StringPreferenceStore* prefs = nullptr;
    // The recognition settings files; empty: the per-user ones.
    std::string qwenPath, dashScopePath;
    core::Environment environment; // whose home holds the per-user files
    translate::ProtectionLists* protection = nullptr; // required
    // Told when a synced list changed; null: nobody.
    SettingsSyncPort* sync = nullptr;
    // The meeting selection as recognition terms come from it.
    MeetingRecognitionPort* meeting = nullptr;
};

// The recognition settings, hot-word and word-filter windows.
class ConsoleWindows {
public:
    explicit ConsoleWindows(ConsoleWindowsParts parts);
    // Closes its windows: they use the roads and the word lists.
    ~ConsoleWindows();
    ConsoleWindows(const ConsoleWindows&) = delete;
    ConsoleWindows& operator=(const ConsoleWindows&) = delete;

    // Closes every window of these that is open (the quit; the destructor).
    void closeWindows();

    RecognitionConsole& recognition() { return *m_recognition; }
    WordFilterConsole& wordFilters() { return *m_wordFilters; }

private:
    std::shared_ptr<RecognitionConsole> m_recognition;
    std::unique_ptr<WordFilterConsole> m_wordFilters;
};

} // namespace ui
