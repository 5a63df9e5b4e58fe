#pragma once

#include <functional>
#include <memory>
#include <string>

#include "internal/ui/console/RecognitionConsole.h"
#include "internal/ui/live/RegionControls.h"
#include "internal/ui/live/SourceLanguageChange.h"
#include "internal/ui/display/WindowPlacement.h"
#include "internal/ui/app/AppContext.h"
#include "internal/ui/live/LiveJoint.h"
#include "internal/ui/look/SelectAdapter.h"
#include "internal/ui/recognition/ASREngineSetup.h"
#include "internal/windowctl/WindowCtl.h"
#include "toolkit/Window.h"

// The control window's recognition choices joined to the live room's region
// controls and speaker-language change: the drop-downs and "切换识别语言"
// handed to them, the control window, the display's subtitle windows and
// the shell's status line as their ports, and the switch card.
namespace ui {

class ControlWindow;
class DisplayJoin;

// The shell's side of the recognition choices: the status line, the log,
// the input history and the web service's provider settings. UI thread.
class ConsoleRecognitionPort {
public:
    virtual ~ConsoleRecognitionPort() = default;
    virtual void setStatus(const std::string& text) = 0;
    virtual void log(const std::string& line) = 0;
    virtual void clearInputHistory() = 0;
    // The web service's provider row of a provider id for a region.
    virtual std::optional<RegionProviderRow> findProviderRow(std::string_view provider, std::string_view region) const = 0;
    // The web service's recognition row of the selected engine, for a region.
    virtual void applyRemoteASRProviderConfig(std::string_view region, bool notice) = 0;
    // Script mode's source window after a speaker change (no window sync).
    virtual void syncScriptSourceWindow() = 0;
    // The line of the selected targets after a speaker change.
    virtual void refreshSelectedTargetsLabel() = 0;
};

struct ConsoleRecognitionParts {
    AppContext* context = nullptr;
    StringPreferenceStore* prefs = nullptr;
    DiagLoggerPtr diag;
    ControlWindow* console = nullptr;
    LiveJoint* joint = nullptr;
    DisplayJoin* display = nullptr;
    const ASREngineSetup* engines = nullptr;
    windowctl::WindowCtl* windowCtl = nullptr;
    std::shared_ptr<toolkit::Window> window;
    std::string translatorConfigPath;
    // Required; outlives the console's recognition choices.
    ConsoleRecognitionPort* shell = nullptr;
    // Replaces the probe (tests); empty: both regions over HTTPS.
    RegionProbeFn probe;
    // The meeting selection: the translator's hint after a region switch,
    // the recognition terms after a speaker change.
    MeetingRecognitionPort* meeting = nullptr;
};

class ConsoleRecognition final : public SpeakerChangePort, public RegionControlsPort {
public:
    explicit ConsoleRecognition(ConsoleRecognitionParts parts);
    ~ConsoleRecognition();
    ConsoleRecognition(const ConsoleRecognition&) = delete;
    ConsoleRecognition& operator=(const ConsoleRecognition&) = delete;

    // The region drop-down's handler and first probe, the speaker drop-down's
    // handler and the "切换识别语言" button.
    void attach();

    RegionControls& region() { return *m_region; }
    SourceLanguageChange& sourceLanguage() { return *m_source; }
    // The switch card, while it shows.
    const std::shared_ptr<toolkit::PopUp>& switchCard() const { return m_card; }

    // SpeakerChangePort.
    std::string committedText() const override;
    std::string liveText() const override;
    std::string sourceEntryText() const override;
    void confirm(const std::string& title, const std::string& message, std::function<void(bool)> answer) override;
    void selectSpeaker(const std::string& label) override;
    void setStatus(const std::string& text) override;
    void showSwitchCard(const std::vector<std::string>& candidates,
        std::function<void(const std::string&)> chosen) override;
    void applySubtitleStyle() override;
    void clearInputHistory() override;
    void setSourceWindowTitle() override;
    void debounceTranslation() override;
    void applyMeetingDomainRecognition() override;
    void syncScriptSourceWindow() override { m_parts.shell->syncScriptSourceWindow(); }
    void refreshSelectedTargetsLabel() override { m_parts.shell->refreshSelectedTargetsLabel(); }

    // RegionControlsPort (setStatus as above).
    void log(const std::string& text) override;
    bool hasProviderRows() const override { return true; }
    std::optional<RegionProviderRow> findProviderRow(std::string_view provider, std::string_view region) const override;
    void applyRemoteASRProviderConfig(std::string_view region, bool notice) override;
    bool asrRunning() const override;
    std::string engineID() const override;
    void stopASR() override;
    void updateEngineStatusLabel() override;

private:
    class SpeakerMoves final : public SpeakerWindowMoves {
    public:
        SpeakerMoves(DisplayJoin& d, windowctl::WindowCtl* ctl)
            : m_d(d)
            , m_ctl(ctl)
        {
        }
        bool speakerWindowExists() const override;
        bool subtitleWindowsShown() const override;
        bool speakerWindowHidden() const override;
        bool handOverHiddenSourceSlot(std::string_view next, std::string_view previous) override;
        void resyncLanguageWindows() override;
        void syncLanguageWindows() override;
        bool isLanguageWindowShown(std::string_view language) const override;
        bool storeSpeakerSlotForLanguage(std::string_view language) override;
        void noteSpeakerRectangle() override;
        bool moveSpeakerWindowToLanguageSlot(std::string_view language) override;
        void moveSpeakerWindowToFreeSpot(std::string_view reason) override;

    private:
        DisplayJoin& m_d;
        windowctl::WindowCtl* m_ctl;
        // The speaker window's rectangle noted by the window operation.
        std::vector<PixelRect> m_noted;
    };

    ConsoleRecognitionParts m_parts;
    std::unique_ptr<ToolkitSelectSeam<ASRSelectPort>> m_regionSeam;
    std::shared_ptr<RegionControls> m_region;
    std::unique_ptr<SpeakerMoves> m_moves;
    std::unique_ptr<SourceLanguageChange> m_source;
    std::shared_ptr<toolkit::PopUp> m_card;
};

} // namespace ui
