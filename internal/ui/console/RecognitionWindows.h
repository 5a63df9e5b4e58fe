#pragma once

#include <memory>
#include <string>
#include <vector>

#include "internal/ui/console/RecognitionSettings.h"
#include "toolkit/Application.h"
#include "toolkit/Window.h"
#include "toolkit/widget/Select.h"

// The recognition settings windows (one for the Qwen3-ASR engine, one for
// the DashScope inference engine, both with the bystander-mode choice) and
// the hot-word window. Each call builds a new window from the current
// settings, not yet shown; everything runs on the UI thread. Absent
// engines are skipped.
namespace ui {

// The bystander modes, in option order, with the labels shown.
struct BystanderModeOption {
    const char* value;
    const char* label;
};
inline constexpr BystanderModeOption bystanderModeOptions[] = {
    { "standard", "标准：比讲者平时小声 10dB 以上的短句不显示" },
    { "strict", "严格：比讲者平时小声 6dB 以上的短句不显示" },
    { "off", "关闭" },
};

// What an "ASR识别配置" window reaches while it is open; the window holds
// it. UI thread.
class ASRConfigWindowPort : public ASRSettingsSavePort {
public:
    virtual std::string speakerLanguage() const = 0;
    virtual std::string bystanderMode() const = 0;
    virtual void setBystanderMode(const std::string& mode) = 0;
};

// What the "热词识别优化" window reaches while it is open; the window holds
// it. UI thread.
class HotwordWindowPort : public HotwordContextPort {
public:
    // The list is saved: settings sync hears of it.
    virtual void hotwordsSaved(const std::vector<std::string>& list) = 0;
    // Written after the record took the new list.
    virtual void postStatus(const std::string& text) = 0;
};

std::shared_ptr<toolkit::Select> newBystanderModeSelect(std::shared_ptr<ASRConfigWindowPort> port);

std::shared_ptr<toolkit::Window> createQwen3ASRConfigWindow(toolkit::Application& app, RecognitionSettingsRecords records,
    std::shared_ptr<QwenSettingsEngine> engine, std::shared_ptr<ASRConfigWindowPort> port,
    std::shared_ptr<toolkit::Select> bystanderSelect);

std::shared_ptr<toolkit::Window> createDashScopeASRConfigWindow(toolkit::Application& app,
    RecognitionSettingsRecords records, std::shared_ptr<DashScopeSettingsEngine> engine,
    std::shared_ptr<ASRConfigWindowPort> port, std::shared_ptr<toolkit::Select> bystanderSelect);

// The DashScope window for "qwen_audio3" and "fun_asr", the Qwen3-ASR
// window for every other engine id.
std::shared_ptr<toolkit::Window> createASRRecognitionConfigWindow(toolkit::Application& app, const std::string& engineID,
    RecognitionSettingsRecords records, std::shared_ptr<QwenSettingsEngine> qwen,
    std::shared_ptr<DashScopeSettingsEngine> dashScope, std::shared_ptr<ASRConfigWindowPort> port);

std::shared_ptr<toolkit::Window> createHotwordConfigWindow(toolkit::Application& app, RecognitionSettingsRecords records,
    std::shared_ptr<QwenSettingsEngine> qwen, std::shared_ptr<DashScopeSettingsEngine> dashScope,
    std::shared_ptr<HotwordWindowPort> port);

} // namespace ui
