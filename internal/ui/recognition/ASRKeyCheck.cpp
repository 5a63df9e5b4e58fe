/*
 * Gives a reason only when the engine or its settings exist and the key is blank; an engine that
 * was not built gives "", as does an unknown id. Qwen and DashScope keys are read from the engine
 * itself, Azure's from the settings its next engine is made from.
 */
#include "internal/ui/recognition/ASRKeyCheck.h"

#include "internal/core/Strings.h"
#include "internal/core/Trimmed.h"
#include "internal/ui/recognition/ASREngineLabels.h"

namespace ui {

std::string missingASRKeyReason(std::string_view engineID, const ASREngineSetup& engines,
    const AzureSpeechSettings* azure)
{
    if (engineID == asrEngineQwen) {
        if (engines.qwen && core::blank(engines.qwen->config().apiKey))
            return "Qwen3-ASR 没有 API Key（asr_qwen.json、环境变量 DASHSCOPE_API_KEY / QWEN_ASR_API_KEY 和服务下发均未提供）";
        return {};
    }
    if (isDashScopeInferenceEngine(engineID)) {
        // Both DashScope ids share one engine, so the short label tells the user which was chosen.
        if (engines.dashScope && core::blank(engines.dashScope->config().apiKey))
            return asrEngineShortLabel(engineID) + " 没有 API Key（asr_dashscope.json 和服务下发均未提供）";
        return {};
    }
    if (engineID == asrEngineAzure) {
        if (azure && azure->config() && core::blank(azure->config()->apiKey))
            return "Azure Speech 没有 API Key（asr_azure.json 和服务下发均未提供）";
        return {};
    }
    return {};
}

} // namespace ui
