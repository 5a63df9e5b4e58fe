/*
 * Runs sound capture for the control window and shows its state. Button taps, login, recognition
 * starts and a periodic device check ask for starts and stops; apart from the logout's stop, these
 * take m_busy, run the recorder call in a background task and post the result to the UI queue,
 * where m_busy is freed and a waiting recognition start goes on. The recorder's snapshots come the
 * other way: a watching task thins them out and the UI thread draws them. Both directions write
 * m_running, so a serial decides which report is newer.
 */
#include "internal/ui/console/CaptureControls.h"

#include <algorithm>

#include "internal/core/Context.h"
#include "internal/core/Format.h"
#include "internal/core/Strings.h"
#include "internal/ui/runtime/StatusSources.h"

namespace ui {

namespace {

constexpr toolkit::Color CaptureIdleFill { 58, 64, 85, 255 };
constexpr toolkit::Color CaptureRunningFill { 66, 135, 245, 255 };
constexpr toolkit::Color ClipStroke { 255, 64, 64, 255 };
// The pace of refreshInputDevicesLoop: it lists the devices on every 2nd tick (5 s), or every 8th
// (20 s) while recognition runs.
constexpr auto kDeviceTick = std::chrono::milliseconds(2500);
// The deadline given to the recorder's Stop; stopTasks waits through it too when a stop is under
// way.
constexpr auto kStopWait = std::chrono::seconds(3);

} // namespace

CaptureControls::CaptureControls(CaptureControlsParts parts, CaptureWidgets widgets)
    : m_p(std::move(parts))
    , m_w(std::move(widgets))
{
    ST_ASSERT_UI_THREAD(*m_p.queue);
    // The stored choice counts only when the recorder keeps it once the
    // first listing has read the devices (refreshInputDevicesLoop).
    if (m_p.prefs)
        m_stored = std::string(core::trimSpace(m_p.prefs->StringWithFallback("ui.audio_input_device_id", "")));
    // Starts from the assumption that the bars are drawn unlit: applyAudioState skips a cell whose
    // remembered colour is already the wanted one.
    m_cellColors.assign(m_w.levelBars.size(), LevelBarUnlit);
    if (m_w.inputSelect)
        m_w.inputSelect->setChangeHandler([this](const std::string& label) { onInputDeviceSelected(label); });
    if (m_w.captureButton.Button)
        m_w.captureButton.Button->setTapHandler([this] { toggleCapture(); });
    refreshCaptureButton();
}

// The tasks hold a bare this, so they must have ended before the members go.
CaptureControls::~CaptureControls() { (void)stopTasks(); }

std::vector<std::string> CaptureControls::stopTasks()
{
    {
        // The flag is set under the mutex runTask holds while it starts a task, so no task can
        // slip in once the wait begins. The mutex is released before waiting, so a late runTask
        // returns at once instead of blocking.
        std::lock_guard lock(m_tasksMu);
        m_tasksStopped = true;
    }
    // They end as their calls return (the recorder's own wait included).
    return m_tasks.waitAll();
}

// Once stopTasks has set the flag, fn is dropped without a word and its result is never posted.
void CaptureControls::runTask(std::string name, std::function<void()> fn)
{
    std::lock_guard lock(m_tasksMu);
    if (m_tasksStopped)
        return;
    m_tasks.start(std::move(name), [fn = std::move(fn)](std::stop_token) { fn(); });
}

// Queues fn for the UI thread. The weak pointer expires with this object, so a result still queued
// at destruction does nothing. It is only tested, not held while fn runs, so the object must be
// destroyed on the thread that runs the queue.
void CaptureControls::post(std::string_view name, std::function<void()> fn)
{
    m_p.queue->enqueueUI(name, [alive = std::weak_ptr<int>(m_alive), fn = std::move(fn)] {
        if (alive.lock())
            fn();
    });
}

void CaptureControls::setStatus(const std::string& text)
{
    if (m_p.status)
        m_p.status->setStatusText(text);
}

bool CaptureControls::recognitionRunning() const { return m_p.console && m_p.console->recognitionRunning(); }

void CaptureControls::startRecognition()
{
    if (m_p.console)
        m_p.console->startRecognition();
}

bool CaptureControls::testAudioOn() const { return m_p.console && !m_p.console->testAudioPath().empty(); }

// Lets one capture task in at a time. Whoever gets true owes a store of false, done in the task's
// posted result; a caller that gets false must leave m_busy alone.
bool CaptureControls::tryTakeBusy()
{
    bool expected = false;
    return m_busy.compare_exchange_strong(expected, true);
}

std::string CaptureControls::chosenInputDevice() const
{
    std::shared_lock lock(m_chosenMu);
    return m_chosen;
}

// ---- start and stop ----

bool CaptureControls::startLocalCapture()
{
    diagPrintf(m_p.diag, "capture_start_requested update_status=%t", false);
    auto r = m_p.recorder->Start();
    if (!r) {
        diagPrintf(m_p.diag, "capture_start_failed err=%v", r.error().message());
        return false;
    }
    noteRunning(true);
    diagPrintf(m_p.diag, "capture_started update_status=%t device=%q", false, m_p.recorder->CaptureDeviceID());
    return true;
}

// Blocks for the recorder's stop, so it belongs in a task. When the stop fails, m_running keeps
// its value and the button goes on offering a stop.
bool CaptureControls::stopLocalCapture()
{
    diagPrintf(m_p.diag, "capture_stop_requested update_status=%t", false);
    auto r = m_p.recorder->Stop(core::Context::background(*m_p.clock).withTimeout(kStopWait));
    if (!r) {
        diagPrintf(m_p.diag, "capture_stop_failed err=%v", r.error().message());
        return false;
    }
    noteRunning(false);
    diagPrintf(m_p.diag, "capture_stopped update_status=%t", false);
    return true;
}

void CaptureControls::noteRunning(bool on)
{
    // The serial is read after the start or stop has returned, so a snapshot taken earlier carries
    // a lower one and applyAudioState will not let it overwrite the flag.
    const std::uint64_t serial = m_p.recorder->state().Snapshot().Serial;
    std::lock_guard lock(m_runningMu);
    m_running.store(on);
    m_runningSerial = serial;
}

// Draws from m_busy and m_running as they are now, so it has to be called again after either
// changes.
void CaptureControls::refreshCaptureButton()
{
    ST_ASSERT_UI_THREAD(*m_p.queue);
    auto& b = m_w.captureButton;
    if (!b.Button)
        return;
    if (m_busy.load())
        b.Button->disable();
    else
        b.Button->enable();
    const bool running = m_running.load();
    b.Button->setText(running ? "停止采集" : "开始采集");
    b.SetColor(running ? CaptureRunningFill : CaptureIdleFill);
}

void CaptureControls::toggleCapture()
{
    ST_ASSERT_UI_THREAD(*m_p.queue);
    if (!tryTakeBusy())
        return;
    refreshCaptureButton();
    // Read after m_busy is taken and carried through the task, so the action and its status text
    // agree even if a snapshot changes m_running meanwhile.
    const bool wasRunning = m_running.load();
    runTask("capture_toggle", [this, wasRunning] {
        const bool ok = wasRunning ? stopLocalCapture() : startLocalCapture();
        post("capture_toggle_result", [this, ok, wasRunning] {
            // Freed first: the button is enabled from m_busy, and a resumed recognition start may
            // need to take it again for a capture start of its own.
            m_busy.store(false);
            if (ok)
                setStatus(wasRunning ? "状态：本地音频采集已停止" : "状态：本地音频采集已启动");
            refreshCaptureButton();
            resumeRecognition();
        });
    });
}

// Called from the UI thread and from the device loop, so it reads only atomics, the recorder and
// the console port, and leaves the button to the posted result. It does nothing when disarmed,
// already capturing, using a test audio file or busy.
void CaptureControls::ensureCaptureRunning()
{
    if (!m_armed.load() || m_running.load() || !m_p.recorder->CaptureDeviceID().empty())
        return;
    if (testAudioOn())
        return;
    if (!tryTakeBusy())
        return;
    runTask("capture_monitor_start", [this] {
        const bool ok = startLocalCapture();
        diagPrintf(m_p.diag, "capture_monitor_start ok=%t device=%q", ok, m_p.recorder->CaptureDeviceID());
        post("capture_monitor_start", [this] {
            m_busy.store(false);
            refreshCaptureButton();
            resumeRecognition();
        });
    });
}

void CaptureControls::armCaptureMonitor()
{
    // Armed first, as ensureCaptureRunning returns at once otherwise.
    m_armed.store(true);
    ensureCaptureRunning();
}

void CaptureControls::stopCaptureMonitor()
{
    // Disarmed before the stop, or the device loop's next tick could start capture again.
    m_armed.store(false);
    // Nobody is logged in to recognise for: the line's promise is withdrawn.
    if (dropRecognitionRequest())
        setStatus("状态：已退出登录，不再等音频采集就绪后开启 ASR");
    // Does not ask for m_busy, so a logout's stop is not skipped because another capture task is
    // under way.
    runTask("capture_monitor_stop", [this] { (void)stopLocalCapture(); });
}

void CaptureControls::endCaptureForQuit()
{
    // Disarming comes before the wait, so a device loop tick during it finds nothing to start.
    m_armed.store(false);
    (void)dropRecognitionRequest();
    stopTasks();
}

// ---- the chosen input ----

void CaptureControls::onInputDeviceSelected(const std::string& label)
{
    ST_ASSERT_UI_THREAD(*m_p.queue);
    // Set while applyInputDeviceList fills the drop-down; a change reported then is not the
    // operator's and must not be saved as the choice.
    if (m_selectionQuiet)
        return;
    // The entry the operator picked, by its position: labels are unique,
    // and a position never mixes up two devices of one name.
    const int index = m_w.inputSelect ? m_w.inputSelect->selectedIndex() : -1;
    // The position counts only if its label still matches; otherwise the label is looked up in the
    // list. With no match the id stays empty, and then neither the recorder nor the preference is
    // touched.
    std::string id;
    if (index >= 0 && std::size_t(index) < m_options.size() && m_options[index].label == label)
        id = m_options[index].deviceID;
    else
        for (const auto& o : m_options)
            if (o.label == label)
                id = o.deviceID;
    bool changed = false;
    {
        std::unique_lock lock(m_chosenMu);
        if (id.empty())
            return;
        changed = id != m_chosen;
        m_chosen = id;
    }
    // Told to the recorder even when the choice is unchanged, since its own selection may have
    // moved. The preference and the live switch are for a real change only.
    m_p.recorder->SetSelectedDevice(id);
    if (!changed)
        return;
    if (m_p.prefs)
        m_p.prefs->SetString("ui.audio_input_device_id", id);
    switchInputDeviceLive();
}

void CaptureControls::switchInputDeviceLive()
{
    const std::string id = chosenInputDevice();
    // When no live switch took place, the recorder already knows the choice, and
    // ensureCaptureRunning opens it if the monitor is armed and nothing captures.
    if (m_p.recorder->SwitchDevice(id)) {
        diagPrintf(m_p.diag, "capture_switch_device to=%q asr_running=%t", id,
            recognitionRunning());
        setStatus("状态：已切换音频输入设备");
        return;
    }
    setStatus("状态：已切换音频输入设备");
    ensureCaptureRunning();
}

// Stops and starts capture on the recorder's selected device. False means another task holds
// m_busy, and done is then never called. Otherwise done runs on the UI thread after m_busy is
// freed and before resumeRecognition, so it can still drop the waiting start.
bool CaptureControls::restartCaptureForDevice(std::function<void(bool)> done)
{
    ST_ASSERT_UI_THREAD(*m_p.queue);
    if (!tryTakeBusy())
        return false;
    refreshCaptureButton();
    runTask("capture_restart_device", [this, done = std::move(done)]() mutable {
        (void)stopLocalCapture();
        // The stop's outcome is ignored; only the start decides what done is told.
        const bool ok = startLocalCapture();
        post("capture_restart_device", [this, ok, done = std::move(done)] {
            m_busy.store(false);
            refreshCaptureButton();
            if (done)
                done(ok);
            resumeRecognition();
        });
    });
    return true;
}

bool CaptureControls::ensureCaptureForASR()
{
    ST_ASSERT_UI_THREAD(*m_p.queue);
    const std::string capturing = m_p.recorder->CaptureDeviceID();
    // Either sign is enough: the flag may lag behind the recorder, and the recorder may not name a
    // device.
    const bool running = m_running.load() || !capturing.empty();
    if (running) {
        const std::string chosen = chosenInputDevice();
        // m_restarted accepts the device once, whatever the recorder opened. With B chosen and C
        // opened by the restart, comparing again would restart without end. An empty id on either
        // side leaves nothing to compare.
        if (m_restarted || chosen.empty() || capturing.empty() || capturing == chosen) {
            m_restarted = false;
            return true;
        }
        if (m_busy.load()) {
            // The switch under way may be the one asked for: looked at again
            // once it ends.
            m_recognitionWaits = true;
            return false;
        }
        diagPrintf(m_p.diag, "capture_restart_for_device from=%q to=%q", capturing, chosen);
        setStatus("状态：正在切换音频输入设备...");
        // The restart opens the recorder's chosen device: make it ours.
        m_p.recorder->SetSelectedDevice(chosen);
        // Set before the restart is asked for. If the device loop takes m_busy just before it, the
        // restart is refused, and that other task's result resumes the waiting start instead.
        m_recognitionWaits = true;
        (void)restartCaptureForDevice([this](bool ok) {
            // On success the request stays set, and resumeRecognition, called right after, uses
            // it. On failure it is cleared, so recognition is not started, and the failure is told
            // only if the request was not dropped in the meantime.
            if (ok) {
                m_restarted = true;
            } else if (std::exchange(m_recognitionWaits, false)) {
                setStatus("状态：启动 ASR 失败，切换音频输入设备失败");
            }
        });
        return false;
    }
    // A start or switch under way (the login's own start, a tap of the
    // capture button): the request waits for it.
    m_recognitionWaits = true;
    // When m_busy is taken, returning is enough: the result of the task that holds it calls
    // resumeRecognition.
    if (!tryTakeBusy())
        return false;
    refreshCaptureButton();
    setStatus("状态：正在启动本地音频采集...");
    runTask("capture_start_asr", [this] {
        const bool ok = startLocalCapture();
        post("capture_start_asr", [this, ok] {
            m_busy.store(false);
            refreshCaptureButton();
            // A failed start clears the request rather than resuming it; resuming would come back
            // to this check and start capture again, over and over.
            if (ok) {
                setStatus("状态：本地音频采集已启动");
                resumeRecognition();
            } else if (std::exchange(m_recognitionWaits, false)) {
                setStatus("状态：启动 ASR 失败，本地音频采集未启动");
            }
        });
    });
    return false;
}

bool CaptureControls::dropRecognitionRequest()
{
    return std::exchange(m_recognitionWaits, false);
}

void CaptureControls::resumeRecognition()
{
    // Cleared before startRecognition, because that may lead back to ensureCaptureForASR, which
    // sets the flag again if capture is still not ready.
    if (!std::exchange(m_recognitionWaits, false))
        return;
    diagPrintf(m_p.diag, "capture_ready_start_asr running=%t", m_running.load());
    // Starts capture itself when the task that ended left none running.
    startRecognition();
}

// ---- the audio state ----

void CaptureControls::watchAudioState(const std::shared_ptr<core::BoundedQueue<audio::Snapshot>>& snapshots,
    std::stop_token st)
{
    // Ends when pop hands back nothing. The signature is built here to keep that work off the UI
    // thread.
    while (auto s = snapshots->pop(st)) {
        auto signature = deviceListSignature(s->Devices);
        if (m_throttle.shouldPost(*s, signature, m_p.clock->now())) {
            ++m_posted;
            post("audio_state", [this, snap = std::move(*s), signature = std::move(signature)] {
                applyAudioState(snap, signature);
            });
        }
        // Counted after the decision and its post, so once seenSnapshots reaches n, the updates
        // for those n are already queued.
        ++m_seen;
    }
}

void CaptureControls::applyAudioState(const audio::Snapshot& s, const std::string& signature)
{
    ST_ASSERT_UI_THREAD(*m_p.queue);
    ++m_applied;
    {
        std::lock_guard lock(m_runningMu);
        // With serial 12 noted at a start, a queued snapshot 11 saying "not running" is ignored,
        // while 12 and later count. The lock keeps this test and store from interleaving with
        // noteRunning.
        if (s.Serial >= m_runningSerial)
            m_running.store(s.CaptureRunning);
    }
    m_lastRedrawn = 0;
    // False while the shown percentage stays the same, and then no cell or caption is touched.
    if (m_meter.apply(s.Level)) {
        const int lit = m_meter.lit();
        for (std::size_t i = 0; i < m_w.levelBars.size(); ++i) {
            const auto want = int(i) < lit ? levelBarColor(int(i)) : LevelBarUnlit;
            // Only cells that change are redrawn: with 50 bars, a fall from 0.50 to 0.48 goes from
            // 25 lit to 24 and redraws one.
            if (m_cellColors[i] == want)
                continue;
            m_cellColors[i] = want;
            m_w.levelBars[i]->fillColor = want;
            m_w.levelBars[i]->refresh();
            ++m_lastRedrawn;
        }
        if (m_w.levelCaption)
            m_w.levelCaption->setText(core::sprintf("拾音强度：%d%%", m_meter.percentShown));
    }
    // The remembered values start out false and empty, which a first snapshot may equal although
    // the widgets were never set; the first one is therefore drawn regardless.
    const bool first = !m_shownOnce;
    m_shownOnce = true;
    if (first || s.Clipping != m_shownClipping) {
        m_shownClipping = s.Clipping;
        showClipIndicator(s.Clipping);
    }
    if (first || signature != m_shownSignature || s.SelectedDeviceID != m_shownSelected) {
        m_shownSignature = signature;
        m_shownSelected = s.SelectedDeviceID;
        applyInputDeviceList(s.Devices, s.SelectedDeviceID);
    }
    // The logout's stop posts no result of its own, so the button follows it through here.
    if (s.CaptureRunning != m_shownRunning) {
        m_shownRunning = s.CaptureRunning;
        refreshCaptureButton();
    }
    // Comes before the failure branch returns, so that a snapshot with an error is also remembered
    // as applied.
    m_throttle.noteApplied(s, signature);
    // A capture failure comes on its own, while recognition runs or not:
    // it holds until capture works again.
    if (!s.LastError.empty()) {
        m_recoveryUntold = false;
        // The log follows the raw error text and the status line follows its words, so two texts
        // with the same words give two log entries but one status change.
        if (s.LastError != m_loggedError) {
            m_loggedError = s.LastError;
            diagPrintf(m_p.diag, "capture_error err=%q", s.LastError);
        }
        const std::string words = captureFailureWords(s.LastFailure);
        if (words != m_shownError) {
            m_shownError = words;
            if (m_p.status)
                m_p.status->fail(statusSource::capture(), words);
        }
        return;
    }
    // Forgotten, so the same error is logged again if it returns.
    m_loggedError.clear();
    if (!m_shownError.empty()) {
        if (m_p.status)
            m_p.status->recover(statusSource::capture());
        m_recoveryUntold = true;
        m_shownError.clear();
    }
    // The recovery is told as soon as capture runs (a start after the error
    // clears reports its running a little later).
    if (m_recoveryUntold && m_running.load()) {
        m_recoveryUntold = false;
        setStatus("状态：音频输入已恢复");
    }
}

void CaptureControls::showClipIndicator(bool on)
{
    ST_ASSERT_UI_THREAD(*m_p.queue);
    // There may be no getter, or no rectangle before the window is laid out.
    if (auto back = m_w.meterBack ? m_w.meterBack() : nullptr) {
        back->strokeColor = ClipStroke;
        back->strokeWidth = on ? 2 : 0;
        back->refresh();
    }
    if (m_w.clipWarning) {
        if (on)
            m_w.clipWarning->show();
        else
            m_w.clipWarning->hide();
    }
}

void CaptureControls::applyInputDeviceList(const std::vector<audio::Device>& devices, const std::string& selectedID)
{
    ST_ASSERT_UI_THREAD(*m_p.queue);
    // Replaced before the drop-down is filled, so that its positions index the new list.
    m_options = inputDeviceOptions(devices);
    std::vector<std::string> labels;
    labels.reserve(m_options.size());
    for (const auto& o : m_options)
        labels.push_back(o.label);
    auto& select = *m_w.inputSelect;
    m_selectionQuiet = true;
    select.setOptions(labels);
    m_selectionQuiet = false;
    select.refresh();

    // The recorder's selection comes first; the operator's choice is used only when the recorder
    // names none.
    std::string wanted(core::trimSpace(selectedID));
    if (wanted.empty())
        wanted = chosenInputDevice();
    std::string label;
    for (const auto& o : m_options)
        if (o.deviceID == wanted) {
            label = o.label;
            break;
        }
    // A wanted device that is not listed shows the first entry instead. This is display only: set
    // quietly, it changes neither m_chosen nor the preference.
    if (label.empty() && !labels.empty())
        label = labels.front();
    if (!label.empty() && label != select.selected()) {
        m_selectionQuiet = true;
        select.setSelected(label);
        m_selectionQuiet = false;
    }
}

// ---- following the input ----

void CaptureControls::refreshInputDevicesLoop(std::stop_token st)
{
    // The first listing at once, here and not on the UI thread: a sound
    // server that does not answer keeps a listing waiting for seconds. Its
    // failure reaches the window as the state's error.
    (void)m_p.recorder->RefreshDevices();
    // If the recorder settled on another device, m_chosen stays empty, which ensureCaptureForASR
    // takes as no particular wish.
    if (!m_stored.empty() && m_p.recorder->SelectedDevice() == m_stored) {
        std::unique_lock lock(m_chosenMu);
        // Unless the operator chose meanwhile.
        if (m_chosen.empty())
            m_chosen = m_stored;
    }
    long tick = 0;
    while (m_p.clock->sleepFor(kDeviceTick, st)) {
        ++tick;
        const bool recognising = recognitionRunning();
        // No listing while a start or stop is under way; it waits for the next matching tick.
        if (tick % (recognising ? 8 : 2) == 0 && !m_busy.load()) {
            (void)m_p.recorder->RefreshDevices();
            const std::string capturing = m_p.recorder->CaptureDeviceID();
            const std::string selected = m_p.recorder->SelectedDevice();
            if (!capturing.empty() && !selected.empty() && selected != capturing) {
                diagPrintf(m_p.diag, "capture_follow_selected from=%q to=%q", capturing, selected);
                m_p.recorder->SwitchDevice(selected);
                // The choice follows the recorder, or ensureCaptureForASR would see a mismatch and
                // restart capture. The preference is left alone, so the operator's stored device
                // survives. Locking after the switch keeps readers from waiting on the device.
                std::unique_lock lock(m_chosenMu);
                m_chosen = selected;
            }
        }
        // Tried on each tick, so while armed a failed start is repeated about 2.5 s later.
        ensureCaptureRunning();
    }
}

} // namespace ui
