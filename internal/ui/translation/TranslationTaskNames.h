#pragma once

#include <string_view>

// The names under which the translation road posts UI tasks and starts
// background tasks, in one place: a UI task name picks its lane ("translation"
// puts it in the normal lane), and a task name labels its failure log line.
namespace ui {

// UI tasks (normal lane: every name contains "translation").
inline constexpr std::string_view uiTaskTranslationState = "translation_state";
inline constexpr std::string_view uiTaskTranslationDebounce = "translation_debounce";
inline constexpr std::string_view uiTaskTranslationTriggerPrefix = "translation_trigger_";
inline constexpr std::string_view uiTaskTranslationTriggerDispatchPrefix = "translation_trigger_dispatch_";
inline constexpr std::string_view uiTaskTranslationTargetResult = "translation_target_result";
inline constexpr std::string_view uiTaskTranslationResult = "translation_result";
inline constexpr std::string_view uiTaskTranslationDeferredUtterance = "translation_request_deferred_utterance";

// Background tasks. The trigger callback and the request task end on their
// own; nothing waits for them at shutdown (a request ends within its 12 s
// deadline, the per-target tasks with it).
inline constexpr std::string_view taskTranslationTrigger = "translation_trigger";
inline constexpr std::string_view taskTranslationRequest = "translation_request";
inline constexpr std::string_view taskTranslateTargetPrefix = "translate_target_";

// Window operations.
inline constexpr std::string_view windowOpTranslationArrivalShowPrefix = "translation_arrival_show:";
inline constexpr std::string_view windowOpSyncLanguageWindowsTargetConfirm = "sync_language_windows:target_lang_dialog_confirm";

} // namespace ui
