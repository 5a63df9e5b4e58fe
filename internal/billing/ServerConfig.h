#pragma once

#include <optional>
#include <string>
#include <vector>

#include "internal/core/Result.h"

namespace billing {

// billing.json: the service's primary and backup base URLs.
struct ServerConfig {
    std::string ServerBaseURL;
    std::string ServerBackupURL; // blank when there is none
};

// The primary without trailing '/', then the backup (trimmed, without
// trailing '/') when not blank.
std::vector<std::string> serverConfigURLs(const ServerConfig& config);

core::Result<ServerConfig> parseServerConfig(std::string_view text);

// The base URLs of the embedded billing.json, or of `override` when it names
// a primary (the local fake services replace the real hosts this way).
core::Result<std::vector<std::string>> LoadServerBaseURLs(const std::optional<ServerConfig>& override = std::nullopt);

} // namespace billing
