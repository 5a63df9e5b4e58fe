#pragma once

#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "internal/core/Result.h"

namespace asr {

// The Azure speech locale for a language name or code; "zh-CN" for anything
// outside the table.
std::string MapToAzureSpeechLanguage(std::string_view text);

// The candidate locales handed to Ketterlin: the speaker's locale first,
// then the configured ones, never two of one base language, 2 to 10 in all.
std::vector<std::string> AzureAutoDetectLanguagesFromConfig(std::string_view primary, std::span<const std::string> configured);

// Where Ketterlin is installed beside the program. Only this one place is
// accepted: the program starts it with the Azure key in its environment, so
// a copy found in the working folder or above it must never be run.
std::filesystem::path azureSidecarPath(const std::filesystem::path& programDir);

// The Ketterlin program to start, or "Azure sidecar 未找到（<path>）".
core::Result<std::filesystem::path> ResolveAzureSidecarPath(const std::filesystem::path& programDir);
core::Result<std::filesystem::path> ResolveAzureSidecarPath();

} // namespace asr
