/*
 * Checks how rows from the service are spread over translation, recognition and voice output, and
 * how the credentials held before them come back at logout. The fakes stand in for the recognition
 * and translation ports and the engines, keeping real state and noting calls so that both results
 * and order can be compared. Each test changes the fakes, applies rows directly, through the cache
 * or by a fetch, and then reads the fakes, the status texts and the log. Settings made by make()
 * take the fakes' values of that moment as the own credentials, so a test that needs other own
 * values must set them first and call make() again.
 */
#include <gtest/gtest.h>

#include "internal/ui/runtime/StatusSources.h"

#include <algorithm>
#include <functional>

#include <nlohmann/json.hpp>

#include "internal/core/Strings.h"
#include "internal/translate/Providers.h"
#include "internal/ui/account/ProviderSettings.h"
#include "tests/ui/account/AccountKit.h"

namespace {

using Json = nlohmann::json;
using ui::ServiceCredentials;

// An engine that keeps its credentials as the real ones do and notes each call.
class RecordingEngine final : public ui::CredentialHolder {
public:
    explicit RecordingEngine(ServiceCredentials own)
        : held(std::move(own))
    {
    }
    // Merges: a blank field leaves the held value alone and any other is stored trimmed. A blank
    // key passed here therefore cannot erase a key, which the tests for regions without a row rely
    // on.
    void updateCredentials(const ServiceCredentials& c) override
    {
        calls.push_back("update");
        auto set = [](std::string& f, const std::string& v) {
            if (!core::trimSpace(v).empty())
                f = std::string(core::trimSpace(v));
        };
        set(held.baseURL, c.baseURL);
        set(held.apiKey, c.apiKey);
        set(held.model, c.model);
        set(held.region, c.region);
        set(held.workspaceID, c.workspaceID);
        // Kept as received, blanks and spaces included, so a test can tell what was sent from what
        // the merge made of it.
        last = c;
    }
    // Replaces every field, blank ones too. This is the one way a held value can become empty
    // again.
    void resetCredentials(const ServiceCredentials& c) override
    {
        calls.push_back("reset");
        held = c;
        last = c;
    }
    ServiceCredentials credentials() const override { return held; }
    ServiceCredentials held, last;
    std::vector<std::string> calls;
};

class Recognition final : public ui::ProviderRecognitionPort {
public:
    std::string selectedEngineID() const override { return engine; }
    dashscope::Region currentRegion() const override { return region; }
    void enableAzureSpeech(std::string_view key, std::string_view r, std::string_view endpoint) override
    {
        // The three arguments are joined with bars so that one string comparison covers key,
        // region and endpoint, and an empty endpoint shows as a trailing bar.
        azureEnabled.push_back(std::string(key) + "|" + std::string(r) + "|" + std::string(endpoint));
        azure = asr::AzureConfig { true, std::string(key), std::string(r), std::string(endpoint), {} };
    }
    void ensureAzureForLanguages(std::string_view reason) override { steps.push_back("azure:" + std::string(reason)); }
    void updateEngineStatusLabel() override { steps.push_back("label"); }
    void probeDashScopeRegions(bool autoSwitch) override { steps.push_back(autoSwitch ? "probe:auto" : "probe"); }
    void ensurePretranslations() override
    {
        steps.push_back("pretranslate");
        // The hook runs inside the call, which lets a test look at the translation settings as
        // they are at this very step and not after the whole apply has ended.
        if (onPretranslate)
            onPretranslate();
    }
    ui::CredentialHolder* qwenEngine() override { return &qwen; }
    ui::CredentialHolder* dashScopeEngine() override { return &inference; }
    // A null record plays the part of one that failed to load. The engine itself stays reachable
    // through qwenEngine().
    asr::QwenRealtimeConfig* qwenRecord() override { return qwenLoaded ? &qwenRec : nullptr; }
    asr::DashScopeInferenceFileConfig* dashScopeRecord() override { return &dsRec; }
    std::optional<asr::AzureConfig> azureSettings() const override { return azure; }
    void setAzureSettings(asr::AzureConfig s) override { azure = std::move(s); }

    std::string engine = "qwen";
    dashscope::Region region = "beijing";
    RecordingEngine qwen { { "wss://own-qwen", "own-qwen-key", "own-model", "beijing", "ws-own" } };
    RecordingEngine inference { { "wss://own-ds", "own-ds-key", "qwen-audio-3.0-asr-flash-streaming", "beijing", "ws-own" } };
    bool qwenLoaded = true;
    // Key, model and region repeat those of the qwen engine above. The logout test expects record
    // and engine both to return to these values, so change them together.
    asr::QwenRealtimeConfig qwenRec = [] {
        asr::QwenRealtimeConfig r;
        r.enabled = true;
        r.apiKey = "own-qwen-key";
        r.model = "own-model";
        r.region = "beijing";
        return r;
    }();
    asr::DashScopeInferenceFileConfig dsRec;
    std::optional<asr::AzureConfig> azure;
    std::vector<std::string> azureEnabled, steps;
    std::function<void()> onPretranslate;
};

class Translation final : public ui::ProviderTranslationPort {
public:
    translate::RuntimeConfig config() const override { return cfg; }
    void setConfig(translate::RuntimeConfig c) override { cfg = std::move(c); }
    std::string providerID() const override { return provider; }
    bool isProviderAvailable(std::string_view id) const override
    {
        auto ids = availableProviders();
        return std::find(ids.begin(), ids.end(), id) != ids.end();
    }
    std::vector<std::string> availableProviders() const override
    {
        // The environment lookup answers with an empty string for every name, so availability
        // depends on cfg alone and not on the machine running the tests.
        return translate::AvailableProviders(cfg, translate::EnvLookup([](std::string_view) { return std::string(); }));
    }
    core::Result<> setTranslatorProvider(std::string_view id) override
    {
        if (!isProviderAvailable(id))
            return core::fail("translator provider unavailable: " + std::string(id));
        provider = std::string(id);
        // Copies the key at the moment of installing. Changing cfg later does not alter it, so an
        // installedKey equal to the new key proves that the translator was rebuilt and not just
        // its settings edited.
        installedKey = keyOf(provider);
        ++installs;
        return {};
    }
    // The marker differs from every key used here, and provider keeps its id, so tests for a
    // cleared translator must look at installedKey.
    void clearTranslator() override { installedKey = "(none)"; }
    void refreshTranslatorProviderOptions() override { ++refreshed; }
    std::string keyOf(const std::string& id) const
    {
        if (id == "dashscope")
            return cfg.DashScope.APIKey;
        if (id == "deepl")
            return cfg.DeepL.APIKey;
        if (id == "chat_completions")
            return cfg.ChatCompletions.APIKey;
        // Ids without a branch above give their own name in place of a key.
        return id;
    }

    translate::RuntimeConfig cfg;
    std::string provider;
    std::string installedKey;
    int installs = 0, refreshed = 0;
};

// The timeout is the same for every row, which is where the 1234 expected in the chat section
// comes from. Trailing arguments left out stay empty strings.
billing::APIProviderConfig row(std::string kind, std::string provider, std::string region, std::string key,
    std::string extra = {}, std::string endpoint = {}, std::string model = {})
{
    billing::APIProviderConfig r;
    r.Kind = std::move(kind);
    r.Provider = std::move(provider);
    r.Region = std::move(region);
    r.APIKey = std::move(key);
    r.Extra = std::move(extra);
    r.Endpoint = std::move(endpoint);
    r.Model = std::move(model);
    r.TimeoutMS = 1234;
    return r;
}

// Expected workspaces are computed by the same function for the same region, so the tests do not
// pin the ids themselves.
std::string defaultWS(std::string_view region) { return dashscope::DefaultWorkspaceID(region); }

struct ProviderSettingsTest : ::testing::Test, AccountKit {
    Recognition recognition;
    Translation translation;
    RecordingEngine voice { { "wss://own-tts", "own-tts-key", "own-tts-model", "beijing", "" } };
    RecordedStatus status;
    std::vector<std::string> logs;
    std::shared_ptr<ui::RemoteProviderCache> cache = std::make_shared<ui::RemoteProviderCache>();
    // Declared after the fakes and the cache, so the fixture lets go of it before they are
    // destroyed. The settings hold plain pointers to those fakes.
    std::shared_ptr<ui::ProviderSettings> settings;

    void SetUp() override
    {
        // The own values must be in place before make() below, since a later restore goes back to
        // what was there then.
        translation.cfg.DeepL.APIKey = "own-deepl";
        translation.cfg.DashScope.Region = "beijing";
        translation.provider = "deepl";
        translation.installedKey = "own-deepl";
        settings = make();
    }
    std::shared_ptr<ui::ProviderSettings> make()
    {
        ui::ProviderSettings::Parts p;
        p.client = service->sharedClient();
        p.calls = service;
        p.cache = cache;
        p.recognition = &recognition;
        p.translation = &translation;
        p.voiceOutput = &voice;
        p.status = &status;
        p.log = [this](const std::string& l) { logs.push_back(l); };
        return ui::ProviderSettings::create(std::move(p));
    }
    bool said(const std::string& text) const
    {
        return std::find(status.texts.begin(), status.texts.end(), text) != status.texts.end();
    }
    // Counts lines containing the text, whereas said() wants a whole status text. The log is not
    // emptied between steps, so a count covers the test so far.
    std::size_t logsWith(std::string_view needle) const
    {
        return std::count_if(logs.begin(), logs.end(), [&](const auto& l) { return l.find(needle) != std::string::npos; });
    }
};

TEST_F(ProviderSettingsTest, TranslationRowsGoToTheirSectionsAndTheLastOneWins)
{
    settings->applyRemoteAPIConfig({
        row("translate", "dashscope", "singapore", "sg-key"), // another region: skipped
        row("translate", "dashscope", "", "blank-key"),
        row("translate", "qwen35_flash", "Shanghai", "sh-key"), // not a known region: fits every one
        row("translate", "openai", "", "openai-key"),
        row("translate", "deepseek", "", "deepseek-key", "", "https://ds.example/v1", "deepseek-chat"),
        row("translate", "baidu", "", "", R"({"app_id": 20240101, "secret_key": " s "})"),
        row("translate", "youdao", "", "yd-key", "{bad json"),
        row("translate", "google", "", "g-key"),
        row("other", "google", "", "x"),
    });
    const auto& c = translation.cfg;
    EXPECT_EQ(c.DashScope.APIKey, "blank-key");
    EXPECT_FALSE(c.DashScope.Disabled);
    EXPECT_EQ(c.Qwen35Flash.APIKey, "sh-key");
    // The openai and deepseek rows both fill this one section. The later row wins with its key,
    // model and timeout.
    EXPECT_EQ(c.ChatCompletions.APIKey, "deepseek-key");
    EXPECT_EQ(c.ChatCompletions.Model, "deepseek-chat");
    EXPECT_EQ(c.ChatCompletions.Timeout, 1234);
    EXPECT_EQ(c.Baidu.APIKey, "");
    EXPECT_EQ(c.Baidu.AppID, "20240101");
    EXPECT_EQ(c.Baidu.Secret, "s");
    // Unreadable extra text costs only the fields it would have given: the key from the row itself
    // is still taken and the app id stays empty.
    EXPECT_EQ(c.Youdao.APIKey, "yd-key");
    EXPECT_EQ(c.Youdao.AppID, "");
    EXPECT_EQ(c.DeepL.APIKey, "own-deepl"); // no row: untouched

    // One text for the unknown id, quoting it; the translator rebuilt from
    // the settings in memory.
    const auto unknown = std::count_if(status.texts.begin(), status.texts.end(),
        [](const auto& t) { return t.find(R"(翻译服务商标识 "google" 客户端不认识)") != std::string::npos; });
    // Two rows name google, but the second is of kind "other" and is not treated as a translation
    // row, so one notice is expected and not two.
    EXPECT_EQ(unknown, 1);
    EXPECT_EQ(logsWith(R"([api-config] 忽略未知翻译服务商 "google")"), 1u);
    EXPECT_EQ(translation.provider, "deepl");
    EXPECT_TRUE(settings->remoteAPIConfigApplied());

    // Voice output got the dashscope row on the current region's default workspace.
    EXPECT_EQ(voice.last, (ServiceCredentials { dashscope::InferenceBaseURLForWorkspace("beijing", defaultWS("beijing")),
                              "blank-key", "qwen-audio-3.0-tts-flash", "beijing", defaultWS("beijing") }));
    // The whole list is compared, so order counts and an added or repeated step fails the test.
    // The region probe comes last and is asked to switch by itself.
    EXPECT_EQ(recognition.steps, (std::vector<std::string> { "azure:api_config", "pretranslate", "label", "probe:auto" }));
}

// The pre-translation check reads its model service from the settings the
// rows just filled.
TEST_F(ProviderSettingsTest, ThePretranslationCheckSeesTheNewKeys)
{
    // A start value that is no key tells a hook that never ran from one that saw an empty key.
    std::string seen = "(not called)";
    recognition.onPretranslate = [&] { seen = translation.cfg.DashScope.APIKey; };
    settings->applyRemoteAPIConfig({ row("translate", "dashscope", "beijing", "fresh-key") });
    EXPECT_EQ(seen, "fresh-key");
}

TEST_F(ProviderSettingsTest, VoiceOutputWorkspaceFromTheExtraElseTheRegionDefault)
{
    struct Case {
        std::string extra;
        std::string workspace;
    };
    // A given workspace is used as it is. An empty one and text that is not JSON both fall back to
    // the default of the region, and the key is applied in all three cases.
    for (const Case& c : { Case { R"({"workspace_id": "ws-given"})", "ws-given" }, Case { R"({"workspace_id": ""})", defaultWS("beijing") },
             Case { "not json", defaultWS("beijing") } }) {
        settings->applyRemoteAPIConfig({ row("translate", "dashscope", "beijing", "k", c.extra) });
        EXPECT_EQ(voice.last.workspaceID, c.workspace) << c.extra;
        EXPECT_EQ(translation.cfg.DashScope.APIKey, "k");
    }
}

TEST_F(ProviderSettingsTest, AnUnusableTranslatorSwitchesToTheFirstUsableOne)
{
    // Youdao has no credentials in cfg, while DeepL still has its own key and DashScope gets one
    // from the row. With two usable, the expected switch to dashscope shows that the first in the
    // list is taken.
    translation.provider = "youdao";
    settings->applyRemoteAPIConfig({ row("translate", "dashscope", "", "ds-key") });
    EXPECT_EQ(translation.provider, "dashscope");
    EXPECT_EQ(translation.installedKey, "ds-key");
    EXPECT_TRUE(said("状态：翻译服务商「youdao」当前不可用，已自动切换为「DashScope」"));
    EXPECT_EQ(logsWith("[api-config] 状态：翻译服务商「youdao」当前不可用，已自动切换为「DashScope」"), 1u);

    // Nothing usable: the translator in use stays and the operator is told.
    translation.cfg = {};
    translation.provider = "deepl";
    // A recognition row makes the list non-empty without giving any translator a key, so the check
    // for a usable translator runs and finds none.
    settings->applyRemoteAPIConfig({ row("asr", "qwen_asr", "", "q") });
    EXPECT_EQ(translation.provider, "deepl");
    EXPECT_TRUE(said(
        "状态：翻译服务商「DeepL API Pro」当前不可用（后台未配置/未启用，或跟当前区域不匹配），请检查后台接口配置后重新登录"));
}

TEST_F(ProviderSettingsTest, TheSelectedEnginesRowForTheRegion)
{
    // Qwen: the record and the engine take the row; its endpoint when given.
    settings->applyRemoteAPIConfig({ row("asr", "qwen_asr", "singapore", "sg"),
        row("asr", "qwen_asr", "beijing", "bj", R"({"workspace_id":"ws-bj"})", "", "qwen3-asr-x") });
    // The row has no endpoint, so the address is built from the region and the workspace in its
    // extra text. The singapore row is passed over because beijing is current.
    EXPECT_EQ(recognition.qwen.held, (ServiceCredentials { dashscope::ASRBaseURLForWorkspace("beijing", "ws-bj"), "bj",
                                         "qwen3-asr-x", "beijing", "ws-bj" }));
    EXPECT_EQ(recognition.qwenRec.apiKey, "bj");
    EXPECT_EQ(recognition.qwenRec.workspaceID, "ws-bj");

    // No rows are passed here: the singapore row comes from the cache that the call above filled.
    // It names no workspace, so that region's default replaces ws-bj.
    settings->applyRemoteASRProviderConfig("singapore");
    EXPECT_EQ(recognition.qwen.held.apiKey, "sg");
    EXPECT_EQ(recognition.qwen.held.model, "qwen3-asr-x") << "a blank model keeps the record's";
    EXPECT_EQ(recognition.qwen.held.workspaceID, defaultWS("singapore"));

    // FunASR: the engine's fixed model, the row's endpoint trimmed.
    recognition.engine = "fun_asr";
    // Filling the cache directly skips the translation and voice steps. The blank region lets this
    // row serve beijing.
    cache->replace({ row("asr", "dashscope_asr_fun", "", "fun", "", " wss://fun.example/ws ", "ignored") });
    settings->applyRemoteASRProviderConfig("beijing");
    EXPECT_EQ(recognition.inference.held,
        (ServiceCredentials { "wss://fun.example/ws", "fun", "fun-asr-realtime", "beijing", defaultWS("beijing") }));
    EXPECT_EQ(recognition.dsRec.baseURL, "wss://fun.example/ws");

    // Azure has no row of its own here.
    recognition.engine = "azure";
    // Both engines are counted together, so a call to either one while Azure is selected would
    // change the sum.
    const auto calls = recognition.inference.calls.size() + recognition.qwen.calls.size();
    settings->applyRemoteASRProviderConfig("beijing");
    EXPECT_EQ(recognition.inference.calls.size() + recognition.qwen.calls.size(), calls);
}

// The service has no recognition settings for the region switched to: the
// reason holds on the line, the answers of the switch around it do not end
// it, and settings for the engine and region in use do.
TEST_F(ProviderSettingsTest, ARegionWithoutRecognitionSettingsHoldsItsReason)
{
    recognition.engine = "qwen";
    cache->replace({ row("asr", "qwen_asr", "singapore", "sg") });
    settings->applyRemoteASRProviderConfig("beijing");
    const std::string text = "状态：后台未启用「Qwen3ASR」的北京区域配置（已启用：新加坡），请在后台接口配置中启用后重新登录";
    EXPECT_EQ(status.failing(ui::statusSource::recognitionSettings()), text);
    status.setStatusText("状态：已切换翻译服务器区域至 北京，请重新启动 ASR");
    EXPECT_EQ(status.failing(ui::statusSource::recognitionSettings()), text) << "the switch's answer does not end it";
    // Singapore has a row in the cache, so this apply succeeds and the held reason becomes empty.
    settings->applyRemoteASRProviderConfig("singapore");
    EXPECT_EQ(status.failing(ui::statusSource::recognitionSettings()), "");
}

TEST_F(ProviderSettingsTest, NoRowForTheEngineSaysWhichRegionsAreOnAndKeepsTheKey)
{
    recognition.engine = "qwen_audio3";
    // The cache does hold a beijing row, but for another provider, so the list of enabled regions
    // in the notice reads as none.
    cache->replace({ row("asr", "qwen_asr", "beijing", "x") });
    settings->applyRemoteASRProviderConfig("beijing");
    const std::string text = "状态：后台未启用「QwenAudio3」的北京区域配置（已启用：（无）），请在后台接口配置中启用后重新登录";
    ASSERT_FALSE(status.texts.empty());
    EXPECT_EQ(status.texts.back(), text);
    EXPECT_EQ(logsWith("[api-config] " + text), 1u);
    // Address and workspace move from the own ones to the region's defaults, while key and model
    // stay.
    EXPECT_EQ(recognition.inference.held, (ServiceCredentials { dashscope::InferenceBaseURLForWorkspace("beijing", defaultWS("beijing")),
                                              "own-ds-key", "qwen-audio-3.0-asr-flash-streaming", "beijing", defaultWS("beijing") }));

    // The Qwen record pointed at the defaults; the engine keeps its key.
    recognition.engine = "qwen";
    // Two spellings of one region: the notice must name singapore once, which the log check below
    // confirms.
    cache->replace({ row("asr", "qwen_asr", "singapore", "sg"), row("asr", "qwen_asr", "Singapore ", "sg2") });
    status.texts.clear();
    // The second argument turns off the status text only. The same reason is still logged.
    settings->applyRemoteASRProviderConfig("beijing", false);
    EXPECT_TRUE(status.texts.empty()) << "no notice asked for";
    EXPECT_EQ(logsWith("已启用：新加坡）"), 1u);
    EXPECT_EQ(recognition.qwenRec.apiKey, "");
    // The record's key is emptied but the engine's survives, as it does when a blank key goes
    // through updateCredentials. A reset with that blank would have wiped it.
    EXPECT_EQ(recognition.qwen.held.apiKey, "own-qwen-key");
    EXPECT_EQ(recognition.qwen.held.baseURL, dashscope::ASRBaseURLForWorkspace("beijing", defaultWS("beijing")));

    // A record that failed to load is left alone.
    recognition.qwenLoaded = false;
    // Earlier steps left calls behind, so the list is emptied to make the check below speak of
    // this apply alone.
    recognition.qwen.calls.clear();
    settings->applyRemoteASRProviderConfig("beijing");
    EXPECT_TRUE(recognition.qwen.calls.empty());
}

TEST_F(ProviderSettingsTest, AzureRowsEnableAzureWithTheExtrasRegion)
{
    // Neither region is the current beijing, yet both rows are enabled in order. The first takes
    // westeurope from its extra text over its own eastus; the second has no extra and keeps
    // eastasia, with an empty endpoint.
    settings->applyRemoteAPIConfig({ row("asr", "azure_asr", "eastus", "az1", R"({"region":"westeurope"})", "https://az"),
        row("asr", "azure_asr", "eastasia", "az2") });
    EXPECT_EQ(recognition.azureEnabled, (std::vector<std::string> { "az1|westeurope|https://az", "az2|eastasia|" }));
}

TEST_F(ProviderSettingsTest, FetchedRowsApplyAfterLoginAndFailuresChangeNothing)
{
    logIn(alice);
    fake.setProviders(Json::array({ Json { { "kind", "translate" }, { "provider", "deepl" }, { "api_key", "svc-deepl" } } }));
    settings->fetchRemoteAPIConfig();
    // The answer is only applied once the queued work has run, so each fetch here is settled
    // before its result is checked.
    settle();
    EXPECT_EQ(translation.cfg.DeepL.APIKey, "svc-deepl");
    EXPECT_TRUE(cache->find("deepl", "beijing"));

    // An empty list and a failed fetch leave what was applied.
    fake.setProviders(Json::array());
    settings->fetchRemoteAPIConfig();
    settle();
    EXPECT_EQ(translation.cfg.DeepL.APIKey, "svc-deepl");
    // Without a token the next fetch fails. It is the one failure logged, since the empty list
    // before it is a normal answer, yet all three requests are counted.
    client().SetToken("");
    settings->fetchRemoteAPIConfig();
    settle();
    EXPECT_EQ(translation.cfg.DeepL.APIKey, "svc-deepl");
    EXPECT_EQ(logsWith("[api-config] 拉取远程接口配置失败，继续使用本地配置:"), 1u);
    EXPECT_EQ(callsTo("GET", "/api/v1/api-config"), 3u);
}

TEST_F(ProviderSettingsTest, LogoutGivesEveryoneTheirOwnCredentialsBack)
{
    translation.cfg.DashScope.APIKey = "";
    translation.provider = "deepl";
    settings = make(); // what the files and environment gave
    settings->applyRemoteAPIConfig({ row("translate", "deepl", "", "a-deepl"), row("translate", "dashscope", "", "a-ds"),
        row("asr", "qwen_asr", "", "a-qwen", "", "wss://a.example", "a-model"), row("asr", "azure_asr", "", "a-az", "", "https://az") });
    // These two checks make sure the account's values really arrived. Otherwise the restore below
    // could pass without having undone anything.
    ASSERT_EQ(translation.installedKey, "a-deepl");
    ASSERT_EQ(recognition.qwen.held.apiKey, "a-qwen");

    // A's fetch still out when A leaves: its rows never arrive.
    logIn(alice);
    fake.setProviders(Json::array({ Json { { "kind", "translate" }, { "provider", "deepl" }, { "api_key", "late" } } }));
    settings->fetchRemoteAPIConfig();
    // Called before settle(), so the answer to the fetch is handled only after the restore and
    // must be dropped, or "late" would replace the own DeepL key.
    settings->restoreOwnCredentials();
    settle();

    EXPECT_EQ(recognition.qwen.calls.back(), "reset");
    EXPECT_EQ(recognition.qwen.held, (ServiceCredentials { "wss://own-qwen", "own-qwen-key", "own-model", "beijing", "ws-own" }));
    EXPECT_EQ(recognition.qwenRec.apiKey, "own-qwen-key");
    EXPECT_EQ(recognition.inference.held.apiKey, "own-ds-key");
    EXPECT_EQ(voice.calls.back(), "reset");
    // The own workspace is blank. Only a reset can put a blank back over a filled field; an update
    // would keep the account's value.
    EXPECT_EQ(voice.held, (ServiceCredentials { "wss://own-tts", "own-tts-key", "own-tts-model", "beijing", "" }));
    // The port can set Azure settings but not remove them, so restoring means a present value with
    // an empty key.
    ASSERT_TRUE(recognition.azure);
    EXPECT_EQ(recognition.azure->apiKey, "") << "no Azure settings of its own: none usable";
    EXPECT_EQ(translation.cfg.DeepL.APIKey, "own-deepl");
    EXPECT_EQ(translation.cfg.DashScope.APIKey, "");
    EXPECT_EQ(translation.installedKey, "own-deepl");
    EXPECT_FALSE(cache->find("qwen_asr", "beijing")) << "the next account's region switch finds nothing of A's";

    // On another region since start: that region's defaults, still the own keys.
    recognition.region = "singapore";
    // A second restore works from the same own values. Key and model are kept, but the own address
    // and workspace belonged to beijing, so both are derived anew for singapore.
    settings->restoreOwnCredentials();
    EXPECT_EQ(recognition.qwen.held, (ServiceCredentials { dashscope::ASRBaseURLForWorkspace("singapore", defaultWS("singapore")),
                                         "own-qwen-key", "own-model", "singapore", defaultWS("singapore") }));
    EXPECT_EQ(voice.held.region, "singapore");
    EXPECT_EQ(voice.held.apiKey, "own-tts-key");
}

TEST_F(ProviderSettingsTest, LogoutWithoutAnOwnUsableTranslatorLeavesNone)
{
    // With cfg empty before make(), the own settings hold no usable translator, although the
    // selected id is dashscope.
    translation.cfg = {};
    translation.provider = "dashscope";
    settings = make();
    settings->applyRemoteAPIConfig({ row("translate", "dashscope", "", "a-ds") });
    ASSERT_EQ(translation.installedKey, "a-ds");
    settings->restoreOwnCredentials();
    // The translator built with the account's key must not outlive the logout, so it is cleared
    // when no own one can take its place.
    EXPECT_EQ(translation.installedKey, "(none)");
}

} // namespace
