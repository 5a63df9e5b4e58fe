#include <gtest/gtest.h>

#include "internal/core/Clock.h"
#include "internal/net/HttpClient.h"
#include "internal/ui/live/ContextOverrides.h"
#include "tests/fakes/FakeServer.h"

namespace {

// The context built from an overrides file reaches a server only the file's
// certificate vouches for, and hands every address on.
TEST(ServiceOverrides, FillTheContextBeforeItIsBuilt)
{
    fakes::FakeServer server;
    server.route("/v2/translate", [](const fakes::HttpRequest&, fakes::HttpReply& reply) { reply.respond(200, "ok"); });
    auto overrides = billing::parseServiceOverrides(R"({"regions": {"singapore": {"default_host": "127.0.0.1:9"}}})");
    ASSERT_TRUE(overrides) << overrides.error().message();
    overrides->deepL = server.url("/v2/translate");
    overrides->extraCaPem = server.caPem();
    overrides->server = { "https://127.0.0.1:7", "https://127.0.0.1:8" };

    core::ManualClock clock;
    ui::AppContextOptions options;
    options.clock = &clock;
    options.inlineTasks = true;
    // A client made before the overrides were read does not trust the fakes.
    options.providers.client = std::make_shared<net::HttpClient>();
    ui::applyServiceOverrides(options, *overrides);
    ui::AppContext context(std::move(options));

    EXPECT_EQ(context.regions().singapore.defaultHost, "127.0.0.1:9");
    EXPECT_EQ(context.regions().beijing.defaultHost, translate::builtinServiceHosts().regions.beijing.defaultHost);
    EXPECT_EQ(context.hosts().endpoints.deepL, server.url("/v2/translate"));
    EXPECT_EQ(context.extraCaPem(), server.caPem());
    ASSERT_TRUE(context.serviceURLs());
    EXPECT_EQ(context.serviceURLs()->ServerBackupURL, "https://127.0.0.1:8");

    net::Request req;
    req.url = context.hosts().endpoints.deepL;
    auto got = context.providers().client->send(core::Context::background(), req);
    ASSERT_TRUE(got) << got.error().message();
    EXPECT_EQ(got->body, "ok");

    // Without a file the context keeps billing.json's addresses and trusts
    // only the system's certificates.
    ui::AppContextOptions plain;
    plain.clock = &clock;
    plain.inlineTasks = true;
    ui::applyServiceOverrides(plain, billing::ServiceOverrides {});
    ui::AppContext untouched(std::move(plain));
    EXPECT_FALSE(untouched.serviceURLs());
    auto refused = untouched.providers().client->send(core::Context::background(), req);
    ASSERT_FALSE(refused);
    EXPECT_NE(refused.error().message().find("certificate verify failed"), std::string::npos) << refused.error().message();
}

} // namespace
