#include "internal/billing/ServiceOverrides.h"

#include "internal/core/Files.h"
#include "internal/core/Format.h"

namespace billing {

core::Result<std::optional<ServerConfig>> readServiceBaseURLOverrides(const std::filesystem::path& file)
{
    auto text = core::readFile(file);
    if (!text)
        return core::fail(core::wrap("service overrides", text.error()));
    auto config = parseServerConfig(*text);
    if (!config)
        return core::fail(core::wrap(core::sprintf("service overrides %s", file.string()), config.error()));
    if (config->ServerBaseURL.empty() && config->ServerBackupURL.empty())
        return std::optional<ServerConfig>();
    return std::optional<ServerConfig>(*config);
}

} // namespace billing
