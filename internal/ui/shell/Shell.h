#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <string>
#include <vector>

#include "internal/audio/Recorder.h"
#include "internal/audio/State.h"
#include "internal/platform/Audio.h"
#include "internal/platform/Processes.h"
#include "internal/tts/VoiceOutput.h"
#include "internal/core/Subscription.h"
#include "internal/ui/runtime/StatusSources.h"
#include "internal/ui/account/AccountJoin.h"
#include "internal/ui/console/CaptureControls.h"
#include "internal/ui/console/VoiceOutputPanel.h"
#include "internal/ui/app/AppContext.h"
#include "internal/ui/live/LiveJoint.h"
#include "internal/ui/live/StartStop.h"
#include "internal/ui/live/VoiceOutputSynthesis.h"
#include "internal/ui/look/IconResources.h"
#include "internal/ui/look/SelectAdapter.h"
#include "internal/ui/overlay/AppFontTheme.h"
#include "internal/ui/recognition/ASREngineSetup.h"
#include "internal/ui/runtime/WindowOpQueue.h"
#include "internal/ui/shell/ConsoleJoin.h"
#include "internal/ui/shell/ConsoleRecognition.h"
#include "internal/ui/shell/ConsoleStatus.h"
#include "internal/ui/shell/ControlWindow.h"
#include "internal/ui/shell/DamagedFiles.h"
#include "internal/ui/shell/DisplayConsole.h"
#include "internal/ui/display/DisplayJoin.h"
#include "internal/ui/shell/MainWindowGeometry.h"
#include "internal/ui/shell/MeetingAIConsole.h"
#include "internal/ui/shell/MeetingAIJoin.h"
#include "internal/ui/shell/MeetingJoin.h"
#include "internal/ui/shell/MeetingPlanJoin.h"
#include "internal/ui/shell/MeetingSceneJoin.h"
#include "internal/ui/shell/ShellDiagnostics.h"
#include "internal/ui/shell/ShellTasks.h"
#include "internal/ui/shell/Shutdown.h"
#include "internal/ui/shell/StandIns.h"
#include "internal/ui/script/ScriptModeJoin.h"
#include "internal/ui/script/SpeechScriptManager.h"
#include "internal/ui/translation/TranslationControls.h"
#include "internal/windowctl/WindowCtl.h"
#include "toolkit/Application.h"

// The program's spine: the shell builds every long-lived object once, in a
// fixed order, joins them, shows the control window and ends cleanly. The
// constructor runs the start-up up to the login gate; run() shows the
// window and runs the event loop. A test builds a Shell on its own
// application and context and drives frames instead of run().
namespace ui {

struct ShellOptions {
    AppContext* context = nullptr;     // required; its UI queue is the program's
    toolkit::Application* app = nullptr; // required; made on the main thread
    // Capture and processes; null: the application context's.
    std::shared_ptr<platform::AudioSystem> audio;
    std::shared_ptr<platform::Processes> processes;
    // Where the icon files are looked for; empty: the working folder, then
    // the program's folder.
    std::vector<std::filesystem::path> iconFolders;
    // Where the interface and display fonts are looked for; none: beside
    // the program, under the working folder and the system's font folders.
    std::optional<FontFolderRoots> fontRoots;
    // The per-user settings files; empty: the default ones (~/.simulTalk).
    std::string translatorConfigPath, qwenPath, dashScopePath, azurePath, ttsPath;
    // The login gate; empty: the web service's.
    SetupLoginWindowFn setupLoginWindow;
    // "runtime_diag_ticker"'s body; empty: the diagnostics ticker.
    DiagnosticsTickerFn diagnosticsTicker;
    // Native window control; null: X11 over the application's driver.
    std::shared_ptr<platform::WindowControl> windowControl;
    // The standard log; empty: core::logf.
    std::function<void(const std::string&)> log;
    // Whether the diagnostics log may be opened (SIMULTALK_DIAG decides too).
    bool allowDiagnostics = true;
    // The region probe; empty: both DashScope regions over HTTPS.
    RegionProbeFn regionProbe;
    // The working folder and program path the start line reports.
    std::string programPath, workingDir;
};

// The exit status when the quit did not end within its deadline: a
// failure, as every fatal error of the program.
inline constexpr int TasksOutlivedExitStatus = 1;

class Shell {
public:
    // Runs the start-up up to the login gate; an error of the translation
    // settings does not end it (the embedded default is used and the file
    // reported).
    explicit Shell(ShellOptions options);
    ~Shell();
    Shell(const Shell&) = delete;
    Shell& operator=(const Shell&) = delete;

    // Shows the window at its content's minimum size and runs the event
    // loop until quit. Every background task is stopped before return: the
    // shell's, script mode's and the context's runner's (which takes no
    // more), each waited for under the quit's deadline, whose passing ends
    // the process (the context's core::QuitDeadline: the store written, the
    // fault said, TasksOutlivedExitStatus, nothing freed).
    void run();
    // The showing half of run(), without the loop (tests run frames themselves).
    void show();
    // Stops every task the shell started, under the deadline; the quit does
    // it too after the loop ends.
    void stopTasks();
    // The tasks still running when the deadline passed and its end returned
    // (a test's; empty: every one ended, and what they used may go).
    const std::vector<std::string>& outlivedTasks() const { return m_outlived; }
    // The connection to the display is lost and the process is about to end
    // without destroying anything (threads still running may use what the
    // shell holds): the quit's steps that need no window
    // (the pending corrections saved, voice output, recognition, capture,
    // the diagnostics log and the UI task pump stopped), then every task
    // and the script's jobs, whose last saves of the script state land
    // first, and the preference store written. Main thread.
    void displayLost(const std::string& display);

    ControlWindow& console() { return *m_console; }
    StartStop& startStop() { return *m_startStop; }
    Shutdown& shutdown() { return *m_shutdown; }
    LiveJoint& joint() { return *m_joint; }
    DisplayJoin& display() { return *m_display; }
    DisplayConsole& displayConsole() { return *m_displayConsole; }
    TranslationControls& translationControls() { return *m_translationControls; }
    TranslationPanel& translationPanel() { return *m_translationPanel; }
    ConsoleWindows& consoleWindows() { return *m_consoleWindows; }
    ConsoleRecognition& recognitionConsole() { return *m_recognitionConsole; }
    CaptureControls& capture() { return *m_capture; }
    VoiceOutputControls& voiceOutput() { return *m_voicePanel; }
    toolkit::Window& mainWindow() { return *m_window; }
    // The tasks started, in start order.
    std::vector<std::string> startedTasks() const { return m_tasks.names(); }
    // Start-up marks in order ("pump", "login_gate", "show", ...).
    std::vector<std::string> marks() const;
    bool loginPageShown() const { return m_account->loginPageShown(); }
    const std::string& accountName() const { return m_account->userName(); }
    AccountJoin& account() { return *m_account; }
    SpeechScriptManager& script() { return *m_script; }
    std::vector<core::UnreadFile> damagedFiles() const { return m_damaged.all(); }
    // The status line as every room writes it.
    ConsoleStatus& labels() { return *m_labels; }
    // The card listing damaged files, once the window showed (or null).
    const std::shared_ptr<toolkit::PopUp>& damagedFilesCard() const { return m_damagedCard; }

private:
    class RunConsole;
    class QuitSteps;
    class SourceBox;
    class Voice;
    class WindowOps;
    class ProviderPorts;
    class UpdateNeighbours;
    class SessionWindows;
    class RecognitionPorts;
    class AudioConsole;
    class RecognitionChoices;
    class TranslationNeighbours;

    void mark(std::string m);
    void log(const std::string& line) const;
    // Every task the shell started stopped, then script mode's jobs and the
    // context's runner, under the deadline: what they use may go from here
    // on, unless one was still running when the deadline passed.
    void stopBackgroundWork();
    // Tasks still running when the deadline passed (its end returned).
    void noteOutlived(const std::vector<std::string>& names);
    // A task was still running when the deadline passed and its end
    // returned (a test's): it may still use anything the shell holds, so
    // nothing is freed and the process ends (QuitDeadline::endNow).
    void endIfTasksOutlived();
    // Start-up steps, in the order the constructor takes them.
    void buildLook();
    void openMainWindow();
    void startUIPump();
    void openDiagnostics();
    void buildConsole();
    void startDiagnosticsTicker();
    void reportPreferenceWrites();
    void buildAudio();
    // AudioJoin.cpp: the capture controls and the voice-output rows.
    void buildCaptureControls();
    void buildVoiceOutputControls(std::shared_ptr<audio::Player> player);
    AudioConsole& audioConsole();
    // TranslationJoin.cpp: the translation panel and its neighbours.
    TranslationPanelPort& translationNeighbours();
    void setStatusLine(const std::string& text);
    // RoadsJoin.cpp: voice output, the display side, the joint, the engines.
    void buildRoads();
    void buildJoint();
    // RecognitionJoin.cpp: recognition control's console, capture and
    // service ports, and the console's recognition choices.
    void joinRecognitionPorts(ASRControlPorts& ports);
    void buildRecognitionConsole();
    // TranslationJoin.cpp.
    void buildTranslationPanel();
    // translator.json, when it changed since it was read (mended after it
    // was set aside), read again and put in force before translation starts.
    void rereadTranslatorSettings();
    std::filesystem::path translatorSettingsPath() const;
    // RoadsJoin.cpp.
    void buildDisplay();
    void buildDisplayConsole();
    // ScriptWindowJoin.cpp: the control window's "讲稿模式" and its window.
    void joinScriptWindow();
    void toggleSpeechScriptWindow();
    void wireControls();
    // RunJoin.cpp: start and stop over the joint's live run.
    void buildStartStop();
    // QuitSteps.cpp: the quit over what the shell built.
    void buildQuit();
    void buildAccount();
    void buildMeeting();
    void buildMeetingAIConsole();
    // ScriptJoin.cpp: script mode built on the context, then joined to the roads and windows.
    void buildScriptManager();
    void joinScript();
    // AccountNeighbours.cpp: the account's buttons, the provider rows'
    // neighbours, the version checks' and the rooms that follow the session.
    void placeAccountButtons();
    void buildProviderSettings();
    void startUpdateChecks();
    void followSession();
    void showDamagedFiles();

    ShellOptions m_opt;
    AppContext& m_ctx;
    toolkit::Application& m_app;
    core::Clock& m_clock;
    std::unique_ptr<StringPreferenceStore> m_prefs;
    DamagedFiles m_damaged;
    std::vector<std::string> m_marks;
    ShellTasks m_tasks;
    std::unique_ptr<IconLoader> m_icons;
    std::shared_ptr<AppFontTheme> m_fontTheme;
    std::shared_ptr<toolkit::Window> m_window;
    std::shared_ptr<platform::WindowControl> m_native;
    std::unique_ptr<windowctl::WindowCtl> m_windowCtl;
    DiagLoggerPtr m_diag;
    core::TaskFailureHook m_previousFailureHook; // the context's, put back at the end
    core::Subscription m_pump, m_urgentPump;

    std::unique_ptr<ControlWindow> m_console;
    std::unique_ptr<ConsoleStatus> m_labels;
    std::shared_ptr<SourceBox> m_sourceBox; // shared: complete only in RoadsJoin.cpp
    std::unique_ptr<DisplayJoin> m_display;
    std::unique_ptr<DisplayConsole> m_displayConsole;
    // Capture's and voice output's; closed by the quit.
    std::shared_ptr<platform::AudioSystem> m_audio;
    std::shared_ptr<audio::State> m_audioState;
    std::shared_ptr<audio::Recorder> m_recorder;
    std::shared_ptr<audio::SpeechGate> m_gate;
    std::shared_ptr<AudioConsole> m_audioConsole; // shared: complete only in AudioJoin.cpp
    std::unique_ptr<CaptureControls> m_capture;
    core::Subscription m_stateSubscription;
    std::string m_audioStatus;
    std::shared_ptr<WindowOpQueue> m_windowOps;
    std::shared_ptr<WindowOps> m_windowOpSink; // shared: complete only in RoadsJoin.cpp
    std::shared_ptr<tts::VoiceOutputManager> m_voice;
    VoiceOutputSynthesis m_synthesis;
    std::shared_ptr<Voice> m_voiceSink; // shared: complete only in RoadsJoin.cpp
    std::unique_ptr<VoiceOutputControls> m_voicePanel;
    std::shared_ptr<RecognitionPorts> m_recognitionPorts; // shared: complete only in RecognitionJoin.cpp
    std::unique_ptr<LiveJoint> m_joint;
    std::unique_ptr<translate::ProtectionLists> m_protection;
    std::shared_ptr<TranslationNeighbours> m_translationNeighbours; // shared: complete only in TranslationJoin.cpp
    std::unique_ptr<TranslationPanel> m_translationPanel;
    // translator.json as it was last read, only to tell a change.
    std::unique_ptr<core::UserFile> m_translatorFile;
    TranslationControls* m_translationControls = nullptr; // the panel's
    std::unique_ptr<ConsoleWindows> m_consoleWindows;
    std::shared_ptr<AzureSpeechSettings> m_azure;
    ASREngineSetup m_engines;
    std::unique_ptr<ToolkitSelectSeam<ASRSelectPort>> m_engineSeam, m_cutSeam;
    std::shared_ptr<RecognitionChoices> m_recognitionChoices; // shared: complete only in RecognitionJoin.cpp
    std::unique_ptr<ConsoleRecognition> m_recognitionConsole;
    std::shared_ptr<RunConsole> m_runConsole; // shared: complete only in RunJoin.cpp
    std::unique_ptr<StartStop> m_startStop;
    std::shared_ptr<QuitSteps> m_quitSteps; // shared: complete only in QuitSteps.cpp
    std::unique_ptr<Shutdown> m_shutdown;
    std::unique_ptr<AccountJoin> m_account;
    std::shared_ptr<ProviderPorts> m_providerPorts; // shared: complete only in AccountNeighbours.cpp
    std::shared_ptr<UpdateNeighbours> m_updateNeighbours; // shared: complete only in AccountNeighbours.cpp
    std::shared_ptr<SessionWindows> m_sessionWindows; // shared: complete only in AccountNeighbours.cpp
    std::vector<core::Subscription> m_sessionFollowers;
    // Read by both roads from the start; the meeting selection fills them.
    std::shared_ptr<MeetingSnapshots> m_meetingSnapshots = std::make_shared<MeetingSnapshots>();
    std::unique_ptr<MeetingJoin> m_meeting;
    std::shared_ptr<SpeechScriptManager> m_script;
    std::function<void()> m_scriptWindowRefresh;
    std::unique_ptr<ScriptModeJoin> m_scriptMode;
    class ScriptConsole;
    std::unique_ptr<ScriptConsolePort> m_scriptConsole;
    // Written by both roads from the start; the console reads it.
    std::shared_ptr<MeetingAIHistory> m_meetingHistory;
    std::unique_ptr<MeetingAIJoin> m_meetingAI;
    std::unique_ptr<MeetingAIConsole> m_meetingAIConsole;
    std::unique_ptr<MeetingPlanJoin> m_meetingPlans;
    std::unique_ptr<MeetingSceneJoin> m_meetingScene;
    std::unique_ptr<ToggleWindowManager> m_scriptWindows;
    std::shared_ptr<toolkit::PopUp> m_damagedCard;
    bool m_shown = false;
    std::unique_ptr<DiagnosticsTicker> m_ticker;
    std::vector<std::string> m_outlived;
    core::Subscription m_writeStoreAtExpiry;
};

} // namespace ui
