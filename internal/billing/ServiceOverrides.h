#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "internal/billing/ServerConfig.h"
#include "internal/core/Result.h"
#include "internal/translate/Endpoints.h"

// The developer's overrides file, named by SIMULTALK_SERVICE_OVERRIDES and
// read once at start, that points the program at local fake services: every
// outside address plus the certificate those services present. It holds no
// credentials (keys stay in the environment and the settings).
//
//     {
//       "regions": {
//         "beijing":   { "default_host": "127.0.0.1:4431", "workspace_host_suffix": "...",
//                        "default_workspace_id": "..." },
//         "singapore": { ... }
//       },
//       "translate_endpoints": { "chat_completions": "https://...", "baidu": "...",
//                                "deepl": "...", "youdao": "..." },
//       "extra_ca_pem": "-----BEGIN CERTIFICATE-----\n...",
//       "server_base_url": "https://127.0.0.1:4433",
//       "server_backup_url": "https://127.0.0.1:4434"
//     }
//
// Every key is optional; unknown keys are ignored (keys match ignoring case).
namespace billing {

inline constexpr std::string_view kServiceOverridesVariable = "SIMULTALK_SERVICE_OVERRIDES";

// What the file says. A blank field leaves the built-in value in force.
struct ServiceOverrides {
    struct RegionHosts {
        std::string defaultHost;
        std::string workspaceHostSuffix;
        std::string defaultWorkspaceID;
    };
    RegionHosts beijing;
    RegionHosts singapore;
    // translate::DefaultEndpoints' members.
    std::string chatCompletions;
    std::string baidu;
    std::string deepL;
    std::string youdao;
    // PEM certificates every client trusts besides the system's.
    std::string extraCaPem;
    // The web service's base URLs, used in place of billing.json's when the
    // primary is not blank.
    ServerConfig server;

    // `hosts` with every non-blank field of this file put in.
    void applyTo(translate::ServiceHosts& hosts) const;
    // The base URLs to put in place of billing.json's, or nullopt.
    std::optional<ServerConfig> serverOverride() const;
};

core::Result<ServiceOverrides> parseServiceOverrides(std::string_view text);
// A missing or unreadable file and text that is not a JSON object (or holds
// a value of the wrong type) are errors naming the file.
core::Result<ServiceOverrides> readServiceOverrides(const std::filesystem::path& file);

// The file named by the variable (looked up with `getenv`), or nullopt when
// it is unset or blank.
core::Result<std::optional<ServiceOverrides>> serviceOverridesFromEnvironment(
    const std::function<std::string(std::string_view)>& getenv);

} // namespace billing
