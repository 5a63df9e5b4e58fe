#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "internal/meetingdomain/Domain.h"
#include "internal/ui/console/RecognitionSettings.h"
#include "internal/ui/console/MeetingRecognitionPort.h"
#include "internal/ui/console/SettingsSyncPort.h"
#include "internal/ui/look/ToggleWindowManager.h"
#include "internal/ui/recognition/BystanderFilter.h"
#include "internal/ui/runtime/DiagLog.h"
#include "internal/ui/runtime/StatusLine.h"
#include "internal/ui/runtime/StringPrefs.h"
#include "internal/ui/runtime/UITaskQueue.h"
#include "toolkit/Application.h"

// The control window's two recognition buttons, "ASR识别配置" and
// "热词识别优化": when they refuse, the one-window-per-button toggling, and
// what the windows are handed: the status line, a forced reconnect, the
// bystander mode, the meeting's recognition terms and the notice to
// settings sync.
namespace ui {

// Recognition control and the speaker language as the recognition buttons'
// windows reach them. UI thread.
class RecognitionConsolePort {
public:
    virtual ~RecognitionConsolePort() = default;
    // The selected engine id, whether a session runs, and restartASR.
    virtual std::string engineID() const = 0;
    virtual bool asrRunning() const = 0;
    virtual void restartASR(bool restart) = 0;
    // After a DashScope save: the session loop reads the context settings.
    virtual void dashScopeSaved(const asr::DashScopeInferenceFileConfig& cfg) = 0;
    virtual std::string speakerLanguage() const = 0;
};

struct RecognitionConsoleParts {
    toolkit::Application* app = nullptr;
    // The control window: the settings windows open next to it.
    std::shared_ptr<toolkit::Window> parent;
    UITaskQueue* queue = nullptr; // required
    DiagLoggerPtr diag;
    StringPreferenceStore* prefs = nullptr;
    StatusLine* status = nullptr; // statusLabel
    RecognitionSettingsRecords records;
    // Each absent when its settings file disables the engine.
    std::shared_ptr<QwenSettingsEngine> qwen;
    std::shared_ptr<DashScopeSettingsEngine> dashScope;
    std::shared_ptr<BystanderModeCell> bystanderMode;
    // Absent: no engine is selected and none runs.
    std::shared_ptr<RecognitionConsolePort> recognition;
    // Absent: no meeting selection, no scene terms.
    MeetingRecognitionPort* meeting = nullptr;
    SettingsSyncPort* sync = nullptr;
};

// Create with std::make_shared; posted tasks and window callbacks hold it
// weakly. UI thread unless a method says otherwise.
class RecognitionConsole : public std::enable_shared_from_this<RecognitionConsole> {
public:
    explicit RecognitionConsole(RecognitionConsoleParts parts);

    // --- "ASR识别配置" ---
    void openASRRecognitionConfig();
    std::shared_ptr<toolkit::Window> buildASRRecognitionConfigWindow();
    void forceASRReconnect();
    // Any thread.
    void postASRConfigStatus(const std::string& text);
    std::string getBystanderMode() const;
    void setBystanderMode(const std::string& mode);

    // --- "热词识别优化" ---
    void openHotwordConfig();
    std::shared_ptr<toolkit::Window> buildHotwordConfigWindow();
    // Any thread.
    void postHotwordStatus(const std::string& text);
    void markHotwordsChanged(const std::vector<std::string>& list);
    std::vector<std::string> sceneRecognitionTerms() const;
    void reapplyRecognitionContext(const std::vector<std::string>& list);

    // The hot words of the recognition settings record.
    std::vector<std::string> storedHotwords() const;
    // applyHotwords with the console's record, engines and hooks.
    core::Result<> applyHotwords(std::vector<std::string> list);
    // For settings sync, from any thread: the list is applied in a UI task,
    // since the record and the engines' lists belong to the UI thread.
    void applyHotwordsFromSync(std::vector<std::string> list);

    ToggleWindowManager& asrConfigWindows() { return m_asrWindows; }
    ToggleWindowManager& hotwordWindows() { return m_hotwordWindows; }

private:
    class ASRWindow;
    class HotwordWindow;
    class OwnHotwordContext;
    void assertUIThread() const { ST_ASSERT_UI_THREAD(*m_parts.queue); }
    std::string engineID() const;
    std::string speakerLanguage() const;
    void setStatus(const std::string& text) const;
    int storedHotwordCount() const;
    // The count postHotwordStatus logs, kept for callers off the UI thread.
    void noteHotwordCount();

    RecognitionConsoleParts m_parts;
    ToggleWindowManager m_asrWindows;
    ToggleWindowManager m_hotwordWindows;
    std::atomic<int> m_hotwordCount { 0 };
};

} // namespace ui
