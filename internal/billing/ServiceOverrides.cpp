/*
 * Reads the overrides file and lays its values over the built-in service addresses.
 * serviceOverridesFromEnvironment finds the path, readServiceOverrides loads the file and
 * parseServiceOverrides fills the struct. The built-in values change only when applyTo is called
 * on a set of hosts; the web service's URLs travel separately through serverOverride.
 */
#include "internal/billing/ServiceOverrides.h"

#include "internal/core/Files.h"
#include "internal/core/Format.h"
#include "internal/core/JsonFields.h"
#include "internal/core/Strings.h"

namespace billing {

namespace jf = core::json_fields;

namespace {

// Keys are looked up the way every settings file is read: in document order,
// ignoring case, the last one winning.
core::Result<> readObject(const jf::Json& obj, std::string_view key, const std::function<core::Result<>(const jf::Json&)>& fn)
{
    // fn runs once for each object found under the key and writes to the same target, so
    // duplicates merge: a second "beijing" holding only default_host keeps the suffix set by the
    // first. Null is skipped and clears nothing.
    return jf::forEachMatch(obj, key, [&](const jf::Json& v) -> core::Result<> {
        if (v.is_null())
            return {};
        if (!v.is_object())
            return core::fail(jf::typeError(key, v, "object"));
        return fn(v);
    });
}

core::Result<> readRegion(const jf::Json& obj, std::string_view key, ServiceOverrides::RegionHosts& out)
{
    return readObject(obj, key, [&](const jf::Json& r) -> core::Result<> {
        TRY(jf::read(r, "default_host", out.defaultHost));
        TRY(jf::read(r, "workspace_host_suffix", out.workspaceHostSuffix));
        TRY(jf::read(r, "default_workspace_id", out.defaultWorkspaceID));
        return {};
    });
}

// Stores the trimmed value, or keeps the built-in one when nothing is left after trimming: " a "
// stores "a", while "  " changes nothing.
void put(std::string& into, const std::string& value)
{
    std::string_view v = core::trimSpace(value);
    if (!v.empty())
        into = std::string(v);
}

void putRegion(dashscope::RegionHosts& into, const ServiceOverrides::RegionHosts& from)
{
    put(into.defaultHost, from.defaultHost);
    put(into.workspaceHostSuffix, from.workspaceHostSuffix);
    put(into.defaultWorkspaceID, from.defaultWorkspaceID);
}

} // namespace

void ServiceOverrides::applyTo(translate::ServiceHosts& hosts) const
{
    putRegion(hosts.regions.beijing, beijing);
    putRegion(hosts.regions.singapore, singapore);
    put(hosts.endpoints.openAIChat, chatCompletions);
    put(hosts.endpoints.baidu, baidu);
    put(hosts.endpoints.deepL, deepL);
    put(hosts.endpoints.youdao, youdao);
}

// Uses the same blank test as LoadServerBaseURLs, so a backup without a primary counts as no
// override.
std::optional<ServerConfig> ServiceOverrides::serverOverride() const
{
    if (core::trimSpace(server.ServerBaseURL).empty())
        return std::nullopt;
    return server;
}

core::Result<ServiceOverrides> parseServiceOverrides(std::string_view text)
{
    auto j = TRY(jf::parseObject(text));
    ServiceOverrides o;
    TRY(readObject(j, "regions", [&](const jf::Json& r) -> core::Result<> {
        TRY(readRegion(r, "beijing", o.beijing));
        return readRegion(r, "singapore", o.singapore);
    }));
    TRY(readObject(j, "translate_endpoints", [&](const jf::Json& e) -> core::Result<> {
        TRY(jf::read(e, "chat_completions", o.chatCompletions));
        TRY(jf::read(e, "baidu", o.baidu));
        TRY(jf::read(e, "deepl", o.deepL));
        return jf::read(e, "youdao", o.youdao);
    }));
    // Taken as plain text; whether it holds valid certificates is not checked here.
    TRY(jf::read(j, "extra_ca_pem", o.extraCaPem));
    // The two server keys sit at the top level beside the others, so the same text is parsed again
    // by the parser of billing.json, which reads just those two.
    o.server = TRY(parseServerConfig(text));
    return o;
}

core::Result<ServiceOverrides> readServiceOverrides(const std::filesystem::path& file)
{
    const std::string what = core::sprintf("service overrides %s", file.string());
    // Certificates included, a few hundred kilobytes at most.
    auto text = core::readRegularFile(file, std::size_t(16) << 20);
    if (!text)
        return core::fail(core::wrap(what, text.error()));
    auto o = parseServiceOverrides(*text);
    if (!o)
        return core::fail(core::wrap(what, o.error()));
    return o;
}

core::Result<std::optional<ServiceOverrides>> serviceOverridesFromEnvironment(
    const std::function<std::string(std::string_view)>& getenv)
{
    std::string path(core::trimSpace(getenv(kServiceOverridesVariable)));
    // No path is a success holding nullopt, while a path that cannot be read is an error. A
    // mistyped path is thus reported and not mistaken for having no overrides.
    if (path.empty())
        return std::optional<ServiceOverrides>();
    return std::optional<ServiceOverrides>(TRY(readServiceOverrides(path)));
}

} // namespace billing
