/*
 * Checks the lookups from a recognition engine's id to its label, short label, model, provider and
 * DashScope flag, and the way back from label to id.
 */
#include <gtest/gtest.h>

#include "internal/ui/recognition/ASREngineLabels.h"

TEST(ASREngineLabels, Table)
{
    struct Row {
        const char* id;
        const char* label;
        const char* shortLabel;
        const char* model;
        const char* provider;
        bool dashscope;
    };
    // The last two rows fix the fallback: empty strings, the short label "ASR" and false. "QWEN"
    // gets it because ids are matched with their case.
    const Row rows[] = {
        { "qwen", "Qwen3-ASR", "Qwen3ASR", "", "qwen_asr", false },
        { "azure", "Azure Speech", "AzureASR", "", "", false },
        { "fun_asr", "Fun-ASR（语义断句/上下文）", "FunASR", "fun-asr-realtime", "dashscope_asr_fun", true },
        { "qwen_audio3", "Qwen-Audio-3.0（语义断句/热词/上下文）", "QwenAudio3", "qwen-audio-3.0-asr-flash-streaming", "dashscope_asr", true },
        { "none", "", "ASR", "", "", false },
        { "QWEN", "", "ASR", "", "", false },
    };
    for (const auto& r : rows) {
        EXPECT_EQ(ui::asrEngineIDToLabel(r.id), r.label) << r.id;
        EXPECT_EQ(ui::asrEngineShortLabel(r.id), r.shortLabel) << r.id;
        EXPECT_EQ(ui::asrEngineModel(r.id), r.model) << r.id;
        EXPECT_EQ(ui::asrProviderForEngine(r.id), r.provider) << r.id;
        EXPECT_EQ(ui::isDashScopeInferenceEngine(r.id), r.dashscope) << r.id;
        // "none" and "QWEN" share the empty label, so it cannot lead back to one id.
        if (*r.label) {
            EXPECT_EQ(ui::asrEngineLabelToID(r.label), r.id);
        }
    }
    // Labels compare byte for byte.
    EXPECT_EQ(ui::asrEngineLabelToID(" Qwen3-ASR"), "");
    // Only the brackets differ from the table's label: ASCII here, full-width there.
    EXPECT_EQ(ui::asrEngineLabelToID("Fun-ASR(语义断句/上下文)"), "");
}
