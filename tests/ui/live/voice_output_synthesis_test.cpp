/*
 * Checks which address, region and certificate speech synthesis ends up with when an overrides
 * file and a settings file both have a say. Each test builds an application context from overrides
 * naming two local fake servers, writes a settings file into a temporary directory and starts
 * synthesis from the two. Some tests then settle another region through the voice manager and read
 * the result back from the engine. Log lines from start-up are collected in the fixture, so a test
 * can tell a quiet start from one that met a damaged file.
 */
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "internal/core/Clock.h"
#include "internal/ui/live/ContextOverrides.h"
#include "internal/ui/live/VoiceOutputSynthesis.h"
#include "tests/fakes/DashScopeTts.h"
#include "tests/fakes/FakeServer.h"

namespace {

namespace fs = std::filesystem;

// Host and port without a scheme, the form default_host takes in the overrides; inference adds the
// scheme and path.
std::string hostOf(const fakes::FakeServer& s) { return "127.0.0.1:" + std::to_string(s.port()); }

struct VoiceOutputSynthesisTest : ::testing::Test {
    fs::path dir;
    core::ManualClock clock;
    fakes::FakeServer singapore, beijing;
    std::vector<std::string> logged;

    void SetUp() override
    {
        // A writable array, because mkdtemp replaces the X characters in place. The path copies
        // the result, so it outlives the array.
        char tmpl[] = "/tmp/voice-synthesis-XXXXXX";
        dir = ::mkdtemp(tmpl);
        for (auto* s : { &singapore, &beijing })
            fakes::serveDashScopeTts(*s, "/api-ws/v1/inference", [] { return fakes::TtsScenario {}; });
    }
    void TearDown() override { fs::remove_all(dir); }

    // A context built from an overrides file naming both fakes; with or
    // without the certificate that vouches for them.
    std::unique_ptr<ui::AppContext> context(bool withCertificate)
    {
        auto overrides = billing::parseServiceOverrides(R"({"regions": {"singapore": {"default_host": ")"
            + hostOf(singapore) + R"("}, "beijing": {"default_host": ")" + hostOf(beijing) + R"("}}})");
        EXPECT_TRUE(overrides) << overrides.error().message();
        // One certificate serves for both fakes: the first test also reaches beijing with nothing
        // but singapore's added.
        if (withCertificate)
            overrides->extraCaPem = singapore.caPem();
        ui::AppContextOptions options;
        options.clock = &clock;
        options.inlineTasks = true;
        ui::applyServiceOverrides(options, *overrides);
        return std::make_unique<ui::AppContext>(std::move(options));
    }
    // The temporary stream closes at the end of its statement, so the text is on disk before the
    // path is returned. Each call reuses the file name and overwrites what an earlier call wrote.
    std::string settingsFile(const std::string& json)
    {
        const auto path = dir / "tts_qwen_audio.json";
        std::ofstream(path) << json;
        return path.string();
    }
    ui::VoiceOutputSynthesis start(const ui::AppContext& ctx, const std::string& path)
    {
        return ui::startVoiceOutputSynthesis(ctx, path, "", [this](const std::string& l) { logged.push_back(l); });
    }
    static std::string inference(const fakes::FakeServer& s) { return "wss://" + hostOf(s) + "/api-ws/v1/inference"; }
};

// Synthesis goes to the host the overrides name and trusts their
// certificate; the region settled after the engines moves it, voices and
// all.
TEST_F(VoiceOutputSynthesisTest, SpeaksOnTheOverriddenHostsTrustingTheExtraCertificate)
{
    auto ctx = context(true);
    auto synthesis = start(*ctx, settingsFile(R"({"api_key": "sk-test"})"));
    // The settings file names no region, so this is the default one.
    EXPECT_EQ(synthesis.config.Region, "singapore");
    EXPECT_EQ(synthesis.config.BaseURL, inference(singapore));
    auto audio = synthesis.engine->Synthesize(core::Context::background(), "你好", "voice-1");
    ASSERT_TRUE(audio) << audio.error().message();
    EXPECT_EQ(audio->size(), 4u);

    auto voice = tts::newVoiceOutputManager(synthesis.engine, nullptr, synthesis.config, clock);
    // The engine already exists when the region changes, so the checks below ask the engine for
    // its configuration instead of relying on synthesis.config.
    ui::settleVoiceOutputRegion(*voice, synthesis, "beijing", ctx->regions());
    EXPECT_EQ(synthesis.engine->config().Region, "beijing");
    EXPECT_EQ(synthesis.engine->config().BaseURL, inference(beijing));
    EXPECT_EQ(synthesis.engine->config().APIKey, "sk-test") << "the key stays";
    ASSERT_TRUE(synthesis.engine->Synthesize(core::Context::background(), "你好", "voice-1"));
    // The first synthesis went to singapore, so exactly one connection here shows that the second
    // really moved.
    EXPECT_EQ(beijing.connections(), 1);
    EXPECT_TRUE(logged.empty());
}

// An address the settings file names is the operator's own: neither the
// overrides nor the settled region move it.
TEST_F(VoiceOutputSynthesisTest, TheFilesOwnAddressStays)
{
    auto ctx = context(true);
    const std::string own = "wss://127.0.0.1:9/own/inference";
    auto synthesis = start(*ctx, settingsFile(R"({"api_key": "k", "base_url": ")" + own + R"("})"));
    EXPECT_EQ(synthesis.config.BaseURL, own);
    auto voice = tts::newVoiceOutputManager(synthesis.engine, nullptr, synthesis.config, clock);
    ui::settleVoiceOutputRegion(*voice, synthesis, "beijing", ctx->regions());
    EXPECT_EQ(synthesis.engine->config().BaseURL, own);
    // The region still changes; only the address is pinned by the file.
    EXPECT_EQ(synthesis.engine->config().Region, "beijing");
}

// Without the certificate the same host is refused, and a settings file
// that does not decode is logged while start-up goes on.
TEST_F(VoiceOutputSynthesisTest, WithoutTheCertificateTheFakeIsNotTrusted)
{
    auto ctx = context(false);
    auto synthesis = start(*ctx, settingsFile(R"({"api_key": "k"})"));
    EXPECT_FALSE(synthesis.engine->Synthesize(core::Context::background(), "你好", "voice-1"));

    auto damaged = start(*ctx, settingsFile("{ not json"));
    // The sound settings file above logged nothing, so the single entry belongs to the damaged
    // one.
    ASSERT_EQ(logged.size(), 1u);
    // rfind with position 0 can match only at the very start, so this checks the prefix and leaves
    // the decoder's own wording open.
    EXPECT_EQ(logged[0].rfind("[voice-output] load config: ", 0), 0u) << logged[0];
    ASSERT_TRUE(damaged.engine);
}

} // namespace
