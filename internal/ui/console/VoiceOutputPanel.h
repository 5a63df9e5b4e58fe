#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "internal/audio/Device.h"
#include "internal/core/Result.h"
#include "internal/tts/VoiceOutput.h"
#include "internal/ui/look/ControlWidgets.h"
#include "internal/ui/runtime/DiagLog.h"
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

struct VoiceOutputPanelFns {
    std::function<std::vector<std::string>()> languages;
    std::function<tts::VoiceOutputSlotConfig(int)> slot;
    std::function<void(int, const tts::VoiceOutputSlotConfig&)> setSlot;
    std::function<void(const std::string&)> status;
    std::function<core::Result<std::vector<audio::Device>>()> listOutputs;
};

struct VoiceOutputPanel {
    std::shared_ptr<toolkit::Container> object;
    std::function<void()> cleanup;
    std::vector<std::shared_ptr<VoiceOutputRow>> rows;
};

VoiceOutputPanel buildVoiceOutputPanel(const VoiceOutputPanelFns& fns);

// The rate entries: "0.8 倍" .. "2.0 倍", the one of 1.0 marked "（默认）".
const std::vector<std::pair<double, std::string>>& voiceRateEntries();
// The caption and the drop-down; the drop-down shows the entry nearest to
// the current rate without firing.
std::shared_ptr<toolkit::Container> buildVoiceOutputRateRow(std::function<double()> currentRate,
    std::function<void(double)> setRate, std::function<void(const std::string&)> status,
    std::shared_ptr<toolkit::Select>* selectOut = nullptr);

// Slots and rate as the preferences keep them, given to the manager at
// start; the rate is written back clamped.
void restoreVoiceOutputAtStart(toolkit::Preferences& prefs, tts::VoiceOutputManager& manager);

struct VoiceOutputControlsParts {
    UITaskQueue* queue = nullptr;
    toolkit::Preferences* prefs = nullptr;
    std::shared_ptr<tts::VoiceOutputManager> manager;
    DiagLoggerPtr diag;
    // The target languages of the current speaker language, in order.
    std::function<std::vector<std::string>()> languages;
    std::function<core::Result<std::vector<audio::Device>>()> listOutputs;
    // The control window's status line (UI thread).
    std::function<void(const std::string&)> setStatus;
    // Where the panel and the rate row go.
    std::shared_ptr<toolkit::Container> panelHolder, rateRowHolder;
};

// The shell's side: rebuilds the panel where its callers ask, applies and
// stores slots and the rate.
class VoiceOutputControls {
public:
    explicit VoiceOutputControls(VoiceOutputControlsParts parts);
    ~VoiceOutputControls();
    VoiceOutputControls(const VoiceOutputControls&) = delete;
    VoiceOutputControls& operator=(const VoiceOutputControls&) = delete;

    void refreshVoiceOutputPanel();
    void applyVoiceOutputSlot(int index, const tts::VoiceOutputSlotConfig& slot);
    void saveVoiceOutputSlot(int index, const tts::VoiceOutputSlotConfig& slot);
    void postVoiceOutputStatus(const std::string& text);
    double currentVoiceOutputRate() const;
    void setVoiceOutputRate(double rate);

    const VoiceOutputPanel& panel() const { return m_panel; }
    const std::shared_ptr<toolkit::Select>& rateSelect() const { return m_rateSelect; }

private:
    VoiceOutputControlsParts m_p;
    VoiceOutputPanel m_panel;
    std::shared_ptr<toolkit::Select> m_rateSelect;
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
};

} // namespace ui
