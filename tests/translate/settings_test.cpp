#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <random>
#include <sys/stat.h>

#include <nlohmann/json.hpp>

#include "internal/core/Files.h"
#include "internal/core/Utf8.h"
#include "internal/translate/Endpoints.h"
#include "internal/translate/RuntimeConfig.h"
#include "tests/FileFaults.h"

namespace {

namespace fs = std::filesystem;
using namespace translate;

// A whole record as the run's change: what a save writes of a record.
ConfigChange whole(RuntimeConfig r)
{
    return [r](RuntimeConfig& c) { c = r; };
}

class TempDir {
public:
    TempDir()
    {
        std::random_device rd;
        m_path = fs::temp_directory_path() / ("translate-settings-" + std::to_string(rd()) + std::to_string(rd()));
        fs::create_directories(m_path);
    }
    ~TempDir() { fs::remove_all(m_path); }
    const fs::path& path() const { return m_path; }

private:
    fs::path m_path;
};

std::string sgWorkspaceEndpoint()
{
    return dashscope::LLMEndpointForWorkspace("singapore", dashscope::DefaultWorkspaceID("singapore"));
}
std::string bjWorkspaceEndpoint()
{
    return dashscope::LLMEndpointForWorkspace("beijing", dashscope::DefaultWorkspaceID("beijing"));
}

TEST(TranslatorSettingsDecode, KeysIgnoreCaseUnknownKeysAndNullsPass)
{
    auto cfg = decodeRuntimeConfig(R"({
        "Provider": "deepl", "extra": [1, 2],
        "BAIDU": {"App_ID": "a", "secret_key": null, "min_interval_ms": -1, "whatever": {}},
        "deepl": {"api_key": "first", "API_KEY": "last", "disabled": true},
        "youdao": null,
        "dashscope": {"Region": "beijing", "timeout_ms": 1200}
    })");
    ASSERT_TRUE(cfg) << cfg.error().message();
    EXPECT_EQ(cfg->Provider, "deepl");
    EXPECT_EQ(cfg->Baidu.AppID, "a");
    EXPECT_EQ(cfg->Baidu.Secret, "");
    EXPECT_EQ(cfg->Baidu.MinGapMS, -1);
    EXPECT_EQ(cfg->DeepL.APIKey, "last");
    EXPECT_TRUE(cfg->DeepL.Disabled);
    EXPECT_EQ(cfg->DashScope.Region, "beijing");
    EXPECT_EQ(cfg->DashScope.Timeout, 1200);
}

TEST(TranslatorSettingsDecode, WrongTypesAndBrokenTextFail)
{
    for (const char* bad : { R"({"baidu": {"timeout_ms": "30"}})", R"({"deepl": {"timeout_ms": 1.5}})",
             R"({"deepl": {"disabled": "true"}})", R"({"youdao": []})", R"([1])", R"({"provider": 3})", "{", "",
             R"({"a": 1} x)", R"({"deepl":{"timeout_ms":1e400}})", R"({"baidu":{"min_interval_ms":-1e400}})" }) {
        EXPECT_FALSE(decodeRuntimeConfig(bad)) << bad;
    }
    auto err = decodeRuntimeConfig(R"({"baidu": {"timeout_ms": "30"}})").error().message();
    EXPECT_NE(err.find("baidu.timeout_ms"), std::string::npos) << err;
    // The parser quotes the byte it stopped at, here the first of a
    // character; the message goes to the status line and stays valid UTF-8.
    auto broken = decodeRuntimeConfig("\xC3\xAF{}").error().message();
    EXPECT_TRUE(core::utf8::valid(broken)) << core::utf8::toValid(broken);
}

TEST(TranslatorSettingsNormalise, DashScopeRegionRules)
{
    RuntimeConfig cfg;
    cfg.Qwen35Flash.Region = " Beijing";
    cfg.Qwen35Flash.Endpoint = sgWorkspaceEndpoint();
    cfg.ChatCompletions.Endpoint = "https://chat.example/v1/chat/completions";
    auto n = NormalizeRuntimeConfig(cfg);

    // Neither region nor endpoint: Singapore and its workspace endpoint.
    EXPECT_EQ(n.DashScope.Region, "singapore");
    EXPECT_EQ(n.DashScope.Endpoint, sgWorkspaceEndpoint());
    EXPECT_EQ(n.DashScope.Model, "qwen-turbo");
    EXPECT_EQ(n.DashScope.Timeout, 30000);
    // A region moves a built-in endpoint of the other region along with it.
    EXPECT_EQ(n.Qwen35Flash.Region, "beijing");
    EXPECT_EQ(n.Qwen35Flash.Endpoint, bjWorkspaceEndpoint());
    EXPECT_EQ(n.Qwen35Flash.Model, "qwen3.5-flash");
    // OpenAI defaults; the region stays untouched.
    EXPECT_EQ(n.ChatCompletions.Endpoint, "https://chat.example/v1/chat/completions");
    EXPECT_EQ(n.ChatCompletions.Model, "gpt-4o-mini");
    EXPECT_EQ(n.ChatCompletions.Region, "");
    EXPECT_EQ(NormalizeRuntimeConfig(RuntimeConfig {}).ChatCompletions.Endpoint, builtinDefaultEndpoints().openAIChat);
    EXPECT_EQ(DashScopeRegion(n), "singapore");
}

TEST(TranslatorSettingsNormalise, CustomEndpointSurvivesEveryPass)
{
    RuntimeConfig cfg;
    cfg.DashScope.Endpoint = "https://gateway.example/compatible-mode/v1/chat/completions";
    auto once = NormalizeRuntimeConfig(cfg);
    EXPECT_EQ(once.DashScope.Region, "singapore");
    EXPECT_EQ(once.DashScope.Endpoint, cfg.DashScope.Endpoint);
    auto twice = NormalizeRuntimeConfig(once);
    EXPECT_EQ(twice.DashScope.Endpoint, cfg.DashScope.Endpoint);
    EXPECT_EQ(twice.DashScope.Region, "singapore");

    // A service-supplied endpoint next to a region is kept too.
    ChatCompletionsConfig row;
    row.Region = "beijing";
    row.Endpoint = "https://ws-abc.cn-beijing.example/compatible-mode/v1/chat/completions";
    EXPECT_EQ(ApplyDashScopeRegion(row).Endpoint, row.Endpoint);

    // Every built-in shape is a fixed point after one pass.
    for (std::string ep : { std::string(), dashscope::LLMEndpoint("beijing"), dashscope::LLMEndpoint("singapore"),
             bjWorkspaceEndpoint(), sgWorkspaceEndpoint() }) {
        for (std::string region : { "", "beijing", "Singapore" }) {
            ChatCompletionsConfig c;
            c.Region = region;
            c.Endpoint = ep;
            auto a = ApplyDashScopeRegion(c);
            auto b = ApplyDashScopeRegion(a);
            EXPECT_EQ(a.Endpoint, b.Endpoint) << region << " " << ep;
            EXPECT_EQ(a.Region, b.Region) << region << " " << ep;
        }
    }
    // A built-in endpoint without a region tells its own region.
    ChatCompletionsConfig bj;
    bj.Endpoint = bjWorkspaceEndpoint();
    EXPECT_EQ(ApplyDashScopeRegion(bj).Region, "beijing");
}

TEST(TranslatorSettingsNormalise, DisabledSectionsStayUntouched)
{
    RuntimeConfig cfg;
    cfg.DashScope.Disabled = true;
    cfg.ChatCompletions.Disabled = true;
    cfg.Baidu.Timeout = -5;
    auto n = NormalizeRuntimeConfig(cfg);
    EXPECT_EQ(n.DashScope.Endpoint, "");
    EXPECT_EQ(n.DashScope.Model, "");
    EXPECT_EQ(n.DashScope.Timeout, 0);
    EXPECT_EQ(n.DashScope.Region, "");
    EXPECT_EQ(n.ChatCompletions.Endpoint, "");
    EXPECT_EQ(n.Baidu.Timeout, -5);
    EXPECT_FALSE(n.Qwen35Flash.Endpoint.empty());
}

TEST(TranslatorSettingsFile, MissingFileFallsBackToTheEmbeddedDefault)
{
    TempDir dir;
    auto cfg = LoadConfig(core::Environment {}, (dir.path() / "translator.json").string());
    ASSERT_TRUE(cfg) << cfg.error().message();
    EXPECT_EQ(cfg->Provider, "dashscope");
    EXPECT_TRUE(cfg->DeepL.Disabled);
    EXPECT_EQ(cfg->DashScope.APIKey, "");
    EXPECT_EQ(cfg->DashScope.Region, "singapore");
}

// A save writes what the operator set (provider, switches, limits, regions)
// and keeps every key, secret, id, endpoint and model as the file holds them:
// the record may carry the web service's, which never reach the file.
TEST(TranslatorSettingsFile, SaveKeepsTheFilesOwnCredentialsAndRoundTrips)
{
    TempDir dir;
    auto path = dir.path() / "sub" / "translator.json";
    ASSERT_TRUE(core::writeFileAtomic(path, R"({
        "provider": "baidu",
        "baidu": {"app_id": "A", "api_key": "K", "secret_key": "S", "endpoint": "https://b.example", "timeout_ms": 1500, "min_interval_ms": -1},
        "deepl": {"disabled": true, "api_key": "D", "endpoint": "https://d.example", "timeout_ms": 0},
        "youdao": {"api_key": "Y", "app_id": "YA", "secret_key": "YS", "bundle_id": "B", "endpoint": "https://y.example", "timeout_ms": 7},
        "chat_completions": {"api_key": "O", "model": "m", "timeout_ms": 0},
        "dashscope": {"api_key": "Q", "endpoint": "https://gw.example/x", "model": "qm"},
        "qwen35_flash": {"disabled": true, "api_key": "F"}
    })"));
    auto cfg = LoadConfig(core::Environment {}, path.string());
    ASSERT_TRUE(cfg) << cfg.error().message();
    EXPECT_EQ(cfg->DashScope.APIKey, "Q");
    // What a login puts in memory.
    RuntimeConfig inMemory = *cfg;
    inMemory.Baidu = { false, "svc-A", "svc-K", "svc-S", "https://svc.example/baidu", 1500, -1 };
    inMemory.DeepL.APIKey = "svc-D";
    inMemory.DeepL.Endpoint = "https://svc.example/deepl";
    inMemory.Youdao = { false, "svc-Y", "svc-YA", "svc-YS", "svc-B", "https://svc.example/youdao", 7 };
    inMemory.ChatCompletions.APIKey = "svc-O";
    inMemory.ChatCompletions.Endpoint = "https://svc.example/v1/chat/completions";
    inMemory.ChatCompletions.Model = "svc-m";
    inMemory.DashScope.APIKey = "svc-Q";
    inMemory.DashScope.Model = "svc-qm";
    inMemory.Qwen35Flash.APIKey = "svc-F";
    ASSERT_TRUE(SaveConfig(core::Environment {}, path.string(), whole(inMemory)));

    auto text = core::readFile(path);
    ASSERT_TRUE(text);
    EXPECT_FALSE(text->ends_with("\n"));
    EXPECT_EQ(text->find("svc"), std::string::npos) << *text;

    auto j = nlohmann::ordered_json::parse(*text);
    std::vector<std::string> keys;
    for (auto& [k, v] : j.items())
        keys.push_back(k);
    EXPECT_EQ(keys, (std::vector<std::string> { "provider", "baidu", "deepl", "youdao", "chat_completions", "dashscope",
                        "qwen35_flash" }));
    EXPECT_EQ(j["provider"], "baidu");
    EXPECT_EQ(j["baidu"], nlohmann::ordered_json::parse(R"({"disabled": false, "app_id": "A", "api_key": "K",
        "secret_key": "S", "endpoint": "https://b.example", "timeout_ms": 1500, "min_interval_ms": -1})"));
    EXPECT_EQ(j["deepl"], nlohmann::ordered_json::parse(R"({"disabled": true, "api_key": "D",
        "endpoint": "https://d.example", "timeout_ms": 0})"));
    EXPECT_EQ(j["youdao"], nlohmann::ordered_json::parse(R"({"disabled": false, "api_key": "Y", "app_id": "YA",
        "secret_key": "YS", "bundle_id": "B", "endpoint": "https://y.example", "timeout_ms": 7})"));
    // The file had no endpoint here: none is written, the defaults come back at load.
    EXPECT_EQ(j["chat_completions"], nlohmann::ordered_json::parse(R"({"disabled": false, "api_key": "O",
        "endpoint": "", "model": "m", "timeout_ms": 30000})"));
    EXPECT_EQ(j["dashscope"]["region"], "singapore");
    EXPECT_EQ(j["dashscope"]["api_key"], "Q");
    EXPECT_EQ(j["dashscope"]["endpoint"], "https://gw.example/x");
    EXPECT_EQ(j["dashscope"]["model"], "qm");
    EXPECT_FALSE(j["qwen35_flash"].contains("region"));
    EXPECT_EQ(j["qwen35_flash"]["disabled"], true);
    EXPECT_EQ(j["qwen35_flash"]["api_key"], "F");

    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(path.parent_path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(std::distance(fs::directory_iterator(path.parent_path()), fs::directory_iterator {}), 1);

    // The caller's record keeps what it held; a reload gets the file's own.
    EXPECT_EQ(inMemory.Baidu.Secret, "svc-S");
    auto again = LoadConfig(core::Environment {}, path.string());
    ASSERT_TRUE(again);
    EXPECT_EQ(again->Baidu.Secret, "S");
    EXPECT_EQ(again->DashScope.Endpoint, "https://gw.example/x");
    EXPECT_EQ(again->ChatCompletions.APIKey, "O");
}

// Without a file there is nothing of the operator's to keep: the first save
// writes no key, endpoint or model of the record.
TEST(TranslatorSettingsFile, AFirstSaveWritesNoCredentials)
{
    TempDir dir;
    auto path = dir.path() / "translator.json";
    RuntimeConfig cfg;
    cfg.Provider = "deepl";
    cfg.DeepL = { false, "svc-D", "https://svc.example/deepl", 900 };
    cfg.ChatCompletions.APIKey = "svc-O";
    cfg.DashScope.Region = "beijing";
    cfg.DashScope.APIKey = "svc-Q";
    ASSERT_TRUE(SaveConfig(core::Environment {}, path.string(), whole(cfg)));
    auto text = *core::readFile(path);
    EXPECT_EQ(text.find("svc"), std::string::npos) << text;
    auto j = nlohmann::json::parse(text);
    EXPECT_EQ(j["deepl"]["timeout_ms"], 900);
    EXPECT_EQ(j["dashscope"]["region"], "beijing");
    EXPECT_EQ(j["dashscope"]["endpoint"], "");
    auto back = LoadConfig(core::Environment {}, path.string());
    ASSERT_TRUE(back);
    EXPECT_EQ(back->DashScope.Endpoint, bjWorkspaceEndpoint());
}

// A file that does not decode is set aside whole and named; the embedded
// default serves, and a save writes the operator's new file in its place.
TEST(TranslatorSettingsFile, UnreadableSettingsAreSetAsideAndNamed)
{
    TempDir dir;
    auto path = dir.path() / "translator.json";
    const fs::path aside = path.string() + ".bad";
    // Broken syntax, and a number no double holds.
    for (const std::string broken : { R"({"provider": "deepl", "deepl": {"api_key": )", R"({"deepl":{"timeout_ms":1e400}})" }) {
        SCOPED_TRACE(broken);
        fs::remove(aside);
        ASSERT_TRUE(core::writeFileAtomic(path, broken));

        std::optional<core::UnreadFile> unread;
        auto cfg = LoadConfig(core::Environment {}, path.string(), builtinServiceHosts(), &unread);
        ASSERT_TRUE(cfg) << "the embedded default serves";
        ASSERT_TRUE(unread);
        EXPECT_EQ(unread->path, aside);
        EXPECT_EQ(*core::readFile(aside), broken);

        ASSERT_TRUE(SaveConfig(core::Environment {}, path.string(), whole(RuntimeConfig {})));
        EXPECT_EQ(*core::readFile(aside), broken) << "never written over";
        EXPECT_TRUE(LoadConfig(core::Environment {}, path.string()));
    }
}

// A translator.json that is there but is no file to read is the operator's:
// never waited on, set aside whole and named (the embedded default serves);
// one kept as a link to a file of the user's is read and saved through, and
// so is a link that leads to nothing yet.
TEST(TranslatorSettingsFile, AFileThatCannotBeReadIsNeverWaitedOnAndSetAsideWhole)
{
    TempDir dir;
    const auto path = dir.path() / "translator.json";
    const fs::path aside = path.string() + ".bad";
    for (const auto& c : filefaults::hostileFiles(R"({"provider": "deepl"})")) {
        SCOPED_TRACE(c.name);
        fs::remove(path);
        fs::remove(aside);
        c.make(path);
        const auto before = filefaults::standing(path);
        filefaults::HeldByPermissions held;
        std::optional<core::UnreadFile> unread;
        auto cfg = LoadConfig(core::Environment {}, path.string(), builtinServiceHosts(), &unread);
        ASSERT_TRUE(cfg) << "the embedded default serves";
        ASSERT_TRUE(unread);
        EXPECT_EQ(filefaults::standing(aside), before);
        EXPECT_TRUE(SaveConfig(core::Environment {}, path.string(), whole(RuntimeConfig {})));
        EXPECT_EQ(filefaults::standing(aside), before);
    }

    fs::remove(path);
    const auto dotfiles = dir.path() / "dotfiles.json";
    ASSERT_TRUE(core::writeFileAtomic(dotfiles, R"({"provider": "deepl"})"));
    filefaults::linkTo(dotfiles, path);
    auto cfg = LoadConfig(core::Environment {}, path.string());
    ASSERT_TRUE(cfg) << cfg.error().message();
    EXPECT_EQ(cfg->Provider, "deepl");
    cfg->Provider = "youdao";
    ASSERT_TRUE(SaveConfig(core::Environment {}, path.string(), whole(*cfg)));
    EXPECT_TRUE(fs::is_symlink(path)) << "the link stays the user's";
    EXPECT_EQ(LoadConfig(core::Environment {}, dotfiles.string())->Provider, "youdao");

    // A link to nothing yet stays a link: the save lands at its end.
    fs::remove(path);
    fs::remove(dotfiles);
    filefaults::linkTo(dotfiles, path);
    ASSERT_TRUE(SaveConfig(core::Environment {}, path.string(), whole(*cfg)));
    EXPECT_TRUE(fs::is_symlink(path));
    EXPECT_EQ(LoadConfig(core::Environment {}, dotfiles.string())->Provider, "youdao");
}

// A region switch puts only the region onto what the file holds: a file
// mended and put back while the program ran keeps its provider, timeouts
// and keys, though the run's record came from the embedded default while
// the file was set aside.
TEST(TranslatorSettingsFile, ARegionSwitchPutsOnlyTheRegionOntoAMendedFile)
{
    TempDir dir;
    const auto path = dir.path() / "translator.json";
    ASSERT_TRUE(core::writeFileAtomic(path, R"({"provider": "chat_completions", "chat_completions": {"timeout_ms": 80)"));
    std::optional<core::UnreadFile> unread;
    auto held = LoadConfig(core::Environment {}, path.string(), builtinServiceHosts(), &unread);
    ASSERT_TRUE(held && unread);
    ASSERT_NE(held->Provider, "chat_completions") << "the embedded default serves";
    ASSERT_TRUE(core::writeFileAtomic(path, R"({"provider": "chat_completions",
        "chat_completions": {"api_key": "own", "timeout_ms": 8000}, "dashscope": {"region": "singapore", "timeout_ms": 9000}})"));
    auto region = [](RuntimeConfig& c) {
        c.DashScope.Region = "beijing";
        c.Qwen35Flash.Region = "beijing";
    };
    ASSERT_TRUE(SaveConfig(core::Environment {}, path.string(), region));
    const auto j = nlohmann::json::parse(*core::readFile(path));
    EXPECT_EQ(j["provider"], "chat_completions");
    EXPECT_EQ(j["chat_completions"]["timeout_ms"], 8000);
    EXPECT_EQ(j["chat_completions"]["api_key"], "own");
    EXPECT_EQ(j["dashscope"]["timeout_ms"], 9000);
    EXPECT_EQ(j["dashscope"]["region"], "beijing");
    auto back = LoadConfig(core::Environment {}, path.string());
    ASSERT_TRUE(back);
    EXPECT_EQ(back->Provider, "chat_completions");
    EXPECT_EQ(back->ChatCompletions.Timeout, 8000);
}

} // namespace
