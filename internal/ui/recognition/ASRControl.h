#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "internal/core/Clock.h"
#include "internal/core/Context.h"
#include "internal/core/Result.h"
#include "internal/core/Task.h"
#include "internal/core/TaskGroup.h"
#include "internal/asr/EngineSeams.h"
#include "internal/ui/recognition/ASRControlPorts.h"
#include "internal/ui/recognition/ASRSessionCommon.h"
#include "internal/ui/recognition/BystanderFilter.h"
#include "internal/ui/runtime/DiagLog.h"
#include "internal/ui/recognition/RecognizedTextState.h"
#include "internal/ui/recognition/SpeechScriptPort.h"
#include "internal/ui/runtime/StringPrefs.h"
#include "internal/ui/runtime/UITaskQueue.h"

// Recognition start, stop and engine choice. Exactly one engine is in use at
// a time; starting makes sure capture runs on the chosen input and starts
// the engine's session task; stopping cancels it, commits what is still live
// and asks for one last translation. Also the automatic switch to Azure
// Speech for languages only Azure recognises, and back.
namespace ui {

inline constexpr std::string_view prefASREngine = "ui.asr_engine";
inline constexpr std::string_view prefDSModel = "ui.ds_model";
inline constexpr std::string_view prefDSPunctuationMode = "ui.ds_punctuation_mode";

inline constexpr std::string_view sentenceCutVADLabel = "断句：VAD（出句快，连续讲话推荐）";
inline constexpr std::string_view sentenceCutSemanticLabel = "断句：语义（标点更准，出句慢）";

// A drop-down as recognition drives it; the console binds a toolkit select
// to it. UI thread only.
class ASRSelectPort {
public:
    virtual ~ASRSelectPort() = default;
    virtual std::vector<std::string> options() const = 0;
    virtual void setOptions(std::vector<std::string> options) = 0;
    virtual std::string selected() const = 0;
    // Chooses a listed option and runs the change handler, also when it was
    // chosen already; anything else is ignored.
    virtual void setSelected(const std::string& label) = 0;
    // Chooses without running the handler.
    virtual void setSelectedQuietly(const std::string& label) = 0;
    virtual void setChangeHandler(std::function<void(const std::string&)> fn) = 0;
    virtual void setEnabled(bool on) = 0;
    virtual void refresh() = 0;
};

// What the audio chunk feed reads for every chunk: the engine id and the
// engine that id selects (none when that engine does not exist).
struct ASRFeedTarget {
    std::string engineID;
    std::shared_ptr<asr::AudioSink> sink;
};

// The three session bodies in place of the engines' own (a test's). Each
// runs on its session's task; the runner is kept alive by every task.
class ASRSessionRunner {
public:
    virtual ~ASRSessionRunner() = default;
    virtual void runQwen(const ASRSessionParts& env, std::shared_ptr<asr::QwenEngine> engine) = 0;
    virtual void runDashScope(const ASRSessionParts& env, std::shared_ptr<asr::DashScopeEngine> engine,
        std::function<void()> onExit)
        = 0;
    virtual void runAzure(const ASRSessionParts& env, std::shared_ptr<asr::AzureEngine> engine, std::string startLanguage)
        = 0;
};

// context_enabled and context_max_sentences of asr_dashscope.json.
struct ASRDashScopeContext {
    bool enabled = false;
    int maxSentences = 5;
};

// The shell's recognition state. Everything runs on the UI thread except
// the readers marked "any thread". Create with std::make_shared; queued UI
// tasks and session labels hold it weakly. Destruction cancels the session
// and joins its tasks.
class ASRControl : public std::enable_shared_from_this<ASRControl> {
public:
    ASRControl(core::Clock& clock, UITaskQueue& queue, std::shared_ptr<RecognizedTextState> text,
        std::shared_ptr<BystanderFilter> bystanders, DiagLoggerPtr diag, StringPreferenceStore* prefs,
        SpeechScriptPort* script, ASRControlPorts ports, LiveFacts facts = {});
    ~ASRControl();
    ASRControl(const ASRControl&) = delete;
    ASRControl& operator=(const ASRControl&) = delete;

    // --- Start-up ---
    void setQwenEngine(std::shared_ptr<asr::QwenEngine> engine);
    void setDashScopeEngine(std::shared_ptr<asr::DashScopeEngine> engine, ASRDashScopeContext context);
    void setAzureEngine(std::shared_ptr<asr::AzureEngine> engine);
    void setAsrEngineSummary(std::string summary)
    {
        m_engineSummary.store(std::make_shared<const std::string>(std::move(summary)));
    }
    void setSessionRunner(std::shared_ptr<ASRSessionRunner> runner) { m_runner = std::move(runner); }
    // What sessions judge bystanders and strip echo with.
    void setSessionHelpers(ASRBystanderJudgeFn judge, ASREchoContextFn echo);
    // The last part of building the engines: the start id, the engine
    // select's options and selection (no handler runs), the sentence-cut
    // select; the engine select's handler becomes applyASREngineChoice.
    void buildEngineSelects(ASRSelectPort* engineSelect, ASRSelectPort* sentenceCutSelect);
    // The recognition controls: the engine select's handler becomes
    // onASREngineSelected.
    void attachRecognitionControls();

    // --- Recognition ---
    void startASR();
    void stopASR();
    void restartASR(bool restart);
    void toggleASR();
    void onASREngineSelected(const std::string& label);
    void applyASREngineChoice(const std::string& label);
    void onSentenceCutModeSelected(const std::string& label);
    void enableAzureSpeech(std::string_view key, std::string_view region, std::string_view endpoint);
    bool ensureAzureForLanguages(std::string_view reason);

    void updateASRToggleCaption();
    void updateEngineStatusLabel();
    // recognitionStatusLabel, for the engine set-up.
    void showRecognitionStatus(const std::string& text) const { setRecognitionStatus(text); }
    void syncSentenceCutModeSelect();
    bool isASREngineAvailable(std::string_view id) const;
    std::string azureOnlyLanguageNotice() const;

    // --- Any thread ---
    bool asrRunning() const { return m_running.load() != 0; }
    std::string engineID() const;
    std::shared_ptr<const ASRFeedTarget> feedTarget() const { return m_feedTarget.load(); }
    std::string azureForcedFrom() const { return *m_azureForcedFrom.load(); }
    std::string asrEngineSummary() const { return *m_engineSummary.load(); }

    // Calls off a restart that waits, then waits for every session task's
    // end, under the quit's deadline: for tests and shutdown. The tasks
    // still running once it passed (its end returned: a test's).
    std::vector<std::string> waitSessionsEnded();

private:
    class SessionStatus;
    void setEngineID(std::string id);
    // The steps an engine choice takes, with or without the provider notice.
    void chooseEngine(const std::string& id, const std::string& label, bool notice);
    void publishFeedTarget();
    std::string currentSpeaker() const;
    std::string selectedDevice() const;
    bool ensureCapture() const;
    void setRecognitionStatus(const std::string& text) const;
    // The status of a start: the operator's answer, or progress while a
    // restart's start runs (startForRestart).
    void setStatus(const std::string& text) const;
    // A start that cannot go on: recognition's failure, the operator's
    // answer unless a restart's start runs.
    void startFailed(const std::string& text) const;
    // The stop; `answer`: the operator's, told on the status line (a
    // session's failure stops quietly and says why itself).
    void stop(bool answer);
    // The start restartASR asks for once its delay has passed.
    void startForRestart();
    // Creates the session context; the previous cancel function is replaced.
    core::Context newSessionContext();
    void cancelSession();
    // Compare-and-set of the running flag; the session number or 0.
    std::uint64_t claimRunning();
    ASRSessionParts sessionEnv(const core::Context& ctx);
    void startTask(std::string name, std::function<void()> body);
    void resetForStart();

    void startQwen();
    void startDashScope();
    void startAzure();

    core::Clock& m_clock;
    UITaskQueue& m_queue;
    const std::shared_ptr<RecognizedTextState> m_text;
    const std::shared_ptr<BystanderFilter> m_bystanders;
    const DiagLoggerPtr m_diag;
    StringPreferenceStore* const m_prefs;
    SpeechScriptPort* const m_script;
    const ASRControlPorts m_ports;
    // The status line, display mode and speaker language; the sessions read
    // the latter two from their tasks.
    const LiveFacts m_facts;
    std::shared_ptr<ASRSessionRunner> m_runner;
    ASRBystanderJudgeFn m_judge;
    ASREchoContextFn m_echo;

    // UI thread.
    // A restart's start runs: what it says is progress (setStatus).
    bool m_restartStart = false;
    std::shared_ptr<asr::QwenEngine> m_qwen;
    std::shared_ptr<asr::DashScopeEngine> m_dashScope;
    ASRDashScopeContext m_dsContext;
    std::shared_ptr<asr::AzureEngine> m_azure;
    ASRSelectPort* m_engineSelect = nullptr;
    ASRSelectPort* m_sentenceCutSelect = nullptr;

    mutable std::mutex m_idMu; // the engine id is read by the feed and the labels
    std::string m_engineID = std::string("none");
    std::atomic<std::shared_ptr<const ASRFeedTarget>> m_feedTarget;
    // Written on the UI thread, read from any: each change is a new snapshot.
    std::atomic<std::shared_ptr<const std::string>> m_azureForcedFrom { std::make_shared<const std::string>() };
    std::atomic<std::shared_ptr<const std::string>> m_engineSummary { std::make_shared<const std::string>("未配置") };

    // 0 while idle, else the number of the session that set it: an ending
    // session clears only its own.
    std::atomic<std::uint64_t> m_running { 0 };
    std::atomic<std::uint64_t> m_sessionCounter { 0 };

    // Guards the running session's cancel.
    std::mutex m_sessionMu;
    std::function<void()> m_sessionCancel;

    // The session tasks, which end through their sessions' cancel, and the
    // restart's wait, which ends at its stop.
    core::TaskGroup m_tasks;
};

} // namespace ui
