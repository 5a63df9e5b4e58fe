#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "internal/audio/Device.h"
#include "internal/core/Result.h"
#include "internal/core/TaskGroup.h"
#include "internal/tts/VoiceOutput.h"
#include "internal/ui/look/ControlWidgets.h"
#include "internal/core/Clock.h"
#include "internal/ui/runtime/DiagLog.h"
#include "internal/ui/runtime/StatusLine.h"
#include "internal/ui/runtime/UITaskQueue.h"
#include "toolkit/Container.h"
#include "toolkit/Preferences.h"
#include "toolkit/widget/Select.h"

// The voice-output rows of the control window (two slots, each a target
// language spoken with one voice on one output device) and the speech-rate
// row, with the preferences that keep the choices. UI thread, except
// postVoiceOutputStatus.
namespace ui {

// The longest option by character count (the first of equal ones; empty
// without options); with `maxChars` above 0 a longer one is cut to that many
// characters followed by "…".
std::string placeholderForOptions(const std::vector<std::string>& options, int maxChars);

// "ui.voice_output_slot<index>_<field>".
std::string voiceOutputSlotPrefKey(int index, std::string_view field);

inline constexpr std::string_view DefaultOutputDeviceLabel = "（系统默认输出设备）";

// The widgets of one slot row.
struct VoiceOutputRow {
    RoundedToggleButton toggle;
    std::shared_ptr<toolkit::Select> language, voice, device;
    bool on = false;
};

// What the slot rows read and change; UI thread.
class VoiceOutputSlotsPort {
public:
    virtual ~VoiceOutputSlotsPort() = default;
    // The target languages of the current speaker language, in order.
    virtual std::vector<std::string> targetLanguages() const = 0;
    virtual tts::VoiceOutputSlotConfig slot(int index) const = 0;
    virtual void setSlot(int index, const tts::VoiceOutputSlotConfig& slot) = 0;
    // A status line of a slot change; it may show after the change's handler.
    virtual void postStatus(const std::string& text) = 0;
    // The output devices as last listed; it asks the sound system nothing.
    virtual core::Result<std::vector<audio::Device>> listOutputs() const = 0;
};

struct VoiceOutputPanel {
    std::shared_ptr<toolkit::Container> object;
    std::vector<std::shared_ptr<VoiceOutputRow>> rows;
};

// The rows' handlers reach `slots`, which must outlive the panel's widgets.
VoiceOutputPanel buildVoiceOutputPanel(VoiceOutputSlotsPort& slots);

// What the rate row reads and changes; UI thread.
class VoiceOutputRatePort {
public:
    virtual ~VoiceOutputRatePort() = default;
    virtual double currentRate() const = 0;
    virtual void setRate(double rate) = 0;
    virtual void showStatus(const std::string& text) = 0;
};

// The rate entries: "0.8 倍" .. "2.0 倍", the one of 1.0 marked "（默认）".
const std::vector<std::pair<double, std::string>>& voiceRateEntries();
// The caption and the drop-down; the drop-down shows the entry nearest to
// the current rate without firing. `rate` must outlive the row's widgets.
std::shared_ptr<toolkit::Container> buildVoiceOutputRateRow(VoiceOutputRatePort& rate,
    std::shared_ptr<toolkit::Select>* selectOut = nullptr);

// Slots and rate as the preferences keep them, given to the manager at
// start; the rate is written back clamped.
void restoreVoiceOutputAtStart(toolkit::Preferences& prefs, tts::VoiceOutputManager& manager);

// Why the output devices could not be listed, in the operator's words.
std::string outputListFailureWords(const core::Error& e);

// The control window's side of voice output: the languages to offer and
// the output devices (UI thread, but listOutputs).
class VoiceOutputConsolePort {
public:
    virtual ~VoiceOutputConsolePort() = default;
    // The target languages of the current speaker language, in order.
    virtual std::vector<std::string> targetLanguages() const = 0;
    // Asks the sound system, which may keep it waiting for seconds: called
    // on a task of the controls, never on the UI thread.
    virtual core::Result<std::vector<audio::Device>> listOutputs() const = 0;
};

struct VoiceOutputControlsParts {
    UITaskQueue* queue = nullptr;
    toolkit::Preferences* prefs = nullptr;
    std::shared_ptr<tts::VoiceOutputManager> manager;
    DiagLoggerPtr diag;
    // Required; outlive the controls.
    VoiceOutputConsolePort* console = nullptr;
    StatusLine* status = nullptr;
    // When a listing that failed is tried again; absent: only when asked.
    core::Clock* clock = nullptr;
    // Where the panel and the rate row go.
    std::shared_ptr<toolkit::Container> panelHolder, rateRowHolder;
};

// The shell's side: rebuilds the panel where its callers ask, applies and
// stores slots and the rate. The output devices are listed on a task of its
// own, one listing at a time; the panel shows the last list at once and is
// built again when a listing brings another.
class VoiceOutputControls final : VoiceOutputSlotsPort, VoiceOutputRatePort {
public:
    explicit VoiceOutputControls(VoiceOutputControlsParts parts);
    ~VoiceOutputControls();
    VoiceOutputControls(const VoiceOutputControls&) = delete;
    VoiceOutputControls& operator=(const VoiceOutputControls&) = delete;

    // Builds the panel with the devices last listed and lists them again.
    void refreshVoiceOutputPanel();
    void applyVoiceOutputSlot(int index, const tts::VoiceOutputSlotConfig& slot);
    void saveVoiceOutputSlot(int index, const tts::VoiceOutputSlotConfig& slot);
    void postVoiceOutputStatus(const std::string& text);
    double currentVoiceOutputRate() const;
    void setVoiceOutputRate(double rate);

    const VoiceOutputPanel& panel() const { return m_panel; }
    const std::shared_ptr<toolkit::Select>& rateSelect() const { return m_rateSelect; }

private:
    // VoiceOutputSlotsPort and VoiceOutputRatePort.
    std::vector<std::string> targetLanguages() const override;
    tts::VoiceOutputSlotConfig slot(int index) const override;
    void setSlot(int index, const tts::VoiceOutputSlotConfig& slot) override;
    void postStatus(const std::string& text) override { postVoiceOutputStatus(text); }
    void showStatus(const std::string& text) override;
    core::Result<std::vector<audio::Device>> listOutputs() const override;
    double currentRate() const override { return currentVoiceOutputRate(); }
    void setRate(double rate) override { setVoiceOutputRate(rate); }

    void buildPanel();
    void listOutputsInBackground();

    VoiceOutputControlsParts m_p;
    VoiceOutputPanel m_panel;
    std::shared_ptr<toolkit::Select> m_rateSelect;
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
    // The last listing (UI thread); none yet: no device but the default.
    core::Result<std::vector<audio::Device>> m_outputs = std::vector<audio::Device> {};
    bool m_listingRunning = false, m_listAgain = false; // UI thread
    // While the listing fails, the next try (its failure holds on the
    // status line until a listing succeeds).
    core::Timer m_retry;
    // Last: the listing is waited for before anything it reads goes.
    core::TaskGroup m_listing;
};

} // namespace ui
