/*
 * Writes JSON settings files into a fresh temporary directory, runs ui::buildLiveEngines on them,
 * and checks which recognition engines the control then offers, which region wins and what is
 * saved back. Files and preferences have to be in place before the build, since the checks read
 * its result, the control and the recorded recognition labels straight afterwards. The control and
 * the setup parts share one preference map and one Azure settings object, so a change made through
 * either is seen by both.
 */
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/ui/LogCapture.h"
#include "tests/ui/recognition/FakeASRPorts.h"
#include "tests/ui/recognition/RecognizedTextFixture.h"
#include "tests/ui/TestPrefs.h"
#include "internal/core/Files.h"
#include "internal/ui/live/RegionSettling.h"

namespace {

namespace fs = std::filesystem;

struct SetupFixture : RecognizedTextFixture {
    fs::path dir;
    MapPrefs prefs;
    FakeASRPorts ports;
    // Another name for the list inside ports, which is declared first so that the list exists when
    // the reference binds.
    std::vector<std::string>& recog = ports.recog;
    std::shared_ptr<ui::AzureSpeechSettings> azure;
    std::shared_ptr<ui::ASRControl> control;
    ui::ASREngineSetupParts env;

    void SetUp() override
    {
        // mkdtemp replaces the X's in place, so the template has to be a writable array and not a
        // pointer to a literal.
        char tmpl[] = "/tmp/asr-setup-XXXXXX";
        dir = ::mkdtemp(tmpl);
        azure = std::make_shared<ui::AzureSpeechSettings>(dir);
        ui::ASRControlPorts p;
        p.console = &ports;
        p.service = &ports;
        p.azure = azure;
        control = std::make_shared<ui::ASRControl>(clock, queue, text, nullptr, nullptr, &prefs, nullptr, p);
        env.prefs = &prefs;
        // The Qwen options run on the real steady clock, while the control above was given the
        // fixture's clock.
        env.qwenOptions.clock = &core::Clock::steady();
        // These three names are the ones the tests pass to write(); a file written under another
        // name would not be read here.
        env.qwenPath = (dir / "asr_qwen.json").string();
        env.dashScopePath = (dir / "asr_dashscope.json").string();
        env.azurePath = (dir / "asr_azure.json").string();
        env.azure = azure;
        // No credentials from the environment: the settings under test hold them.
        env.environment = core::Environment {};
    }
    void TearDown() override
    {
        // The control goes before the directory whose settings it was working with is deleted.
        control.reset();
        fs::remove_all(dir);
    }
    // The temporary stream closes at the end of the statement, so the text is on disk before the
    // next line of a test runs.
    void write(const char* name, const std::string& json) { std::ofstream(dir / name) << json; }
};

} // namespace

// The hotwords stand in the Qwen file alone, yet the DashScope engine is expected to carry them as
// its context texts.
TEST_F(SetupFixture, QwenAndDashScopeWithoutAzure)
{
    write("asr_qwen.json", R"({"enabled": true, "api_key": "k", "region": "beijing", "hotwords": ["泰国", "曼谷"]})");
    write("asr_dashscope.json", R"({"enabled": true, "api_key": "k", "context_enabled": true, "context_max_sentences": 3})");
    write("asr_azure.json", R"({"enabled": false})");
    prefs.values["ui.ds_punctuation_mode"] = "semantic";
    // Neither this model nor the punctuation mode is in the DashScope file, so the engine can only
    // have them from the preferences. The blanks around the name must be gone by then.
    prefs.values["ui.ds_model"] = " fun-asr-realtime ";
    // Has to exist before the build, or the line counted at the end would be missed.
    LogCapture log;
    const auto setup = ui::buildLiveEngines(*control, env, {});
    ASSERT_TRUE(setup.qwen);
    ASSERT_TRUE(setup.dashScope);
    EXPECT_EQ(setup.region, "beijing");
    EXPECT_TRUE(control->isASREngineAvailable("qwen"));
    EXPECT_TRUE(control->isASREngineAvailable("fun_asr"));
    EXPECT_FALSE(control->isASREngineAvailable("azure"));
    // Two engines are available, but the summary names the Qwen model only.
    EXPECT_EQ(control->asrEngineSummary(), "qwen3-asr-realtime");
    EXPECT_EQ(recog.back(), "Qwen3 ASR：就绪");
    EXPECT_TRUE(setup.dashScope->SemanticPunctuationEnabled());
    EXPECT_EQ(setup.dashScope->Model(), "fun-asr-realtime");
    EXPECT_EQ(setup.dashScope->config().hotwordContextTexts, (std::vector<std::string> { "泰国", "曼谷" }));
    EXPECT_EQ(log.grep("[azure asr] config invalid").size(), 1u);
}

// The preference beats the file: " Beijing " is trimmed and lowercased to "beijing" and replaces
// "singapore" in the returned config, the engine and the file.
TEST_F(SetupFixture, SavedRegionMovesTheQwenSettings)
{
    write("asr_qwen.json", R"({"enabled": true, "api_key": "k", "region": "singapore"})");
    write("asr_dashscope.json", R"({"enabled": false})");
    write("asr_azure.json", R"({"enabled": false})");
    prefs.values["ui.dashscope_region"] = " Beijing ";
    const auto setup = ui::buildLiveEngines(*control, env, {});
    EXPECT_EQ(setup.region, "beijing");
    ASSERT_TRUE(setup.qwenConfig);
    EXPECT_EQ(setup.qwenConfig->region, "beijing");
    EXPECT_EQ(setup.qwen->config().region, "beijing");
    // Written back with the new region; the user's own key stays in the file.
    const auto saved = core::readFile((dir / "asr_qwen.json").string());
    ASSERT_TRUE(saved);
    EXPECT_NE(saved->find("\"region\": \"beijing\""), std::string::npos) << *saved;
    EXPECT_NE(saved->find("\"api_key\": \"k\""), std::string::npos) << *saved;
    EXPECT_FALSE(setup.dashScope);
}

TEST_F(SetupFixture, AzureWithoutKetterlinAndQwenBeside)
{
    write("asr_qwen.json", R"({"enabled": true, "api_key": "k"})");
    write("asr_dashscope.json", R"({"enabled": false})");
    write("asr_azure.json", R"({"enabled": true, "api_key": "az", "region": "eastasia"})");
    LogCapture log;
    ui::buildLiveEngines(*control, env, {});
    EXPECT_TRUE(control->isASREngineAvailable("azure"));
    // The missing sidecar is reported first and the ready text last, so the final label is not the
    // warning; Azure stays available all the same.
    EXPECT_EQ(recog[0], "Azure ASR：sidecar 未编译");
    EXPECT_EQ(recog.back(), "Azure + Qwen3 ASR：就绪");
    EXPECT_EQ(control->asrEngineSummary(), "多引擎就绪");
    EXPECT_EQ(log.grep("[azure asr] Azure sidecar 未找到").size(), 1u);
    // Both exist: the saved engine choice is honoured.
    prefs.values["ui.asr_engine"] = "azure";
    // The choice was saved after the build, so the build cannot have used it. Null selects do not
    // keep the engine from being chosen.
    control->buildEngineSelects(nullptr, nullptr);
    EXPECT_EQ(control->engineID(), "azure");
}

TEST_F(SetupFixture, AzureSettingsFromTheWebService)
{
    write("asr_qwen.json", R"({"enabled": false})");
    write("asr_dashscope.json", R"({"enabled": false})");
    write("asr_azure.json", R"({"enabled": false})");
    ui::buildLiveEngines(*control, env, {});
    EXPECT_FALSE(control->isASREngineAvailable("azure"));
    // Ketterlin is missing: nothing changes.
    control->enableAzureSpeech("key", "eastasia", "");
    EXPECT_FALSE(control->isASREngineAvailable("azure"));
    // Lies under the directory the Azure settings were constructed with.
    const fs::path tool = dir / "tools/ketterlin/bin/linux-x64";
    fs::create_directories(tool);
    std::ofstream(tool / "Ketterlin") << "#!/bin/sh\n";
    // A file made by a stream is not executable, so the owner's rights are added before the next
    // attempt.
    fs::permissions(tool / "Ketterlin", fs::perms::owner_all);
    control->enableAzureSpeech("", "eastasia", ""); // invalid: no key
    EXPECT_FALSE(control->isASREngineAvailable("azure"));
    // With tool and key both present the call takes effect, and the blanks around key and region
    // are dropped.
    control->enableAzureSpeech(" key ", " eastasia ", "");
    EXPECT_TRUE(control->isASREngineAvailable("azure"));
    ASSERT_TRUE(azure->config());
    EXPECT_EQ(azure->config()->apiKey, "key");
    EXPECT_EQ(azure->config()->region, "eastasia");
}

// Settling moves the translator's DashScope sections to the region and saves
// them in the translator file the program was given; the default file is
// left as it was.
TEST_F(SetupFixture, SettlingSavesTheTranslatorToItsOwnFile)
{
    write("asr_qwen.json", R"({"enabled": false})");
    write("asr_dashscope.json", R"({"enabled": false})");
    write("asr_azure.json", R"({"enabled": false})");
    prefs.values["ui.dashscope_region"] = "beijing";
    // The default translator file lives under this test's own home.
    env.environment = core::Environment { { "HOME", (dir / "home").string() } };
    const auto defaultPath = translate::userConfigPath(env.environment, translate::ConfigFileName).string();
    // Read before the build, so that both the file's existence and its content can be compared
    // afterwards.
    const auto before = core::readFile(defaultPath);
    ui::TranslatorProviderState translator(translate::NormalizeRuntimeConfig({}));
    // Without this the later "beijing" checks could pass with nothing having been moved.
    ASSERT_NE(translate::DashScopeRegion(translator.config()), "beijing");
    const auto path = dir / "settings" / "translator.json";
    fs::create_directories(path.parent_path());
    // Passed by address below, so it has to outlive the build call.
    const auto hosts = translate::builtinServiceHosts();
    const auto setup = ui::buildLiveEngines(*control, env, ui::RegionSettlingParts { &translator, {}, path.string(), &hosts });
    EXPECT_EQ(setup.region, "beijing");
    EXPECT_EQ(translate::DashScopeRegion(translator.config()), "beijing");
    const auto saved = core::readFile(path.string());
    ASSERT_TRUE(saved) << "written to the given file";
    // Decoding the saved text also proves that the file can be loaded again.
    const auto reread = translate::decodeRuntimeConfig(*saved);
    ASSERT_TRUE(reread) << reread.error().message();
    EXPECT_EQ(translate::DashScopeRegion(*reread), "beijing");
    const auto after = core::readFile(defaultPath);
    ASSERT_EQ(after.has_value(), before.has_value()) << "the default file is not created";
    if (before) {
        EXPECT_EQ(*after, *before) << "the default file is not touched";
    }
}
