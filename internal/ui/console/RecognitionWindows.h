#pragma once

#include <functional>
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
// engines and callbacks are skipped.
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

std::shared_ptr<toolkit::Select> newBystanderModeSelect(std::function<std::string()> getter,
    std::function<void(const std::string&)> setter, StatusWriter status);

std::shared_ptr<toolkit::Window> createQwen3ASRConfigWindow(toolkit::Application& app, RecognitionSettingsRecords records,
    std::shared_ptr<QwenSettingsEngine> engine, std::function<std::string()> speakerLanguage,
    std::function<void()> afterSave, StatusWriter status, std::shared_ptr<toolkit::Select> bystanderSelect);

std::shared_ptr<toolkit::Window> createDashScopeASRConfigWindow(toolkit::Application& app,
    RecognitionSettingsRecords records, std::shared_ptr<DashScopeSettingsEngine> engine, std::function<void()> afterSave,
    StatusWriter status, std::shared_ptr<toolkit::Select> bystanderSelect);

// The DashScope window for "qwen_audio3" and "fun_asr", the Qwen3-ASR
// window for every other engine id.
std::shared_ptr<toolkit::Window> createASRRecognitionConfigWindow(toolkit::Application& app, const std::string& engineID,
    RecognitionSettingsRecords records, std::shared_ptr<QwenSettingsEngine> qwen,
    std::shared_ptr<DashScopeSettingsEngine> dashScope, std::function<std::string()> speakerLanguage,
    std::function<void()> afterSave, StatusWriter status, std::function<std::string()> getBystander,
    std::function<void(const std::string&)> setBystander);

using SceneTermsFn = std::function<std::vector<std::string>()>;
using HotwordsFn = std::function<void(const std::vector<std::string>&)>;

std::shared_ptr<toolkit::Window> createHotwordConfigWindow(toolkit::Application& app, RecognitionSettingsRecords records,
    std::shared_ptr<QwenSettingsEngine> qwen, std::shared_ptr<DashScopeSettingsEngine> dashScope, SceneTermsFn sceneTerms,
    HotwordsFn afterApply, StatusWriter status, HotwordsFn onSaved);

} // namespace ui
