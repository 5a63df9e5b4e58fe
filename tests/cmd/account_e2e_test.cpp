// The account as an operator meets it: the login page over the console, the
// user centre with the signed-in name, a login the service answers without a
// token or with what does not read, the saved login at the next start,
// settings sync of a changed word list (and of lists whose entries hold tabs
// and line breaks), and the logout back to the page.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "internal/core/Files.h"
#include "tests/cmd/ProgramFixture.h"
#include "tests/fakes/FakeServices.h"
#include "tests/fakes/WebServiceFake.h"

namespace fs = std::filesystem;
using cmdtest::Json;
using cmdtest::joined;
using cmdtest::textsOf;

namespace {


class AccountE2E : public cmdtest::OfflineFixture {
protected:
    bool shows(cmdtest::ChildProgram& child, const std::string& text, const std::string& window = cmdtest::consoleTitle)
    {
        auto r = child.requestUntil({ { "cmd", "texts" }, { "window", window } },
            [&](const Json& j) { return cmdtest::hasText(j, text); });
        return r.has_value();
    }
    // Every call of the fake's two ports.
    std::vector<fakes::WebServiceCall> calls()
    {
        auto all = web().calls(fakes::WebPort::Primary);
        auto backup = web().calls(fakes::WebPort::Backup);
        all.insert(all.end(), backup.begin(), backup.end());
        return all;
    }
    std::int64_t demoID() { return webDemoUser(); }
    // Polls the fake (through the child's channel, so the hang guard bounds
    // it) until `done`.
    bool until(cmdtest::ChildProgram& child, const std::function<bool()>& done)
    {
        auto r = child.requestUntil({ { "cmd", "windows" } }, [&](const Json&) { return done(); });
        return r.has_value();
    }
};

TEST_F(AccountE2E, LogInSeeTheAccountLogOutAndTheTokenIsGone)
{
    // Local hot words wait in the recognition settings of the (enabled, never
    // started) engine for the account's first login.
    std::ofstream(home.path / ".simulTalk/asr_qwen.json") << R"({"enabled": true, "hotwords": ["沐澜声"]})";
    auto child = start();
    ASSERT_TRUE(child);
    const auto page = waitLoginPage(*child);
    for (auto t : { "沐澜声 - 登录页面", "用户名", "密码", "登录", "请先登录后再使用", "还没有账号？点此注册" })
        EXPECT_NE(std::find(page.begin(), page.end(), t), page.end()) << t << "\n" << joined(page);

    // A wrong password keeps the page and says why.
    auto typed = child->request({ { "cmd", "type" }, { "window", cmdtest::consoleTitle }, { "placeholder", "请输入用户名" }, { "text", "demo" } });
    ASSERT_TRUE(typed && typed->value("ok", false));
    typed = child->request({ { "cmd", "type" }, { "window", cmdtest::consoleTitle }, { "placeholder", "请输入密码" }, { "text", "nope" } });
    ASSERT_TRUE(typed && typed->value("ok", false));
    ASSERT_TRUE(tap(*child, "登录"));
    EXPECT_TRUE(shows(*child, "用户名或密码错误")) << child->log();
    // A service that answers without a token, or with what does not read,
    // says so, and the page stays.
    for (auto [fault, text] : { std::pair { fakes::WebFault { .body = R"({"token":"","user_id":0,"username":""})" },
                                    "登录失败：服务器没有返回登录凭证，请稍后重试" },
             std::pair { fakes::WebFault { .malformedBody = true }, "服务器返回了无法识别的内容，请稍后重试" } }) {
        web().setFault(fakes::WebPort::Primary, "/api/v1/login", fault);
        web().setFault(fakes::WebPort::Backup, "/api/v1/login", fault);
        ASSERT_TRUE(tap(*child, "登录"));
        EXPECT_TRUE(shows(*child, text)) << everyWindowsTexts(*child);
        EXPECT_TRUE(shows(*child, "沐澜声 - 登录页面"));
    }
    web().clearFaults();
    quit(*child);

    // The demo account through the fixture's login; the service hands it a
    // translation key of its own (on a port nothing listens on: nothing is
    // translated here).
    web().setProviders(Json::array({ Json { { "kind", "translate" }, { "provider", "deepl" }, { "api_key", "svc-deepl" },
        { "endpoint", "http://127.0.0.1:9/v2/translate" } } }));
    auto again = start();
    ASSERT_TRUE(again);
    waitSignedIn(*again);
    ASSERT_TRUE(tap(*again, "用户中心"));
    EXPECT_TRUE(shows(*again, "用户：demo")) << everyWindowsTexts(*again);
    ASSERT_TRUE(tap(*again, "联系客服"));
    // The picture ships with the program (assets/app_icon): its caption shows.
    // Either-or polling would wait out the whole guard on the absent text.
    EXPECT_TRUE(shows(*again, "微信扫码联系客服")) << everyWindowsTexts(*again);
    ASSERT_TRUE(tap(*again, "关闭"));
    ASSERT_TRUE(tap(*again, "修改密码"));
    EXPECT_TRUE(shows(*again, "旧密码（当前正在使用的密码）"));
    ASSERT_TRUE(tap(*again, "关闭"));

    // The hot words went up at this first login of the account.
    EXPECT_TRUE(until(*again, [&] { return web().settings(demoID()).value("hotwords", Json()) == Json({ "沐澜声" }); }))
        << web().settings(demoID()).dump();

    // A sensitive word added in its window follows a little later.
    ASSERT_TRUE(tap(*again, "配置"));
    ASSERT_TRUE(tap(*again, "敏感词配置"));
    ASSERT_TRUE(waitShown(*again, "敏感词配置"));
    typed = again->request({ { "cmd", "type" }, { "window", "敏感词配置" },
        { "placeholder", "每行输入一个敏感词，点击添加敏感词保存" }, { "text", "机密" } });
    ASSERT_TRUE(typed && typed->value("ok", false)) << again->log();
    ASSERT_TRUE(tap(*again, "添加敏感词", "敏感词配置"));
    EXPECT_TRUE(until(*again, [&] { return web().settings(demoID()).value("sensitive_words", Json()) == Json({ "机密" }); }))
        << web().settings(demoID()).dump();

    // Out: the page again over the configuration page, the service told
    // with the token that ends, and nothing after it carries that token.
    std::string token;
    for (const auto& c : calls())
        if (c.path == "/api/v1/settings/sensitive_words")
            token = c.authorization;
    ASSERT_FALSE(token.empty());
    // The login fetched the account's provider settings with that token.
    const auto seen = calls();
    EXPECT_TRUE(std::any_of(seen.begin(), seen.end(), [&](const auto& c) {
        return c.method == "GET" && c.path == "/api/v1/api-config" && c.authorization == token;
    }));
    ASSERT_TRUE(tap(*again, "用户中心"));
    ASSERT_TRUE(tap(*again, "退出登录"));
    const auto back = waitLoginPage(*again);
    EXPECT_NE(std::find(back.begin(), back.end(), "开始翻译"), back.end()) << "the configuration page lies behind";
    EXPECT_TRUE(until(*again, [&] {
        auto all = calls();
        return std::any_of(all.begin(), all.end(), [](const auto& c) { return c.path == "/api/v1/logout"; });
    }));
    auto all = calls();
    auto logoutAt = std::find_if(all.begin(), all.end(), [](const auto& c) { return c.path == "/api/v1/logout"; });
    ASSERT_NE(logoutAt, all.end());
    EXPECT_EQ(logoutAt->authorization, token);
    quit(*again);
    all = calls();
    logoutAt = std::find_if(all.begin(), all.end(), [](const auto& c) { return c.path == "/api/v1/logout"; });
    for (auto it = logoutAt + 1; it < all.end(); ++it)
        EXPECT_NE(it->authorization, token) << it->method << " " << it->path;
}

TEST_F(AccountE2E, TheBackupAnswersAndTheNextStartFillsTheSavedLogin)
{
    web().refuse(fakes::WebPort::Primary, true);
    auto child = start();
    ASSERT_TRUE(child);
    waitSignedIn(*child);
    auto on = [&](fakes::WebPort port, const std::string& path) {
        const auto all = web().calls(port);
        return std::count_if(all.begin(), all.end(), [&](const auto& c) { return c.path == path; });
    };
    EXPECT_EQ(on(fakes::WebPort::Backup, "/api/v1/login"), 1);

    // The primary is back, but the backup answered last: every call of the
    // run goes there, the logout and the next login too.
    web().refuse(fakes::WebPort::Primary, false);
    ASSERT_TRUE(tap(*child, "用户中心"));
    ASSERT_TRUE(tap(*child, "退出登录"));
    waitLoginPage(*child);
    EXPECT_TRUE(until(*child, [&] { return on(fakes::WebPort::Backup, "/api/v1/logout") == 1; }));
    waitSignedIn(*child);
    EXPECT_EQ(on(fakes::WebPort::Backup, "/api/v1/login"), 2);
    quit(*child);
    for (const auto& c : web().calls(fakes::WebPort::Primary))
        ADD_FAILURE() << "to the primary: " << c.method << " " << c.path;

    web().refuse(fakes::WebPort::Primary, false);
    auto again = start();
    ASSERT_TRUE(again);
    const auto page = waitLoginPage(*again);
    EXPECT_NE(std::find(page.begin(), page.end(), "demo"), page.end()) << joined(page);
    EXPECT_EQ(std::find(page.begin(), page.end(), "请输入密码"), page.end()) << "the password is filled too";
    ASSERT_TRUE(tap(*again, "登录"));
    ASSERT_TRUE(again->requestUntil({ { "cmd", "texts" }, { "window", cmdtest::consoleTitle } },
        [](const Json& j) { return !cmdtest::hasText(j, "沐澜声 - 登录页面"); }));
    quit(*again);
}

// The operator's own keys and endpoints stay in the settings files through a
// login whose provider settings carry a DeepL row and a recognition row of
// the other region, and through the logout: the service's settings are
// applied in memory only.
TEST_F(AccountE2E, TheUsersOwnSettingsFilesStayAsTheyWereThroughLoginAndLogout)
{
    runFromOwnFolder();
    const fs::path dir = home.path / ".simulTalk";
    const std::vector<std::pair<std::string, std::string>> own {
        { "translator.json", R"({
  "provider": "deepl",
  "deepl": { "api_key": "own-deepl-key", "endpoint": "http://127.0.0.1:9/own/v2/translate" },
  "chat_completions": { "api_key": "own-chat-key", "endpoint": "http://127.0.0.1:9/own/v1/chat/completions",
                        "model": "own-chat-model" },
  "dashscope": { "region": "singapore" }
}
)" },
        { "asr_qwen.json", "{\"enabled\": true, \"region\": \"singapore\", \"api_key\": \"own-asr-key\"}\n" },
    };
    for (const auto& [name, text] : own)
        std::ofstream(dir / name, std::ios::binary) << text;
    auto unchanged = [&](const char* when) {
        for (const auto& [name, text] : own) {
            std::ifstream in(dir / name, std::ios::binary);
            EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), text) << name << " " << when;
        }
    };
    web().setProviders(Json::array({
        Json { { "kind", "translate" }, { "provider", "deepl" }, { "api_key", "svc-deepl-key" },
            { "endpoint", "http://127.0.0.1:9/svc/v2/translate" }, { "timeout_ms", 4321 } },
        Json { { "kind", "asr" }, { "provider", "qwen_asr" }, { "region", "beijing" }, { "api_key", "svc-asr-key" } },
    }));

    auto child = start({ .diagnostics = true });
    ASSERT_TRUE(child);
    waitSignedIn(*child);
    ASSERT_TRUE(until(*child, [&] { return linesWith("api_config_applied") > 0; })) << cmdtest::joined(diagLines());
    EXPECT_EQ(linesWith("api_config_asr_unavailable"), 1u) << "the recognition row serves the other region";
    unchanged("after the login");

    ASSERT_TRUE(tap(*child, "用户中心"));
    ASSERT_TRUE(tap(*child, "退出登录"));
    waitLoginPage(*child);
    unchanged("after the logout");
    quit(*child);
    unchanged("after the quit");
}

} // namespace

// Rules and words from the service that hold a tab or a line break come
// back whole: the replacement window counts the account's two rules, and a
// rule added there goes up with those two exactly as the service held them.
TEST_F(AccountE2E, RulesAndWordsWithTabsAndLineBreaksGoBackUpAsTheServiceHeldThem)
{
    const Json rules = Json::array({ Json { { "from", "沐澜\t声" }, { "to", "Mulan Voice" } },
        Json { { "from", "甲方" }, { "to", "Party A\nParty B" } } });
    web().setSetting(demoID(), "replacement_rules", rules);
    web().setSetting(demoID(), "sensitive_words", Json::array({ "内部\n价格" }));
    auto child = startSignedIn();
    ASSERT_TRUE(child);
    // The login's sync has stored what the service holds.
    const fs::path prefs = home.path / ".config/com.simultalk/preferences.json";
    ASSERT_TRUE(until(*child, [&] {
        auto text = core::readFile(prefs);
        return text && text->find("Mulan Voice") != std::string::npos && text->find("价格") != std::string::npos;
    })) << child->log();

    ASSERT_TRUE(tap(*child, "配置"));
    ASSERT_TRUE(tap(*child, "敏感词配置"));
    ASSERT_TRUE(waitShown(*child, "敏感词配置"));
    EXPECT_TRUE(shows(*child, "已录入 1 个敏感词，当前匹配 1 个", "敏感词配置")) << everyWindowsTexts(*child);
    ASSERT_TRUE(tap(*child, "替换词配置"));
    ASSERT_TRUE(waitShown(*child, "替换词配置"));
    EXPECT_TRUE(shows(*child, "已录入 2 条替换规则，当前匹配 2 条", "替换词配置")) << everyWindowsTexts(*child);
    for (auto [placeholder, text] : { std::pair { "原词", "机密" }, std::pair { "替换后词", "保密" } }) {
        auto typed = child->request(
            { { "cmd", "type" }, { "window", "替换词配置" }, { "placeholder", placeholder }, { "text", text } });
        ASSERT_TRUE(typed && typed->value("ok", false)) << child->log();
    }
    ASSERT_TRUE(tap(*child, "添加替换词", "替换词配置"));

    Json want = rules;
    want.push_back(Json { { "from", "机密" }, { "to", "保密" } });
    auto sorted = [](Json list) {
        std::sort(list.begin(), list.end(), [](const Json& a, const Json& b) { return a.dump() < b.dump(); });
        return list;
    };
    EXPECT_TRUE(until(*child, [&] {
        return sorted(web().settings(demoID()).value("replacement_rules", Json::array())) == sorted(want);
    })) << web().settings(demoID()).dump();
    EXPECT_EQ(web().settings(demoID()).value("sensitive_words", Json()), Json::array({ "内部\n价格" }));
    quit(*child);
}
