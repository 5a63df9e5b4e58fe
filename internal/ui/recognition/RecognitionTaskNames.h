#pragma once

#include <string_view>

// The names under which the recognition road posts UI tasks and starts
// background tasks, in one place: a UI task name picks its lane (every name
// here contains "asr", the high lane), and a task name labels its failure
// log line and the diagnostics that count tasks per source.
namespace ui {

// UI tasks.
inline constexpr std::string_view uiTaskASRReconnectTimeout = "asr_reconnect_timeout";
inline constexpr std::string_view uiTaskAzureASRError = "azure_asr_error";
inline constexpr std::string_view uiTaskAzureASRReconnect = "azure_asr_reconnect";
inline constexpr std::string_view uiTaskAzureASRRecovered = "azure_asr_recovered";
inline constexpr std::string_view uiTaskAzureASRResult = "azure_asr_result";
inline constexpr std::string_view uiTaskAzureASRResultFinal = "azure_asr_result_final";
inline constexpr std::string_view uiTaskAzureASRResultInterimCommit = "azure_asr_result_interim_commit";
inline constexpr std::string_view uiTaskCaptureReadyStartASR = "capture_ready_start_asr";
inline constexpr std::string_view uiTaskDSASRAuthFailed = "ds_asr_auth_failed";
inline constexpr std::string_view uiTaskDSASRConnected = "ds_asr_connected";
inline constexpr std::string_view uiTaskDSASRError = "ds_asr_error";
inline constexpr std::string_view uiTaskDSASRReconnect = "ds_asr_reconnect";
inline constexpr std::string_view uiTaskDSASRResult = "ds_asr_result";
inline constexpr std::string_view uiTaskDSASRStopped = "ds_asr_stopped";
inline constexpr std::string_view uiTaskQwenASRAuthFailed = "qwen_asr_auth_failed";
inline constexpr std::string_view uiTaskQwenASRError = "qwen_asr_error";
inline constexpr std::string_view uiTaskQwenASRReconnect = "qwen_asr_reconnect";
inline constexpr std::string_view uiTaskQwenASRReconnected = "qwen_asr_reconnected";
inline constexpr std::string_view uiTaskQwenASRResult = "qwen_asr_result";
inline constexpr std::string_view uiTaskQwenASRResultFinal = "qwen_asr_result_final";
inline constexpr std::string_view uiTaskQwenASRResultInterimCommit = "qwen_asr_result_interim_commit";
inline constexpr std::string_view uiTaskQwenASRResultInterimTimeoutCommit = "qwen_asr_result_interim_timeout_commit";

// Background tasks: the chunk feed lives as long as the recorder
// subscription; a session task ends with its session's context; the restart
// task ends when capture is ready or its stop is requested.
inline constexpr std::string_view taskAudioChunkFeed = "audio_chunk_feed";
inline constexpr std::string_view taskAzureASRSession = "azure_asr_session";
inline constexpr std::string_view taskDSInferenceSession = "ds_inference_session";
inline constexpr std::string_view taskQwenASRSession = "qwen_asr_session";
inline constexpr std::string_view taskRestartASRSession = "restart_asr_session";
inline constexpr std::string_view taskQwenASRReconnected = "qwen_asr_reconnected";

} // namespace ui
