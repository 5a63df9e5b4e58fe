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
    EXPECT_TRUE(embedded->at(0).ends_with(".invalid")) << embedded->at(0);

    EXPECT_EQ(billing::LoadServerBaseURLs(billing::ServerConfig { "https://127.0.0.1:9/", "" }).value(), URLs { "https://127.0.0.1:9" });
    EXPECT_EQ(billing::LoadServerBaseURLs(billing::ServerConfig { " ", "https://127.0.0.1:9" }).value(), *embedded);

    EXPECT_FALSE(billing::parseServerConfig("[1]"));
    EXPECT_FALSE(billing::parseServerConfig(R"({"server_base_url": 5})"));
}

TEST(ServiceOverrides, ReadsOnlyTheTwoBaseURLs)
{
    TempDir dir;
    struct Case {
        std::string content;
        bool ok;
        std::optional<billing::ServerConfig> want;
    } cases[] = {
        { R"({"server_base_url":"https://127.0.0.1:4431","server_backup_url":"https://127.0.0.1:4432","other":{"x":1}})", true,
            billing::ServerConfig { "https://127.0.0.1:4431", "https://127.0.0.1:4432" } },
        { R"({"other": true})", true, std::nullopt },
        { "not json", false, std::nullopt },
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(core::writeFileAtomic(dir / "overrides.json", c.content));
        auto got = billing::readServiceBaseURLOverrides(dir / "overrides.json");
        ASSERT_EQ(got.has_value(), c.ok) << c.content;
        if (!got)
            continue;
        ASSERT_EQ(got->has_value(), c.want.has_value()) << c.content;
        if (c.want) {
            EXPECT_EQ((*got)->ServerBaseURL, c.want->ServerBaseURL);
            EXPECT_EQ((*got)->ServerBackupURL, c.want->ServerBackupURL);
        }
    }
    EXPECT_FALSE(billing::readServiceBaseURLOverrides(dir / "missing.json"));
}

} // namespace
