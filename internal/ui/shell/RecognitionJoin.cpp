/*
 * Two adapters carry calls from speech recognition and from the console's recognition choices to
 * the parts the shell owns. RecognitionPorts is handed to recognition control while the joint is
 * being built, so it looks up the shell's members at each call and tolerates some that do not
 * exist yet. RecognitionChoices serves the ConsoleRecognition that buildRecognitionConsole makes
 * from the joint, the display, the engines and the meeting's selection. Both adapters refer back
 * to the same Shell, so a region or engine setting changed through one path is seen by the other.
 */
#include "internal/dashscope/Region.h"
#include "internal/ui/console/CaptureControls.h"
#include "internal/ui/live/RegionControls.h"
#include "internal/ui/recognition/ASRKeyCheck.h"
#include "internal/ui/runtime/FileWords.h"
#include "internal/ui/account/AccountJoin.h"
#include "internal/ui/shell/ConsoleRecognition.h"
#include "internal/ui/shell/ControlWindow.h"
#include "internal/ui/shell/Shell.h"
#include "internal/ui/live/StartStop.h"

namespace ui {

// The control window's rows, capture and the region and service settings as
// recognition control reaches them. Each reads the shell's part when called:
// the start and stop buttons, the region controls and the account come
// after the roads.
class Shell::RecognitionPorts final : public ASRConsolePort, public ASRCapturePort, public ASRServicePort {
public:
    explicit RecognitionPorts(Shell& s)
        : m_s(s)
    {
    }

    // ASRConsolePort.
    void setRecognitionStatus(const std::string& text) override
    {
        m_s.m_console->recognitionStatusLabel->setText(text);
        m_s.m_console->recognitionStatusLabel->refresh();
    }
    void setToggleButton(const std::string& caption, bool running) override
    {
        m_s.m_console->setRecognitionToggle(caption, running);
    }
    void updateStartStopButtons() override
    {
        // Before the start and stop part is built, the request is dropped rather than kept for
        // later.
        if (m_s.m_startStop)
            m_s.m_startStop->updateStartStopButtons();
    }
    void setEngineStatusLabel(const std::string& text) override
    {
        m_s.m_console->translatorLabel->setText(text);
        m_s.m_console->translatorLabel->refresh();
    }

    // ASRCapturePort.
    std::string selectedInputDevice() const override { return m_s.m_capture->chosenInputDevice(); }
    void setRecorderDevice(const std::string& id) override { m_s.m_recorder->SetSelectedDevice(id); }
    bool ensureCaptureForASR() override { return m_s.m_capture->ensureCaptureForASR(); }
    bool dropRecognitionRequest() override { return m_s.m_capture->dropRecognitionRequest(); }

    // ASRServicePort: the service's rows reach recognition once the account
    // is built.
    void applyRemoteASRProviderConfig(std::string_view region, bool notice) override
    {
        // Without an account, or with one that has no provider settings, nothing is applied and
        // the engine settings stay as they are.
        if (auto* p = m_s.m_account ? m_s.m_account->providerSettings() : nullptr)
            p->applyRemoteASRProviderConfig(region, notice);
    }
    std::string currentRegion() const override
    {
        // Once the recognition console exists, its region control decides; until then the region
        // comes from the engine settings, normalized. The label and the reapplying in beforeStart
        // go through here, so they follow the same switch.
        if (m_s.m_recognitionConsole)
            return m_s.m_recognitionConsole->region().currentRegion();
        return dashscope::NormalizeRegion(m_s.m_engines.region);
    }
    std::string currentRegionLabel() const override { return dashscope::Label(currentRegion()); }
    bool remoteConfigApplied() const override
    {
        // A missing account or missing provider settings counts as not applied, which makes
        // beforeStart skip the reapplying.
        auto* p = m_s.m_account ? m_s.m_account->providerSettings() : nullptr;
        return p && p->remoteAPIConfigApplied();
    }
    std::string missingKey(std::string_view engineID) const override
    {
        return missingASRKeyReason(engineID, m_s.m_engines, m_s.m_azure.get());
    }
    void beforeStart(std::string_view engineID) override
    {
        // Comes ahead of the early returns below, so the translator settings are reread even when
        // the engines have nothing to reread.
        m_s.rereadTranslatorSettings();
        if (!m_s.m_engines.reread)
            return;
        std::optional<core::UnreadFile> unread;
        // A false result ends the step here, with no status text and no reapplying.
        if (!m_s.m_engines.reread->refresh(engineID, m_s.m_engines, unread))
            return;
        // An unreadable file is reported in the held status text, and the return leaves the
        // service's configuration unapplied for this start.
        if (unread) {
            m_s.m_labels->holdStatusText("状态：识别配置文件 " + unreadLine(*unread));
            return;
        }
        // The service's keys stay over the file's, as at the start.
        if (remoteConfigApplied())
            applyRemoteASRProviderConfig(currentRegion(), false);
    }

private:
    Shell& m_s;
};

void Shell::joinRecognitionPorts(ASRControlPorts& ports)
{
    // One object stands behind all three ports. The ports take raw pointers, so the shell's member
    // has to keep the object alive as long as recognition control may call it.
    m_recognitionPorts = std::make_shared<RecognitionPorts>(*this);
    ports.console = m_recognitionPorts.get();
    ports.capture = m_recognitionPorts.get();
    ports.service = m_recognitionPorts.get();
    // m_azure has to be made before this call, as buildJoint does; otherwise an empty pointer
    // would be passed on.
    ports.azure = m_azure;
}

// The status line, the log, the input history and the web service's
// provider settings as the console's recognition choices reach them.
class Shell::RecognitionChoices final : public ConsoleRecognitionPort {
public:
    explicit RecognitionChoices(Shell& s)
        : m_s(s)
    {
    }
    void setStatus(const std::string& text) override { m_s.m_labels->setStatusText(text); }
    void log(const std::string& line) override { m_s.log(line); }
    void clearInputHistory() override { m_s.m_startStop->clearInputHistory(); }
    std::optional<RegionProviderRow> findProviderRow(std::string_view provider, std::string_view region) const override
    {
        auto row = m_s.m_account->sharedProviders()->find(provider, region);
        // A provider and region without a row becomes an empty optional, so the caller can tell it
        // from a row with empty fields.
        if (!row)
            return std::nullopt;
        return RegionProviderRow { row->APIKey, row->Endpoint, row->Model };
    }
    void applyRemoteASRProviderConfig(std::string_view region, bool notice) override
    {
        if (auto* p = m_s.m_account->providerSettings())
            p->applyRemoteASRProviderConfig(region, notice);
    }
    void syncScriptSourceWindow() override
    {
        if (m_s.m_scriptMode)
            m_s.m_scriptMode->speakerLanguageChanged();
    }
    void refreshSelectedTargetsLabel() override { m_s.m_translationControls->refreshSelectedTargetsLabel(); }

private:
    Shell& m_s;
};

// The speaker language, "切换识别语言" and the region drop-down.
void Shell::buildRecognitionConsole()
{
    // Made first because the parts below take a raw pointer to it.
    m_recognitionChoices = std::make_shared<RecognitionChoices>(*this);
    ConsoleRecognitionParts rec;
    rec.context = &m_ctx;
    rec.prefs = m_prefs.get();
    rec.diag = m_diag;
    rec.console = m_console.get();
    rec.joint = m_joint.get();
    rec.display = m_display.get();
    // Passed by address: what beforeStart rereads into m_engines is visible through this pointer
    // too.
    rec.engines = &m_engines;
    rec.windowCtl = m_windowCtl.get();
    rec.window = m_window;
    rec.translatorConfigPath = m_opt.translatorConfigPath;
    rec.shell = m_recognitionChoices.get();
    rec.probe = m_opt.regionProbe;
    // Takes the address of the meeting's selection, so m_meeting must be built before this method
    // runs.
    rec.meeting = &m_meeting->selection();
    m_recognitionConsole = std::make_unique<ConsoleRecognition>(std::move(rec));
    // Called after the member is assigned, so a currentRegion call made during attach already gets
    // the console's region; one made during construction would still get the engine settings'
    // region.
    m_recognitionConsole->attach();
}

} // namespace ui
