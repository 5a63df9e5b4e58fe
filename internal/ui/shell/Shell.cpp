#include "internal/ui/shell/Shell.h"
#include "internal/ui/shell/DisplayStop.h"

#include <cstdlib>
#include <thread>

#include "internal/audio/SpeechGate.h"
#include "internal/audio/TestAudio.h"
#include "internal/core/Format.h"
#include "internal/core/Log.h"
#include "internal/core/Strings.h"
#include "internal/translate/SensitiveWords.h"
#include "internal/ui/look/PopupCard.h"
#include "internal/ui/runtime/StatusSources.h"
#include "internal/ui/look/ToolkitStringPrefs.h"
#include "internal/ui/overlay/FontFolders.h"
#include "internal/ui/overlay/ToolkitTheme.h"
#include "internal/ui/runtime/FileWords.h"
#include "internal/ui/windows/X11WindowControl.h"
#include "internal/platform/ChildProcess.h"
#include "toolkit/MainThread.h"

namespace ui {

// ---- start-up ----

Shell::Shell(ShellOptions options)
    : m_opt(std::move(options))
    , m_ctx(*m_opt.context)
    , m_app(*m_opt.app)
    , m_clock(m_ctx.clock())
{
    TOOLKIT_ASSERT_MAIN_THREAD();
    // What the store holds is written when the quit's deadline passes (the
    // fault follows it into the diagnostics log).
    m_writeStoreAtExpiry = m_ctx.quitDeadline().atExpiry(
        [&prefs = m_app.preferences()](const core::QuitDeadline::Fault&) { (void)prefs.flush(); });
    // What the start could not read, before anything else reads it: the
    // preference store (read as the application was made), the display
    // profiles (read in main) and the settings files, each set aside or kept
    // by its store and listed on the card.
    m_damaged.add(m_app.preferences().unread());
    m_damaged.add(m_ctx.displayProfilesUnread());
    for (auto& u : checkStartSettingsFiles(m_ctx.environment(),
             { m_opt.translatorConfigPath, m_opt.qwenPath, m_opt.dashScopePath, m_opt.azurePath, m_opt.ttsPath, {} },
             m_ctx.hosts()))
        m_damaged.add(std::move(u));

    buildLook();

    openMainWindow();

    // Task failures reach the diagnostics log once it exists.
    m_previousFailureHook = m_ctx.sinks().setTaskFailureHook(
        [this](const std::string& name, const std::string& failure, const std::string& stack) {
            diagPrintf(m_diag, "named_task_panic name=%q recovered=%v stack=%q", name, failure, stack);
        });

    // The UI task pump, before anything posts.
    startUIPump();
    mark("pump");
    openDiagnostics();

    // Languages, translation settings, the labels. The
    // console exists before the roads so their first texts reach it.
    buildConsole();
    reportPreferenceWrites();

    // Audio.
    buildAudio();
    // Engines, voice output, the display side and both roads.
    buildRoads();
    // The web-service account, before the windows that report to it.
    buildAccount();
    // The meeting's scenes on the account, its selection on the roads.
    buildMeeting();
    joinScript();
    // The controls' behaviour, the layout, the shell callbacks.
    wireControls();
    followSession();
    m_console->assemble();
    mark("layout");

    // The saved size now, the position once the native window exists.
    const auto restore = readMainWindowRestore(m_app.preferences());
    m_window->resize(restore.size);
    m_tasks.start("apply_window_options_later", [this, restore](std::stop_token st) {
        restoreMainWindowPosition(*m_windowCtl, m_clock, m_window.get(), restore,
            [this](const std::string& l) { diagPrintf(m_diag, "%s", l); }, st);
    });

    startDiagnosticsTicker();
    auto& queue = m_ctx.queue();

    // Quit.
    buildQuit();

    // Every handler is set: the press log wraps them before the window shows.
    instrumentConsole(*m_console, m_diag, m_clock);

    // The login gate covers the window from the first frame.
    auto setup = m_opt.setupLoginWindow ? m_opt.setupLoginWindow : m_account->loginGate();
    m_account->setLoginPage(setup(*m_window,
        [&queue](std::string source, std::function<void()> fn) { queue.enqueueUI(source, std::move(fn)); },
        [this](const LoginIdentity& who) { m_account->login(who); }));
    m_account->showLoginPage();
    // The saved login the page could not read is listed where it now is.
    m_damaged.add(m_account->savedLogin().unread());
    m_damaged.add(m_account->protector().keyUnread());
    mark("login_gate");
    // The version check at start, with the login page in place.
    startUpdateChecks();
}

void Shell::buildLook()
{
    // The application (made by the caller) and its store.
    m_icons = m_opt.iconFolders.empty() ? std::make_unique<IconLoader>() : std::make_unique<IconLoader>(m_opt.iconFolders);
    if (auto icon = m_icons->loadAppIconResource())
        m_app.setIcon(icon);
    m_prefs = std::make_unique<ToolkitStringPrefs>(m_app.preferences());

    // The application font theme over the toolkit's base theme.
    if (!m_opt.fontRoots)
        m_opt.fontRoots = defaultFontFolderRoots();
    m_fontTheme = setCJKFontIfNeeded(*m_opt.fontRoots, toolkitBaseTheme(), m_prefs.get(),
        [this](std::vector<FontResourcePtr> fonts) { m_app.fonts().setFallbackFonts(toolkitFontResources(fonts)); },
        m_app.fonts().sharedFiles());
    if (m_fontTheme)
        m_app.setTheme(toolkitTheme(m_fontTheme));
    m_app.context().setDialogTexts(programDialogTexts());
}

void Shell::openMainWindow()
{
    // The main window.
    m_window = m_app.newWindow("沐澜声 - 主控制台");
    m_ctx.windowLabels().set(m_window.get(), "main");
    if (m_app.icon())
        m_window->setIcon(m_app.icon());
    m_native = m_opt.windowControl ? m_opt.windowControl
                                   : std::make_shared<X11WindowControl>(m_app.driver(), platform::defaultLauncher(),
                                       m_ctx.environment());
    m_windowCtl = std::make_unique<windowctl::WindowCtl>(*m_native);
}

void Shell::startUIPump()
{
    auto& queue = m_ctx.queue();
    // The high lane wakes the loop at once instead of waiting for the frame.
    auto& driver = m_app.driver();
    queue.setWake([&driver] { driver.requestUrgent(); });
    queue.setUrgentWake([&driver] { driver.requestUrgent(); });
    m_pump = driver.addFrameCallback([&queue] { queue.pumpUITasks(); });
    m_urgentPump = driver.addUrgentCallback([&queue] { queue.pumpUrgentUITasks(); });
}

void Shell::openDiagnostics()
{
    // The diagnostics log (off unless SIMULTALK_DIAG is "1").
    if (m_opt.allowDiagnostics) {
        auto logger = openProgramDiagLogger(m_ctx.environment(), programDiagLogs(), "app-run",
            [this](const std::string& line) { log(line); });
        if (logger) {
            m_diag = logger;
            m_ctx.queue().setDiagLogger(m_diag);
            m_diag->Printf("app_start exe=%q wd=%q os=%s arch=%s num_cpu=%d", m_opt.programPath, m_opt.workingDir,
                std::string("linux"), std::string("amd64"), static_cast<int>(std::thread::hardware_concurrency()));
        }
    }
}

void Shell::buildConsole()
{
    ConsoleInitialState init;
    auto& prefs = m_app.preferences();
    init.topMost = prefs.boolean("ui.overlay_top_most", false);
    init.overlayOpacity = static_cast<float>(prefs.floating("ui.overlay_opacity", 1));
    init.backgroundWindowVisible = prefs.boolean("ui.background_image_window_visible", false);
    init.backgroundImagePath = std::string(core::trimSpace(prefs.string("ui.background_image_window_path", "")));
    init.backgroundMode = std::string(core::trimSpace(prefs.string("ui.background_image_window_mode", "拉伸")));
    if (init.backgroundMode.empty())
        init.backgroundMode = "拉伸";
    init.projectionVisible = prefs.boolean("ui.proj_window_visible", false);
    init.speakerHidden = prefs.boolean("ui.proj_hide_source", false);
    init.voiceRate = prefs.floating("ui.voice_output_rate", 1);
    m_console = std::make_unique<ControlWindow>(m_window, *m_icons, init);
    m_labels = std::make_unique<ConsoleStatus>(*m_console, m_clock, m_ctx.queue(), m_diag);
    m_console->fitSelectPlaceholders();
}

void Shell::reportPreferenceWrites()
{
    // The lists of words and rules are single keys whose entries merge when
    // the file changed under the run.
    m_app.preferences().setMerge(translate::replacementRulesPrefKey, translate::mergeStoredRules);
    m_app.preferences().setMerge(translate::sensitiveWordsPrefKey, translate::mergeStoredWords);
    // A write of the preference store that fails (the log has each) reaches
    // the operator: the store's failure on the status line while the window
    // lives, told again at every failure, until a write succeeds. So does a
    // file a write found changed into one that does not read, set aside on
    // the way (held apart from the write's failure).
    const StatusSource source = statusSource::store(m_app.preferences().file());
    m_app.preferences().setWriteReports(
        [&queue = m_ctx.queue(), labels = m_labels.get(), diag = m_diag, source](const core::Error& err) {
            diagPrintf(diag, "preferences_write_failed err=%q", err.message());
            queue.enqueueUI("preferences_write_failed",
                [labels, source, text = "状态：偏好设置保存失败 - " + fileFailureWords(err)] { labels->fail(source, text); });
        },
        [&queue = m_ctx.queue(), labels = m_labels.get(), source] {
            queue.enqueueUI("preferences_written", [labels, source] { labels->recover(source); });
        },
        [&queue = m_ctx.queue(), labels = m_labels.get(), diag = m_diag](const core::UnreadFile& u) {
            diagPrintf(diag, "preferences_set_aside path=%q cause=%q", u.path.string(), u.cause);
            queue.enqueueUI("preferences_set_aside",
                [labels, text = "状态：偏好设置文件 " + setAsideWords(u)] { labels->holdStatusText(text); });
        });
}

void Shell::startDiagnosticsTicker()
{
    // The diagnostics ticker and label, reading the display's
    // counters and latency windows too.
    if (m_opt.diagnosticsTicker) {
        m_tasks.start("runtime_diag_ticker", m_opt.diagnosticsTicker);
    } else {
        m_ticker = std::make_unique<DiagnosticsTicker>(m_clock, m_diag,
            shellDiagnosticsSources(m_ctx.queue(), m_joint->translation(), m_display->road(), *m_labels));
        m_tasks.start("runtime_diag_ticker", [t = m_ticker.get()](std::stop_token st) { t->run(st); });
    }
    m_labels->setDiagnosticsText(diagLabelStartText(m_diag));
}

Shell::~Shell()
{
    TOOLKIT_ASSERT_MAIN_THREAD();
    // Quit if nobody did (a test that ends without closing), then make sure
    // no task outlives what it uses.
    if (m_shutdown)
        m_shutdown->quitApplication();
    stopBackgroundWork();
    endIfTasksOutlived();
    // The display side outlives the wiring its window operations ask.
    if (m_display)
        m_display->joinScriptMode(nullptr);
    m_pump.reset();
    m_urgentPump.reset();
    m_ctx.sinks().setTaskFailureHook(std::move(m_previousFailureHook));
    // The store outlives the shell (the application writes it last).
    m_app.preferences().setWriteReports({}, {}, {});
    m_ctx.queue().setUrgentWake({});
    m_ctx.queue().setWake({});
    // No login or logout reaches the rooms below once they start to go.
    m_sessionFollowers.clear();
    // The plans change what the console and the display show.
    m_meetingPlans.reset();
    // The script window acts through the manager and the native dialogs.
    if (m_scriptWindows)
        m_scriptWindows->closeWindow();
    // The meeting AI console uses the account's sync and both roads.
    m_meetingAIConsole.reset();
    // The scene window answers from the meeting's sync and selection.
    m_meetingScene.reset();
    // The console's windows and panel use both roads: they go first.
    m_recognitionConsole.reset();
    // The account's sync reads the console's hot words.
    m_account.reset();
    m_consoleWindows.reset();
    // The console's windows held the meeting's hooks; its calls ended with
    // the account's.
    m_meeting.reset();
    m_displayConsole.reset();
    m_translationControls = nullptr;
    m_translationPanel.reset();
    // The joint before the rest: recognition, then translation; then the
    // display, while the window-operation worker it uses still runs.
    m_joint.reset();
    m_display.reset();
    if (m_window && !m_window->closed())
        m_window->close();
}

void Shell::mark(std::string m) { m_marks.push_back(std::move(m)); }

void Shell::setStatusLine(const std::string& text) { m_labels->setStatusText(text); }

std::vector<std::string> Shell::marks() const { return m_marks; }

void Shell::log(const std::string& line) const
{
    if (m_opt.log)
        m_opt.log(line);
    else
        core::logf("%s", line);
}

void Shell::buildAudio()
{
    auto& prefs = m_app.preferences();
    m_audio = m_opt.audio ? m_opt.audio : m_ctx.audio();
    m_audioState = audio::NewState();
    audio::RecorderOptions ro;
    ro.audio = m_audio;
    ro.processes = m_opt.processes ? m_opt.processes : m_ctx.processes();
    ro.clock = &m_clock;
    ro.testAudioPath = [path = audio::testAudioFilePath(m_ctx.environment())] { return path; };
    m_recorder = audio::NewRecorder(m_audioState, ro);
    m_recorder->SetChunkDurationMS(80);
    const std::string device(core::trimSpace(prefs.string("ui.audio_input_device_id", "")));
    if (!device.empty())
        m_recorder->SetSelectedDevice(device);
    m_gate = std::make_shared<audio::SpeechGate>(std::chrono::milliseconds(80), std::chrono::milliseconds(900));

    buildCaptureControls();
    auto sub = m_audioState->Subscribe(16);
    m_stateSubscription = std::move(sub.registration);
    m_tasks.start("audio_state_subscription", [this, q = sub.queue](std::stop_token st) { m_capture->watchAudioState(q, st); });
    // The devices are listed by the task below; a failure of that listing
    // is held on the status line as capture's error.
    m_audioStatus = "状态：登录后自动开始拾音";
    m_tasks.start("audio_device_refresh", [this](std::stop_token st) { m_capture->refreshInputDevicesLoop(st); });
}

void Shell::buildAccount()
{
    m_account = std::make_unique<AccountJoin>(m_ctx, *m_prefs, *m_labels, *m_protection, *m_joint);
}

void Shell::buildMeeting()
{
    m_meeting = std::make_unique<MeetingJoin>(m_ctx, *m_prefs, m_account->service(), *m_joint, m_engines, m_meetingSnapshots,
        m_diag, [this] { return m_consoleWindows ? m_consoleWindows->recognition().storedHotwords() : std::vector<std::string> {}; },
        [script = m_script](const std::string& language) { return script->recognitionTerms(language); });
    m_meetingAI = std::make_unique<MeetingAIJoin>(m_ctx, m_account->service().sharedClient(), m_account->protector(),
        m_meetingHistory, *m_labels);
    // Set aside, or kept while its key cannot be used: listed with the rest.
    m_damaged.add(m_meetingAI->pending().unread());
    // The key the pending corrections (and the saved login) are protected
    // with, when it cannot be used: named where the user mends it.
    m_damaged.add(m_account->protector().keyUnread());
    m_meetingAI->startOutbox(m_tasks);
}

void Shell::buildMeetingAIConsole()
{
    MeetingAIConsoleParts p;
    p.context = &m_ctx;
    p.app = &m_app;
    p.parent = m_window;
    p.joint = m_joint.get();
    p.meeting = m_meeting.get();
    p.meetingAI = m_meetingAI.get();
    p.prefs = m_prefs.get();
    p.lists = m_protection.get();
    p.settingsSync = &m_account->settingsSync();
    p.status = m_labels.get();
    p.qwenPath = m_opt.qwenPath;
    p.diag = m_diag;
    m_meetingAIConsole = std::make_unique<MeetingAIConsole>(std::move(p));
}

void Shell::buildDisplayConsole()
{
    DisplayConsoleParts p;
    p.app = &m_app;
    p.main = m_window;
    p.context = &m_ctx;
    p.display = m_display.get();
    p.prefs = m_prefs.get();
    p.ctl = m_windowCtl.get();
    p.status = m_labels.get();
    p.icons = m_icons.get();
    m_displayConsole = std::make_unique<DisplayConsole>(std::move(p));
}

void Shell::wireControls()
{
    auto& c = *m_console;
    auto& road = m_joint->translation();
    auto& control = *m_joint->recognition().control;
    ConsoleWindowsParts cw;
    cw.app = &m_app;
    cw.main = m_window;
    cw.joint = m_joint.get();
    cw.engines = &m_engines;
    cw.diag = m_diag;
    cw.prefs = m_prefs.get();
    cw.qwenPath = m_opt.qwenPath;
    cw.dashScopePath = m_opt.dashScopePath;
    cw.environment = m_ctx.environment();
    cw.protection = m_protection.get();
    cw.sync = &m_account->settingsSync();
    cw.meeting = &m_meeting->selection();
    m_consoleWindows = std::make_unique<ConsoleWindows>(std::move(cw));
    m_account->attachHotwords(m_consoleWindows->recognition());
    // The engines, the translator and the hot words exist: the stored
    // selection applies, and scene changes revalidate it from now on.
    m_meeting->selection().start();
    auto tap = [](const std::shared_ptr<toolkit::Button>& b, std::function<void()> fn) { b->setTapHandler(std::move(fn)); };

    // Start and stop over the language state and the recognition control.
    buildStartStop();
    tap(c.startButton, [this] { m_startStop->startTranslation(); });
    tap(c.stopButton, [this] { m_startStop->stopTranslation(); });
    tap(c.clearInputButton, [this] { m_startStop->clearInputHistory(); });
    tap(c.recognitionToggle.Button, [&control] { control.toggleASR(); });
    tap(c.translationToggle, [this] { m_translationControls->toggleTranslation(); });
    tap(c.targetLanguageButton, [this] { m_translationPanel->showTargetLanguagePicker(); });
    c.providerSelect->setChangeHandler([this](const std::string& label) { m_translationControls->onTranslatorProviderSelected(label); });

    // The display controls and the settings windows of other parts.
    auto& rc = m_consoleWindows->recognition();
    auto& wf = m_consoleWindows->wordFilters();
    tap(c.hotwordButton, [&rc] { rc.openHotwordConfig(); });
    tap(c.sensitiveWordsButton, [&wf] { wf.openSensitiveWordsWindow(); });
    tap(c.replacementRulesButton, [&wf] { wf.openReplacementRulesWindow(); });
    tap(c.asrConfigButton, [&rc] { rc.openASRRecognitionConfig(); });
    // The display page's own controls, and the look's and the picture's
    // windows behind the console's buttons.
    m_displayConsole->place(c);

    m_meetingScene = std::make_unique<MeetingSceneJoin>(MeetingSceneJoinParts { &m_ctx, &m_app, m_window, m_meeting.get(),
        &road.languages, &road.provider, m_labels.get(), diagPrintFnFor(m_diag) });
    tap(c.meetingSceneButton, [this] { m_meetingScene->toggleMeetingSceneWindow(); });
    joinScriptWindow();
    tap(c.speechScriptButton, [this] { toggleSpeechScriptWindow(); });
    buildMeetingAIConsole();
    tap(c.meetingAIButton, [this] { m_meetingAIConsole->toggleMeetingAIPanel(); });
    placeAccountButtons();

    buildRecognitionConsole();
    buildProviderSettings();
    c.sourceLanguageSelect->setSelectedQuietly(road.languages.sourceLanguage());
    c.sourceLanguageButton->setText(road.languages.sourceLanguage());

    // The labels as the state stands.
    m_translationControls->refreshTranslationToggleButton();
    m_translationControls->refreshSelectedTargetsLabel();
    m_translationControls->refreshTranslatorProviderOptions();
    c.translatorLabel->setText("Translator: " + road.provider.translatorName());
    m_startStop->updateStartStopButtons();
    m_voicePanel->refreshVoiceOutputPanel();

    m_meetingPlans = std::make_unique<MeetingPlanJoin>(MeetingPlanJoinParts { &m_ctx, m_prefs.get(), &m_account->service(),
        m_joint.get(), m_recognitionConsole.get(), m_console.get(), m_translationControls, m_voicePanel.get(), m_display.get(),
        m_labels.get(), m_window, diagPrintFnFor(m_diag), m_script.get() });
    // A plan's state that does not read may hold the operator's settings
    // from before the plan: set aside whole here, before any plan check
    // reads it, and named on the card.
    m_damaged.add(meetingplan::Read(m_ctx.environment()).unread);
}

void Shell::show()
{
    TOOLKIT_ASSERT_MAIN_THREAD();
    if (m_shown)
        return;
    m_shown = true;
    // The main window caps the scale of decorated windows; shown,
    // shrunk to its content and not resizable.
    m_app.driver().SetDecoratedScaleReference(m_window.get());
    // Sized before it exists: the native window is made at its content's
    // size. Shrunk after mapping, it waits for the window manager, and the
    // frames painted meanwhile show the content shifted down and cut off.
    m_window->resize({ 1, 1 });
    m_window->setFixedSize(true);
    m_window->show();
    mark("show");
    showDamagedFiles();
}

void Shell::showDamagedFiles()
{
    auto files = m_damaged.all();
    if (files.empty())
        return;
    m_damagedCard = ui::showLightInformation(*m_window, DamagedFilesTitle, damagedFilesMessage(files));
}

void Shell::run()
{
    show();
    m_app.run();
    // The loop ended; no task may outlive the objects it uses.
    stopBackgroundWork();
    endIfTasksOutlived();
}

void Shell::stopBackgroundWork()
{
    stopTasks();
    // No script job reaches the roads once they go.
    if (m_script)
        noteOutlived(m_script->shutdown());
    // What the rooms left on the context's runner (a translation, a probe,
    // a check of a script) is cancelled and waited for, and nothing more is
    // taken, before anything it reaches goes.
    noteOutlived(m_ctx.tasks().shutdown());
}

void Shell::noteOutlived(const std::vector<std::string>& names)
{
    m_outlived.insert(m_outlived.end(), names.begin(), names.end());
}

void Shell::endIfTasksOutlived()
{
    if (m_outlived.empty())
        return;
    // The deadline passed and its end returned (a test's): the stores were
    // written then; nothing the tasks use may be freed.
    core::QuitDeadline::endNow(&m_ctx.quitDeadline(), m_outlived);
}

void Shell::displayLost(const std::string& display)
{
    TOOLKIT_ASSERT_MAIN_THREAD();
    if (m_shutdown)
        m_shutdown->displayLost(display);
    stopBackgroundWork();
    // Written at every quit; changes of the last moments would be lost.
    (void)m_app.preferences().flush();
}

void Shell::stopTasks()
{
    // The account's calls end and its uploads stop before anything they
    // report to goes.
    if (m_account)
        m_account->close();
    // First: a task blocked on a window operation is released by the close.
    if (m_display && m_windowOps && !stopDisplayWork(m_display->styles(), *m_windowOps))
        noteOutlived({ "window_op_queue" });
    noteOutlived(m_tasks.stopAll());
    if (m_capture)
        noteOutlived(m_capture->stopTasks());
}

} // namespace ui
