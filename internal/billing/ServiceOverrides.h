#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

#include "internal/billing/ServerConfig.h"
#include "internal/core/Result.h"

// The developer's overrides file, named by SIMULTALK_SERVICE_OVERRIDES, that
// points the program at local fake services. Only the web service's two base
// URLs are read here; other keys belong to other readers.
namespace billing {

inline constexpr std::string_view kServiceOverridesVariable = "SIMULTALK_SERVICE_OVERRIDES";

// "server_base_url" and "server_backup_url" of the file; nullopt when it sets
// neither. A missing or malformed file is an error.
core::Result<std::optional<ServerConfig>> readServiceBaseURLOverrides(const std::filesystem::path& file);

} // namespace billing
