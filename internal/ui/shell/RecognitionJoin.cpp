#include "internal/dashscope/Region.h"
#include "internal/ui/console/CaptureControls.h"
#include "internal/ui/console/RegionControls.h"
#include "internal/ui/recognition/ASRKeyCheck.h"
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

    // ASRServicePort: the service's rows reach recognition once the account
    // is built.
    void applyRemoteASRProviderConfig(std::string_view region, bool notice) override
    {
        if (auto* p = m_s.m_account ? m_s.m_account->providerSettings() : nullptr)
            p->applyRemoteASRProviderConfig(region, notice);
    }
    std::string currentRegion() const override
    {
        if (m_s.m_recognitionConsole)
            return m_s.m_recognitionConsole->region().currentRegion();
        return dashscope::NormalizeRegion(m_s.m_engines.region);
    }
    std::string currentRegionLabel() const override { return dashscope::Label(currentRegion()); }
    bool remoteConfigApplied() const override
    {
        auto* p = m_s.m_account ? m_s.m_account->providerSettings() : nullptr;
        return p && p->remoteAPIConfigApplied();
    }
    std::string missingKey(std::string_view engineID) const override
    {
        return missingASRKeyReason(engineID, m_s.m_engines, m_s.m_azure.get());
    }

private:
    Shell& m_s;
};

void Shell::joinRecognitionPorts(ASRControlPorts& ports)
{
    m_recognitionPorts = std::make_shared<RecognitionPorts>(*this);
    ports.console = m_recognitionPorts.get();
    ports.capture = m_recognitionPorts.get();
    ports.service = m_recognitionPorts.get();
    ports.azure = m_azure;
}

} // namespace ui
