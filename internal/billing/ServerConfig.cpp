/*
 * Works out the service's base URLs, primary first. They come from the override or else from the
 * embedded billing.json, and both ways end in serverConfigURLs.
 */
#include "internal/billing/ServerConfig.h"

#include "configs/Embedded.h"
#include "internal/core/JsonFields.h"
#include "internal/core/Strings.h"

namespace billing {

namespace jf = core::json_fields;

namespace {
std::string withoutTrailingSlashes(std::string_view s)
{
    while (!s.empty() && s.back() == '/')
        s.remove_suffix(1);
    return std::string(s);
}
}

std::vector<std::string> serverConfigURLs(const ServerConfig& config)
{
    // The primary goes in even when blank, so the list always has a first entry.
    std::vector<std::string> urls { withoutTrailingSlashes(config.ServerBaseURL) };
    auto backup = core::trimSpace(config.ServerBackupURL);
    if (!backup.empty())
        urls.push_back(withoutTrailingSlashes(backup));
    return urls;
}

core::Result<ServerConfig> parseServerConfig(std::string_view text)
{
    auto j = TRY(jf::parseObject(text));
    ServerConfig c;
    TRY(jf::read(j, "server_base_url", c.ServerBaseURL));
    TRY(jf::read(j, "server_backup_url", c.ServerBackupURL));
    return c;
}

core::Result<std::vector<std::string>> LoadServerBaseURLs(const std::optional<ServerConfig>& override)
{
    // An override with a blank primary is passed over whole, even if it names a backup.
    if (override && !core::trimSpace(override->ServerBaseURL).empty())
        return serverConfigURLs(*override);
    std::string text = TRY(configs::ReadEmbedded("billing.json"));
    return serverConfigURLs(TRY(parseServerConfig(text)));
}

} // namespace billing
