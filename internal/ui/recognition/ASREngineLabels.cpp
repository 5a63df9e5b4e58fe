/*
 * Answers questions about a recognition engine from one constant table, so a row added there
 * reaches the label, model and provider lookups alike. An id outside the table, asrEngineNone
 * among them, finds no row and gets the fallback of the function asked. The views are copied into
 * strings for the caller.
 */
#include "internal/ui/recognition/ASREngineLabels.h"

#include <array>

namespace ui {

namespace {

struct ASREngineRow {
    std::string_view id;
    std::string_view label;
    std::string_view shortLabel;
    std::string_view model;
    std::string_view provider;
};

// An empty field is a valid entry: asrEngineModel("qwen") gives "" just as an unknown id does, so
// callers cannot tell the two apart.
constexpr std::array<ASREngineRow, 4> asrEngineTable { {
    { asrEngineQwen, asrLabelQwen, "Qwen3ASR", "", "qwen_asr" },
    { asrEngineAzure, asrLabelAzure, "AzureASR", "", "" },
    { asrEngineFunASR, asrLabelFunASR, "FunASR", asrModelFunASR, "dashscope_asr_fun" },
    { asrEngineQwenAudio3, asrLabelQwenAudio3, "QwenAudio3", asrModelQwenAudio3, "dashscope_asr" },
} };

const ASREngineRow* rowOfID(std::string_view id)
{
    for (const auto& row : asrEngineTable)
        if (row.id == id)
            return &row;
    return nullptr;
}

} // namespace

std::string asrEngineIDToLabel(std::string_view id)
{
    const auto* row = rowOfID(id);
    return row ? std::string(row->label) : std::string();
}

std::string asrEngineLabelToID(std::string_view label)
{
    for (const auto& row : asrEngineTable)
        if (row.label == label)
            return std::string(row.id);
    return {};
}

std::string asrEngineShortLabel(std::string_view id)
{
    const auto* row = rowOfID(id);
    return row ? std::string(row->shortLabel) : std::string("ASR");
}

std::string asrEngineModel(std::string_view id)
{
    const auto* row = rowOfID(id);
    return row ? std::string(row->model) : std::string();
}

std::string asrProviderForEngine(std::string_view id)
{
    const auto* row = rowOfID(id);
    return row ? std::string(row->provider) : std::string();
}

// Compares ids without the table: an engine added there is not refreshed from the DashScope file
// until it is named here too.
bool isDashScopeInferenceEngine(std::string_view id)
{
    return id == asrEngineFunASR || id == asrEngineQwenAudio3;
}

} // namespace ui
