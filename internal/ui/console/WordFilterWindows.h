#pragma once

#include <functional>
#include <memory>

#include "internal/translate/SensitiveWords.h"
#include "internal/ui/console/SettingsSyncPort.h"
#include "internal/ui/console/WordFilters.h"
#include "internal/ui/look/ToggleWindowManager.h"
#include "internal/ui/runtime/StatusLine.h"
#include "internal/ui/runtime/UITaskQueue.h"
#include "toolkit/Application.h"

// The settings windows of the sensitive words and the replacement rules,
// and the control window's two buttons that open and close them. UI thread.
namespace ui {

// New windows, not yet shown, over the current lists.
std::shared_ptr<toolkit::Window> createSensitiveWordsConfigWindow(toolkit::Application& app, SensitiveWordsConfigParams params);
std::shared_ptr<toolkit::Window> createReplacementRulesConfigWindow(toolkit::Application& app,
    ReplacementRulesConfigParams params);

struct WordFilterConsoleParts {
    toolkit::Application* app = nullptr;
    std::shared_ptr<toolkit::Window> parent; // the control window
    UITaskQueue* queue = nullptr;            // required
    translate::ProtectionLists* lists = nullptr;
    StringPreferenceStore* prefs = nullptr;
    StatusLine* status = nullptr;
    // refreshTranslationDisplays: the audience displays show the lists'
    // effect at once (the shell joins the display side).
    std::function<void()> refreshTranslationDisplays;
    SettingsSyncPort* sync = nullptr;
};

// The buttons "敏感词配置" and "替换词配置".
class WordFilterConsole {
public:
    explicit WordFilterConsole(WordFilterConsoleParts parts);

    void openSensitiveWordsWindow();
    void openReplacementRulesWindow();

    ToggleWindowManager& sensitiveWordsWindows() { return m_words; }
    ToggleWindowManager& replacementRulesWindows() { return m_rules; }

private:
    WordFilterConsoleParts m_parts;
    ToggleWindowManager m_words;
    ToggleWindowManager m_rules;
};

} // namespace ui
