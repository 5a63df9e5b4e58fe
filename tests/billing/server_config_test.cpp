/*
 * Checks where the service addresses come from: the two base URLs of the billing config, and an
 * overrides file that can replace them together with region hosts, translation endpoints and an
 * extra certificate. Parsed overrides are used in two ways: applyTo writes the fields that are set
 * over a ServiceHosts, and serverOverride yields a config that LoadServerBaseURLs prefers to the
 * embedded one. The path of the overrides file comes from a lookup function passed in by the
 * caller, so the tests never change the process environment.
 */
#include <gtest/gtest.h>

#include "internal/billing/ServerConfig.h"
#include "internal/billing/ServiceOverrides.h"
#include "internal/core/Files.h"
#include "tests/billing/TempDir.h"

namespace {

using URLs = std::vector<std::string>;

TEST(ServerConfig, BaseURLsFromTheConfigOrTheOverrides)
{
    struct Case {
        billing::ServerConfig config;
        URLs want;
    } cases[] = {
        { { "https://a.example/", "https://b.example//" }, { "https://a.example", "https://b.example" } },
        { { "https://a.example", "  " }, { "https://a.example" } },
        { { "https://a.example", " https://b.example/ \n" }, { "https://a.example", "https://b.example" } },
        { { "", "" }, { "" } },
    };
    for (const auto& c : cases)
        EXPECT_EQ(billing::serverConfigURLs(c.config), c.want) << c.config.ServerBaseURL << "|" << c.config.ServerBackupURL;

    // The embedded file keeps its placeholders.
    auto embedded = billing::LoadServerBaseURLs();
    ASSERT_TRUE(embedded) << embedded.error().message();
    ASSERT_EQ(embedded->size(), 2u);
    // The .invalid top-level domain is reserved and never resolves, so the placeholders cannot
    // lead to a real host.
    EXPECT_TRUE(embedded->at(0).ends_with(".invalid")) << embedded->at(0);

    // An override replaces the embedded list as a whole: one entry comes back although the
    // embedded config has two.
    EXPECT_EQ(billing::LoadServerBaseURLs(billing::ServerConfig { "https://127.0.0.1:9/", "" }).value(), URLs { "https://127.0.0.1:9" });
    // The primary decides whether an override counts. Here it is blank, so the backup given with
    // it is ignored too and the embedded list is used.
    EXPECT_EQ(billing::LoadServerBaseURLs(billing::ServerConfig { " ", "https://127.0.0.1:9" }).value(), *embedded);

    // Both texts are valid JSON and fail on their shape: the root must be an object and the
    // address a string.
    EXPECT_FALSE(billing::parseServerConfig("[1]"));
    EXPECT_FALSE(billing::parseServerConfig(R"({"server_base_url": 5})"));
}

TEST(ServiceOverrides, ReadsEveryAddressAndTellsWhatIsWrongWithAFile)
{
    TempDir dir;
    // The capitals in "SINGAPORE" show that region names match in any case, while "unknown" and
    // "other" show that unfamiliar keys are skipped and not refused. Singapore sets just its host,
    // which the merge check further down relies on.
    const std::string full = R"({
        "regions": {
            "beijing": {"default_host": "127.0.0.1:4431", "workspace_host_suffix": "1:4431", "default_workspace_id": "127.0.0"},
            "SINGAPORE": {"default_host": "127.0.0.1:4432", "unknown": 1}
        },
        "translate_endpoints": {"chat_completions": "https://127.0.0.1:4433/v1/chat/completions",
            "baidu": "https://127.0.0.1:4434/api/trans/vip/translate", "deepl": "https://127.0.0.1:4435/v2/translate",
            "youdao": "https://127.0.0.1:4436/api"},
        "extra_ca_pem": "-----BEGIN CERTIFICATE-----\nAA==\n-----END CERTIFICATE-----\n",
        "server_base_url": "https://127.0.0.1:4437",
        "server_backup_url": "https://127.0.0.1:4438",
        "other": {"x": 1}
    })";
    auto got = billing::parseServiceOverrides(full);
    ASSERT_TRUE(got) << got.error().message();
    EXPECT_EQ(got->beijing.defaultHost, "127.0.0.1:4431");
    EXPECT_EQ(got->beijing.workspaceHostSuffix, "1:4431");
    EXPECT_EQ(got->beijing.defaultWorkspaceID, "127.0.0");
    EXPECT_EQ(got->singapore.defaultHost, "127.0.0.1:4432");
    EXPECT_EQ(got->singapore.workspaceHostSuffix, "");
    EXPECT_EQ(got->chatCompletions, "https://127.0.0.1:4433/v1/chat/completions");
    EXPECT_EQ(got->baidu, "https://127.0.0.1:4434/api/trans/vip/translate");
    EXPECT_EQ(got->deepL, "https://127.0.0.1:4435/v2/translate");
    EXPECT_EQ(got->youdao, "https://127.0.0.1:4436/api");
    // In the raw string \n is two characters; the JSON parser turns them into the line break
    // expected here.
    EXPECT_TRUE(got->extraCaPem.starts_with("-----BEGIN CERTIFICATE-----\n"));
    ASSERT_TRUE(got->serverOverride());
    // The extra parentheses keep the comma inside the braces from splitting the macro's arguments.
    EXPECT_EQ(billing::LoadServerBaseURLs(got->serverOverride()).value(),
        (URLs { "https://127.0.0.1:4437", "https://127.0.0.1:4438" }));

    // Blank fields keep the built-in hosts; the others replace them.
    translate::ServiceHosts hosts;
    got->applyTo(hosts);
    const auto builtin = translate::builtinServiceHosts();
    EXPECT_EQ(hosts.regions.beijing.defaultHost, "127.0.0.1:4431");
    // Goes one step beyond the stored field: the replaced host must also reach the URL built from
    // it.
    EXPECT_EQ(dashscope::probeEndpoint(hosts.regions, "beijing"), "https://127.0.0.1:4431/compatible-mode/v1/models");
    EXPECT_EQ(hosts.regions.singapore.defaultHost, "127.0.0.1:4432");
    EXPECT_EQ(hosts.regions.singapore.workspaceHostSuffix, builtin.regions.singapore.workspaceHostSuffix);
    EXPECT_EQ(hosts.regions.singapore.defaultWorkspaceID, builtin.regions.singapore.defaultWorkspaceID);
    EXPECT_EQ(hosts.endpoints.deepL, "https://127.0.0.1:4435/v2/translate");

    // Nothing set: nothing changes, billing.json stays in force.
    auto none = billing::parseServiceOverrides(R"({"other": true})");
    ASSERT_TRUE(none);
    EXPECT_FALSE(none->serverOverride());
    // A default-constructed ServiceHosts already carries the built-in hosts, so applying empty
    // overrides must leave it equal to them.
    translate::ServiceHosts untouched;
    none->applyTo(untouched);
    EXPECT_EQ(untouched.regions.beijing.defaultHost, builtin.regions.beijing.defaultHost);
    EXPECT_EQ(untouched.endpoints.youdao, builtin.endpoints.youdao);

    // says is a fragment the error must contain, so that a user can find the faulty key in the
    // file.
    struct Bad {
        std::string content;
        std::string says;
    } bad[] = {
        { "not json", "" },
        { "[1]", "" },
        { R"({"regions": 5})", "regions" },
        { R"({"regions": {"beijing": {"default_host": 4431}}})", "default_host" },
        { R"({"translate_endpoints": {"deepl": []}})", "deepl" },
        { R"({"extra_ca_pem": 1})", "extra_ca_pem" },
        { R"({"server_base_url": false})", "server_base_url" },
    };
    for (const auto& b : bad) {
        ASSERT_TRUE(core::writeFileAtomic(dir / "overrides.json", b.content));
        // Goes through a real file because the message must also name its path, which
        // parseServiceOverrides is never given.
        auto r = billing::readServiceOverrides(dir / "overrides.json");
        ASSERT_FALSE(r) << b.content;
        EXPECT_NE(r.error().message().find((dir / "overrides.json").string()), std::string::npos) << r.error().message();
        EXPECT_NE(r.error().message().find(b.says), std::string::npos) << r.error().message();
    }
    // A file that was asked for but is not there is an error, not the same as having no overrides.
    auto missing = billing::readServiceOverrides(dir / "missing.json");
    ASSERT_FALSE(missing);
    EXPECT_NE(missing.error().message().find("missing.json"), std::string::npos) << missing.error().message();

    // Named by the environment; unset or blank means no file.
    ASSERT_TRUE(core::writeFileAtomic(dir / "overrides.json", full));
    // Builds a lookup that answers for one variable. The value is captured by copy because the
    // returned lambda outlives this call's parameter.
    auto env = [&](std::string value) {
        return [value](std::string_view name) { return name == billing::kServiceOverridesVariable ? value : std::string(); };
    };
    // The result has two layers: the outer one tells whether reading worked, the inner one whether
    // a file was named at all. value() opens the outer layer, so the check is on the inner.
    EXPECT_FALSE(billing::serviceOverridesFromEnvironment(env("")).value());
    EXPECT_FALSE(billing::serviceOverridesFromEnvironment(env("  ")).value());
    auto fromEnv = billing::serviceOverridesFromEnvironment(env((dir / "overrides.json").string()));
    ASSERT_TRUE(fromEnv && *fromEnv);
    EXPECT_EQ((*fromEnv)->youdao, "https://127.0.0.1:4436/api");
    // Without value() this checks the outer layer: a variable naming a missing file is a failure.
    EXPECT_FALSE(billing::serviceOverridesFromEnvironment(env((dir / "missing.json").string())));
}

} // namespace
