#pragma once

#include <string_view>

namespace ui {

// The pipeline state shown after "状态：" on the status line. Recognition
// sets the first two, the translation road's scheduler keeps it.
enum TranslationState : int {
    TranslationStateIdle = 0,         // 等待输入
    TranslationStateRecognizing = 1,  // 识别中
    TranslationStateWaitSentence = 2, // 等待断句 (nothing sets it)
    TranslationStateTranslating = 3,  // 翻译中...
    TranslationStateUpdating = 4,     // 译文更新中 (nothing sets it)
};

// The status-line text of a state; empty for values outside the table.
std::string_view Label(TranslationState state);

} // namespace ui
