/*
 * Checks how the settings for Qwen, DashScope and Azure speech recognition are loaded, completed,
 * validated and saved, using real files in a temporary home folder. A load reads the per-user
 * file, or an embedded default when there is none, and the Qwen and Azure loaders then fill gaps
 * from the environment. A save takes a function that edits a record and applies it to what the
 * file holds, so tests pass either a whole record or an edit of one field. Results are mostly read
 * back as raw JSON, so the written form is checked and not just the round trip.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sys/stat.h>

#include <nlohmann/json.hpp>

#include "internal/asr/AzureConfig.h"
#include "internal/asr/ConfigFile.h"
#include "internal/asr/DashScopeConfig.h"
#include "internal/asr/QwenConfig.h"
#include "internal/core/Files.h"
#include "internal/dashscope/Region.h"

namespace {

namespace fs = std::filesystem;
using namespace asr;

// A whole record as the run's change: what a save writes of a record.
template<class Record>
std::function<void(Record&)> whole(Record r)
{
    // The record is captured by value, so the function stays valid after the caller changes or
    // drops its own. Calling it replaces every field of the record it is given.
    return [r](Record& c) { c = r; };
}

// Each test runs on a fresh object with its own folder, so files and variables set by one test are
// not seen by another. The environment is a value handed to each load and save; setVar leaves the
// process environment alone.
class SettingsFiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp writes the chosen name over the X characters and returns the same buffer, so
        // this must be a writable array and not a pointer to a literal.
        char tmpl[] = "/tmp/asr-settings-XXXXXX";
        m_dir = ::mkdtemp(tmpl);
        // The home is the test's folder; no key is set.
        m_env = core::Environment { { "HOME", m_dir.string() } };
    }
    void TearDown() override { fs::remove_all(m_dir); }
    // Takes effect at the next load or save, which is given m_env anew. HOME from SetUp stays in
    // force, and tests that also write files depend on that.
    void setVar(const char* name, const char* value) { m_env = m_env.with(name, value); }
    // A settings file in the per-user folder, as the program finds it.
    fs::path userFile(std::string_view name, std::string_view content)
    {
        auto p = m_dir / ".simulTalk" / name;
        fs::create_directories(p.parent_path());
        // The stream is a temporary, closed at the end of the statement, so the content is on file
        // before a load reads it. Opening truncates, so a second call with the same name replaces
        // the content.
        std::ofstream(p) << content;
        return p;
    }
    // Bypasses the loaders, so a test sees the keys, nulls and empty strings exactly as saved.
    // Malformed JSON makes parse throw, which fails the test.
    static nlohmann::json readJSON(const fs::path& p) { return nlohmann::json::parse(*core::readFile(p)); }

    fs::path m_dir;
    core::Environment m_env;
};

// Blanks around the name are trimmed before it is joined to the folder. The file need not exist.
TEST_F(SettingsFiles, DefaultPathIsInTheHomeFolder)
{
    EXPECT_EQ(localConfigPath(m_env, " asr_qwen.json "), m_dir / ".simulTalk" / "asr_qwen.json");
}

// Loading and validating are separate steps: with no file and no key the load succeeds, and it is
// Validate that reports the missing key.
TEST_F(SettingsFiles, QwenEmbeddedDefaults)
{
    auto c = LoadQwenRealtimeConfig(m_env);
    ASSERT_TRUE(c) << c.error().message();
    EXPECT_TRUE(c->enabled);
    EXPECT_EQ(c->language, "auto");
    // A set but empty list differs from an unset one. The embedded default gives an empty list,
    // while a file without the key leaves the optional unset.
    ASSERT_TRUE(c->hotwords);
    EXPECT_TRUE(c->hotwords->empty());
    EXPECT_EQ(c->vadThreshold, 0.3);
    EXPECT_EQ(c->silenceDurationMS, 350);
    EXPECT_FALSE(c->manualTurnDetection);
    EXPECT_EQ(c->model, "qwen3-asr-flash-realtime");
    EXPECT_EQ(c->format, "pcm");
    EXPECT_EQ(c->sampleRate, 16000);
    EXPECT_EQ(c->region, "singapore");
    EXPECT_EQ(c->baseURL, dashscope::ASRBaseURL("singapore"));
    EXPECT_EQ(c->apiKey, "");
    EXPECT_FALSE(c->Validate());
    EXPECT_EQ(c->Validate().error().message(), "qwen realtime api_key 未配置");
}

// The sources are added from weakest to strongest and none is taken away, so each step proves
// precedence: DASHSCOPE_API_KEY beats QWEN_ASR_API_KEY, and the file's api_key beats both. Blanks,
// tabs and line ends around a variable's value are trimmed.
TEST_F(SettingsFiles, QwenKeyFromEnvironment)
{
    setVar("QWEN_ASR_API_KEY", " qwen-key ");
    EXPECT_EQ(LoadQwenRealtimeConfig(m_env)->apiKey, "qwen-key");
    setVar("DASHSCOPE_API_KEY", "\tds-key\n");
    EXPECT_EQ(LoadQwenRealtimeConfig(m_env)->apiKey, "ds-key");
    userFile("asr_qwen.json", R"({"enabled": true, "api_key": "file-key"})");
    auto c = LoadQwenRealtimeConfig(m_env);
    EXPECT_EQ(c->apiKey, "file-key");
    EXPECT_TRUE(c->Validate());
}

TEST_F(SettingsFiles, QwenRegionSettling)
{
    // A region in the file is trimmed, lower-cased and decides the address, so a base_url beside
    // it is replaced. Without a region the file's address is kept, and the mainland address yields
    // beijing. A workspace address does not tell the region, which then stays at the default
    // singapore although the host contains cn-beijing.
    struct Case {
        const char* name;
        const char* json;
        const char* region;
        std::string url;
    } cases[] = {
        { "region wins over URL", R"({"region": " Beijing ", "workspace_id": "ws-aaaa", "base_url": "wss://elsewhere/x"})", "beijing",
            dashscope::ASRBaseURLForWorkspace("beijing", "ws-aaaa") },
        { "region without workspace", R"({"region": "Beijing", "base_url": "wss://elsewhere/x"})", "beijing", dashscope::ASRBaseURL("beijing") },
        { "mainland URL", R"({"base_url": "wss://dashscope.aliyuncs.com/api-ws/v1/realtime"})", "beijing",
            "wss://dashscope.aliyuncs.com/api-ws/v1/realtime" },
        { "workspace URL kept", R"({"base_url": "wss://ws-q.cn-beijing.maas.aliyuncs.com/api-ws/v1/realtime"})", "singapore",
            "wss://ws-q.cn-beijing.maas.aliyuncs.com/api-ws/v1/realtime" },
        { "nothing", R"({})", "singapore", dashscope::ASRBaseURL("singapore") },
    };
    for (const auto& c : cases) {
        userFile("asr_qwen.json", c.json);
        auto got = LoadQwenRealtimeConfig(m_env);
        ASSERT_TRUE(got) << c.name;
        EXPECT_EQ(got->region, c.region) << c.name;
        EXPECT_EQ(got->baseURL, c.url) << c.name;
        EXPECT_EQ(got->CurrentRegion(), c.region) << c.name;
    }
}

// A damaged file, or one of values of the wrong type, is set aside whole at
// the first read and named; the embedded default serves, and a save writes
// the operator's new file in its place.
TEST_F(SettingsFiles, DamagedFileIsSetAsideAndNamed)
{
    // The text ends inside a string of the array, so it cannot be parsed as JSON.
    const std::string truncated = R"({"enabled": true, "hotwords": ["泰国", "曼)";
    auto p = userFile("asr_qwen.json", truncated);
    std::optional<core::UnreadFile> unread;
    // The empty path selects the per-user file. The load still succeeds on a damaged file, so the
    // last argument is how the caller learns that one was set aside.
    auto c = LoadQwenRealtimeConfig(m_env, "", &unread);
    ASSERT_TRUE(c) << "the embedded default serves";
    ASSERT_TRUE(unread);
    // The suffix is added to the full name, giving asr_qwen.json.bad, and the content is kept byte
    // for byte.
    EXPECT_EQ(unread->path, fs::path(p.string() + ".bad"));
    EXPECT_EQ(*core::readFile(unread->path), truncated);

    userFile("asr_dashscope.json", "{");
    // Cleared so that the check below cannot pass on the value left by the load before it.
    unread.reset();
    EXPECT_TRUE(LoadDashScopeInferenceConfig(m_env, "", &unread));
    EXPECT_TRUE(unread);
    // This is valid JSON, but an array: the top level of a settings file has to be an object.
    userFile("asr_azure.json", "[1,2]");
    unread.reset();
    EXPECT_TRUE(LoadAzureConfig(m_env, "", &unread));
    EXPECT_TRUE(unread);

    QwenRealtimeConfig fresh;
    fresh.enabled = true;
    ASSERT_TRUE(SaveQwenRealtimeConfig(m_env, "", whole(fresh)));
    // The save creates asr_qwen.json anew and leaves the copy that was set aside as it was.
    EXPECT_EQ(*core::readFile(fs::path(p.string() + ".bad")), truncated);
    EXPECT_TRUE(readJSON(p)["enabled"].get<bool>());
}

TEST_F(SettingsFiles, WrongTypeIsRefusedAndSetAside)
{
    // Both texts parse as JSON and fail on a member's type: a string is not read as a boolean, and
    // 16000.5 is not rounded to a whole sample rate.
    for (const std::string text : { R"({"enabled": "yes"})", R"({"sample_rate": 16000.5})" }) {
        SCOPED_TRACE(text);
        auto p = userFile("asr_qwen.json", text);
        std::optional<core::UnreadFile> unread;
        EXPECT_TRUE(LoadQwenRealtimeConfig(m_env, "", &unread));
        ASSERT_TRUE(unread);
        EXPECT_EQ(*core::readFile(unread->path), text);
        // A save over a file of the wrong types never writes over it either.
        userFile("asr_qwen.json", text);
        // The copy made by the load is removed first, so the one found after the save must have
        // been made by the save itself.
        fs::remove(unread->path);
        ASSERT_TRUE(SaveQwenRealtimeConfig(m_env, "", whole(QwenRealtimeConfig {})));
        EXPECT_EQ(*core::readFile(unread->path), text);
        fs::remove(unread->path);
    }
    // Unknown keys and nulls are not type errors. A null gives false or an unset optional, and the
    // absent hotwords are unset too: the embedded threshold of 0.3 and empty list are not merged
    // into a file that exists.
    userFile("asr_qwen.json", R"({"unknown": {"x": 1}, "enabled": null, "vad_threshold": null})");
    auto c = LoadQwenRealtimeConfig(m_env);
    ASSERT_TRUE(c);
    EXPECT_FALSE(c->enabled);
    EXPECT_FALSE(c->vadThreshold);
    EXPECT_FALSE(c->hotwords);
}

TEST_F(SettingsFiles, CustomPathWithoutEmbeddedDefault)
{
    // There is neither a file at this path nor an embedded default called other.json, so nothing
    // can be served and the load fails.
    auto c = LoadQwenRealtimeConfig(m_env, (m_dir / "nowhere" / "other.json").string());
    EXPECT_FALSE(c);
    // A custom path whose last element names an embedded default falls back to it.
    EXPECT_TRUE(LoadQwenRealtimeConfig(m_env, (m_dir / "nowhere" / "asr_qwen.json").string()));
}

TEST_F(SettingsFiles, QwenSaveLeavesCredentialsOut)
{
    setVar("DASHSCOPE_API_KEY", "env-key");
    auto c = *LoadQwenRealtimeConfig(m_env);
    // Replaces the env-key that the load put into the record. The text is searched for both below,
    // so a key must stay out whether it was typed in or came from a variable.
    c.apiKey = "secret";
    c.model = "qwen3-asr-special";
    c.workspaceID = "ws-mine";
    c.region = "beijing";
    c.baseURL = "wss://ws-mine.example/api-ws/v1/realtime";
    c.hotwords = std::vector<std::string> { "泰国", "曼谷" };
    c.sceneContext = "scene";
    ASSERT_TRUE(SaveQwenRealtimeConfig(m_env, "", whole(c)));
    EXPECT_EQ(c.apiKey, "secret");

    auto p = m_dir / ".simulTalk" / "asr_qwen.json";
    auto text = *core::readFile(p);
    EXPECT_EQ(text.find("secret"), std::string::npos);
    EXPECT_EQ(text.find("env-key"), std::string::npos);
    // The scene context is not written under any key; even the word itself does not occur in the
    // file.
    EXPECT_EQ(text.find("scene"), std::string::npos);
    auto j = readJSON(p);
    // There was no file before this save, hence no values of its own to keep, and these fields
    // become empty strings instead of the record's.
    EXPECT_EQ(j["api_key"], "");
    EXPECT_EQ(j["model"], "");
    EXPECT_EQ(j["base_url"], "");
    // Asked with contains because operator[] on a non-const json would insert the missing key as
    // null.
    EXPECT_FALSE(j.contains("workspace_id"));
    EXPECT_EQ(j["region"], "beijing");
    EXPECT_EQ(j["hotwords"], nlohmann::json({ "泰国", "曼谷" }));
    // Members in record order, two-space indentation.
    EXPECT_EQ(text.substr(0, 22), "{\n  \"enabled\": true,\n ");
    // The order is checked in the text because nlohmann's default object sorts its keys on
    // parsing. Sorted, hotwords would come before language.
    EXPECT_LT(text.find("\"language\""), text.find("\"hotwords\""));

    struct stat st {};
    ASSERT_EQ(::stat(p.c_str(), &st), 0);
    // A settings file can hold a key, so the file is open to its owner only, and so is the folder.
    // The mask drops the file type bits that st_mode also carries.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(p.parent_path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    // Read back: the credentials come again from the environment and defaults.
    auto back = *LoadQwenRealtimeConfig(m_env);
    EXPECT_EQ(back.apiKey, "env-key");
    EXPECT_EQ(back.model, "qwen3-asr-flash-realtime");
    // Only the region was saved, not the workspace, so the address is built for beijing without
    // one.
    EXPECT_EQ(back.baseURL, dashscope::ASRBaseURL("beijing"));
}

// A save keeps the operator's own key, model, address and workspace as the
// file holds them and never writes the record's (a login puts the web
// service's there); the address and workspace go only when the region moves
// away from them.
TEST_F(SettingsFiles, SavesKeepTheFilesOwnServiceFields)
{
    struct Case {
        const char* name;
        std::string file;           // asr_qwen.json before the save ("" none)
        std::string region;         // the record's region at the save
        nlohmann::json want;        // api_key, model, base_url, workspace_id (null: left out)
    };
    // Has all the service fields set, so the first two cases differ in nothing but the region
    // being saved.
    const std::string own = R"({"enabled": true, "region": "singapore", "workspace_id": "ws-own", "api_key": "own-key",
        "model": "own-model", "base_url": "wss://ws-own.example/api-ws/v1/realtime", "language": "auto"})";
    // Moving from singapore to beijing empties base_url and drops workspace_id, but keeps key and
    // model. In the third case the mainland address already means beijing, so saving beijing is no
    // move and the address stays. The numeric api_key of the last case has the wrong type and is
    // not carried over.
    const Case cases[] = {
        { "same region", own, "singapore",
            { "own-key", "own-model", "wss://ws-own.example/api-ws/v1/realtime", "ws-own" } },
        { "region moved", own, "beijing", { "own-key", "own-model", "", nullptr } },
        { "no region in the file, the address tells it", R"({"enabled": true, "api_key": "own-key",
            "base_url": "wss://dashscope.aliyuncs.com/api-ws/v1/realtime"})", "beijing",
            { "own-key", "", "wss://dashscope.aliyuncs.com/api-ws/v1/realtime", nullptr } },
        { "no file", "", "singapore", { "", "", "", nullptr } },
        { "a file without them", R"({"enabled": true, "api_key": 7})", "singapore", { "", "", "", nullptr } },
    };
    const auto p = m_dir / ".simulTalk" / "asr_qwen.json";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Makes the "no file" case start clean. Removing a file that does not exist is no error,
        // which the first round needs.
        fs::remove(p);
        if (!c.file.empty())
            userFile("asr_qwen.json", c.file);
        QwenRealtimeConfig record;
        record.enabled = true;
        record.region = c.region;
        // The record's service values all contain svc, so a single search of the written text
        // shows whether any of them got through.
        record.workspaceID = "ws-svc";
        record.apiKey = "svc-key";
        record.model = "svc-model";
        record.baseURL = "wss://ws-svc.example/api-ws/v1/realtime";
        record.hotwords = std::vector<std::string> { "泰国" };
        ASSERT_TRUE(SaveQwenRealtimeConfig(m_env, "", whole(record)));
        EXPECT_EQ(record.apiKey, "svc-key");
        const auto text = *core::readFile(p);
        EXPECT_EQ(text.find("svc"), std::string::npos) << text;
        const auto j = readJSON(p);
        EXPECT_EQ(j["api_key"], c.want[0]);
        EXPECT_EQ(j["model"], c.want[1]);
        EXPECT_EQ(j["base_url"], c.want[2]);
        // Returns null for an absent key, which matches the nullptr in the table. Plain
        // j["workspace_id"] is not allowed on a const json that lacks the key.
        EXPECT_EQ(j.value("workspace_id", nlohmann::json()), c.want[3]) << text;
        EXPECT_EQ(j["region"], c.region);
        EXPECT_EQ(j["hotwords"], nlohmann::json({ "泰国" }));
    }

    // The inference file keeps its own the same way.
    userFile("asr_dashscope.json", R"({"enabled": true, "region": "beijing", "workspace_id": "ws-own",
        "api_key": "own-key", "model": "fun-asr-realtime", "base_url": "wss://own.example/inference"})");
    DashScopeInferenceFileConfig f = *LoadDashScopeInferenceConfig(m_env);
    // The order matters. The first round saves the region the file already has; the second starts
    // from the file that round wrote, still beijing, so singapore is a real move and clears the
    // address.
    for (auto [region, url] : { std::pair { "beijing", "wss://own.example/inference" }, std::pair { "singapore", "" } }) {
        SCOPED_TRACE(region);
        f.region = region;
        f.apiKey = "svc-key";
        f.baseURL = "wss://svc.example/inference";
        f.workspaceID = "ws-svc";
        f.model = "svc-model";
        ASSERT_TRUE(SaveDashScopeInferenceConfig(m_env, "", whole(f)));
        const auto j = readJSON(m_dir / ".simulTalk" / "asr_dashscope.json");
        EXPECT_EQ(j["api_key"], "own-key");
        EXPECT_EQ(j["model"], "fun-asr-realtime");
        EXPECT_EQ(j["base_url"], url);
        // Unlike the Qwen file, this one keeps the workspace_id key after a move and writes it as
        // an empty string.
        EXPECT_EQ(j["workspace_id"], std::string(url).empty() ? "" : "ws-own");
        EXPECT_EQ(j["region"], region);
    }
}

// Null keeps "not set" apart from an empty list or a zero. An empty region is handled differently:
// its key is left out.
TEST_F(SettingsFiles, QwenSaveWritesMissingValuesAsNull)
{
    QwenRealtimeConfig c;
    ASSERT_TRUE(SaveQwenRealtimeConfig(m_env, "", whole(c)));
    auto j = readJSON(m_dir / ".simulTalk" / "asr_qwen.json");
    EXPECT_TRUE(j["hotwords"].is_null());
    EXPECT_TRUE(j["vad_threshold"].is_null());
    EXPECT_TRUE(j["silence_duration_ms"].is_null());
    EXPECT_FALSE(j.contains("region"));
}

// With no file, the record comes from the embedded default, and Runtime completes it with region,
// workspace, address, model and audio format.
TEST_F(SettingsFiles, DashScopeDefaultsAndRuntime)
{
    auto f = LoadDashScopeInferenceConfig(m_env);
    ASSERT_TRUE(f);
    EXPECT_TRUE(f->enabled);
    EXPECT_FALSE(f->semanticPunctuationEnabled);
    EXPECT_EQ(f->maxSentenceSilence, 300);
    EXPECT_TRUE(f->multiThresholdModeEnabled);
    EXPECT_EQ(f->speechNoiseThreshold, -0.2);
    EXPECT_TRUE(f->contextEnabled);
    EXPECT_EQ(f->contextMaxSentences, 5);

    auto r = f->Runtime();
    EXPECT_EQ(r.region, "singapore");
    EXPECT_EQ(r.workspaceID, dashscope::DefaultWorkspaceID("singapore"));
    // Computed from the workspace Runtime returned, so this also checks that its address and
    // workspace belong together.
    EXPECT_EQ(r.baseURL, dashscope::InferenceBaseURLForWorkspace("singapore", r.workspaceID));
    EXPECT_EQ(r.model, "qwen-audio-3.0-asr-flash-streaming");
    EXPECT_EQ(r.format, "pcm");
    EXPECT_EQ(r.sampleRate, 16000);
    EXPECT_TRUE(r.heartbeat);
    EXPECT_EQ(r.maxSentenceSilenceMS, 300);
    EXPECT_TRUE(r.multiThresholdMode);
    EXPECT_EQ(r.speechNoiseThreshold, -0.2);
    EXPECT_TRUE(r.vocabulary.empty());
}

TEST_F(SettingsFiles, DashScopeContextSentencesAndSilence)
{
    // Corrected at load. A count out of range falls back to the default 5 and is not moved to the
    // nearest limit: -1 becomes 5, not 1.
    for (auto [in, want] : { std::pair { 0, 5 }, { 9, 5 }, { -1, 5 }, { 3, 3 }, { 1, 1 } }) {
        userFile("asr_dashscope.json", "{\"context_max_sentences\": " + std::to_string(in) + "}");
        EXPECT_EQ(LoadDashScopeInferenceConfig(m_env)->contextMaxSentences, want) << in;
    }
    // Corrected by Runtime, so records built in code are covered as well. Zero means the default
    // of 300, while other values are clamped: 150 rises to 200 and 9000 drops to 6000.
    for (auto [in, want] : { std::pair { 0, 300 }, { 150, 200 }, { 9000, 6000 }, { 700, 700 } }) {
        DashScopeInferenceFileConfig f;
        f.maxSentenceSilence = in;
        EXPECT_EQ(f.Runtime().maxSentenceSilenceMS, want) << in;
    }
    DashScopeInferenceFileConfig f;
    f.region = " BEIJING";
    f.workspaceID = "ws-own";
    // The region is trimmed and lower-cased, and the record's own workspace is used instead of the
    // default one.
    EXPECT_EQ(f.Runtime().baseURL, dashscope::InferenceBaseURLForWorkspace("beijing", "ws-own"));
}

TEST_F(SettingsFiles, DashScopeHasNoEnvironmentFallbackAndSavesEveryKey)
{
    // The Qwen loader takes its key from this variable; here it must have no effect.
    setVar("DASHSCOPE_API_KEY", "env-key");
    auto f = *LoadDashScopeInferenceConfig(m_env);
    EXPECT_EQ(f.apiKey, "");
    f.apiKey = "secret";
    f.model = "fun-asr-realtime";
    f.workspaceID = "ws-1";
    f.baseURL = "wss://x";
    f.speechNoiseThreshold.reset();
    ASSERT_TRUE(SaveDashScopeInferenceConfig(m_env, "", whole(f)));
    auto j = readJSON(m_dir / ".simulTalk" / "asr_dashscope.json");
    // Counted before the loop below, because j[k] adds a missing key to a non-const json and would
    // change the size.
    EXPECT_EQ(j.size(), 15u);
    for (auto k : { "api_key", "model", "workspace_id", "base_url", "region", "format" })
        EXPECT_EQ(j[k], "") << k;
    // An unset optional is written as null, so its key still counts among the 15.
    EXPECT_TRUE(j["speech_noise_threshold"].is_null());
    EXPECT_EQ(j["max_sentence_silence"], 300);
}

TEST_F(SettingsFiles, AzureDefaultsAndEnvironment)
{
    setVar("AZURE_SPEECH_REGION", "westus");
    setVar("AZURE_SPEECH_KEY", " az-key ");
    auto c = *LoadAzureConfig(m_env);
    EXPECT_TRUE(c.enabled);
    EXPECT_EQ(c.region, "southeastasia"); // the embedded default's region wins
    EXPECT_EQ(c.apiKey, "az-key");
    EXPECT_EQ(c.endpoint, "");
    ASSERT_EQ(c.languages.size(), 12u);
    EXPECT_EQ(c.languages.front(), "zh-CN");
    EXPECT_EQ(c.languages.back(), "ms-MY");
    EXPECT_TRUE(c.Validate());

    // A region of blanks counts as not given, so the variable steps in. The embedded southeastasia
    // plays no part once a file exists.
    userFile("asr_azure.json", R"({"enabled": true, "region": "  ", "endpoint": ""})");
    setVar("AZURE_SPEECH_ENDPOINT", "wss://custom.example/stt");
    c = *LoadAzureConfig(m_env);
    EXPECT_EQ(c.region, "westus");
    EXPECT_EQ(c.endpoint, "wss://custom.example/stt");

    userFile("asr_azure.json", R"({"enabled": true, "region": "japaneast"})");
    EXPECT_EQ(LoadAzureConfig(m_env)->region, "japaneast");
}

// Each step mends just the fault reported before it, which fixes the order of the checks: enabled,
// then key, then region or endpoint. A key of blanks counts as missing, and an endpoint is enough
// without a region.
TEST_F(SettingsFiles, AzureValidate)
{
    AzureConfig c;
    EXPECT_EQ(c.Validate().error().message(), "azure asr 未启用");
    c.enabled = true;
    c.apiKey = "  ";
    EXPECT_EQ(c.Validate().error().message(), "azure api_key 未配置");
    c.apiKey = "k";
    EXPECT_EQ(c.Validate().error().message(), "azure region/endpoint 未配置");
    c.endpoint = "wss://e";
    EXPECT_TRUE(c.Validate());
}

TEST(AzureEndpoint, Cases)
{
    // An endpoint that is not blank is returned trimmed and the region is ignored. Otherwise the
    // address is built from the lower-cased region, and with both blank the result is empty.
    EXPECT_EQ(AzureSpeechEndpoint("EastUS", "  "), "wss://eastus.stt.speech.microsoft.com/speech/universal/v2");
    EXPECT_EQ(AzureSpeechEndpoint("  ", ""), "");
    EXPECT_EQ(AzureSpeechEndpoint("eastus", " wss://mine/x "), "wss://mine/x");
    AzureConfig c;
    c.region = "WestEurope";
    EXPECT_EQ(c.SpeechEndpoint(), "wss://westeurope.stt.speech.microsoft.com/speech/universal/v2");
    // The argument replaces the host part after the region; the region prefix and the path stay.
    EXPECT_EQ(c.SpeechEndpoint("speech.test"), "wss://westeurope.speech.test/speech/universal/v2");
}

// Only the run's own change goes onto what the file holds: a file mended
// and put back while the program ran keeps every other value the user
// wrote, also where the run's record (read from the embedded default while
// the file was set aside) holds another.
TEST_F(SettingsFiles, ASaveOnlyPutsTheRunsChangeOntoAMendedFile)
{
    auto p = userFile("asr_qwen.json", R"({"enabled": true, "vad_threshold": 0.7, "hot)");
    std::optional<core::UnreadFile> unread;
    auto held = LoadQwenRealtimeConfig(m_env, "", &unread);
    ASSERT_TRUE(held && unread);
    // The value 0.7 stands before the damage, yet nothing is salvaged from a broken file.
    EXPECT_EQ(held->vadThreshold, 0.3) << "the embedded default serves";
    userFile("asr_qwen.json", R"({"enabled": true, "api_key": "own-key", "vad_threshold": 0.7, "hotwords": ["甲方"],
        "silence_duration_ms": 350, "language": "zh"})");
    // The edit runs on a record read from the file at this moment, not on held. Saving held would
    // put 0.3 over the user's 0.7 and an empty list over the hotword.
    ASSERT_TRUE(SaveQwenRealtimeConfig(m_env, "", [](QwenRealtimeConfig& c) { c.silenceDurationMS = 500; }));
    const auto j = readJSON(p);
    EXPECT_EQ(j["silence_duration_ms"], 500);
    EXPECT_EQ(j["vad_threshold"], 0.7);
    EXPECT_EQ(j["hotwords"], nlohmann::json({ "甲方" }));
    EXPECT_EQ(j["language"], "zh");
    EXPECT_EQ(j["api_key"], "own-key");

    userFile("asr_dashscope.json", R"({"enabled": true, "max_sentence_silence": 900, "context_max_sentences": 2})");
    // The count of 2 lies within the allowed range, so it has to survive the load inside the save
    // and not turn into the default 5.
    ASSERT_TRUE(SaveDashScopeInferenceConfig(m_env, "", [](DashScopeInferenceFileConfig& c) { c.multiThresholdModeEnabled = false; }));
    const auto d = readJSON(m_dir / ".simulTalk" / "asr_dashscope.json");
    EXPECT_EQ(d["max_sentence_silence"], 900);
    EXPECT_EQ(d["context_max_sentences"], 2);
    EXPECT_EQ(d["multi_threshold_mode_enabled"], false);
}

} // namespace
