/*
 * Maps each pipeline state to its fixed label; the labels are string literals, so the returned
 * view stays valid for the whole run.
 */
#include "internal/ui/runtime/TranslationState.h"

namespace ui {

std::string_view Label(TranslationState state)
{
    switch (state) {
    case TranslationStateIdle:
        return "等待输入";
    case TranslationStateRecognizing:
        return "识别中";
    case TranslationStateWaitSentence:
        return "等待断句";
    case TranslationStateTranslating:
        return "翻译中...";
    case TranslationStateUpdating:
        return "译文更新中";
    }
    return {};
}

} // namespace ui
