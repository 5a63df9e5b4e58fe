/*
 * Checks how one chat request is sent and when it is tried again. An endpoint is first recognised
 * as DashScope or not, which decides the chain of model and JSON mode to try. The chain moves on
 * after a 404 or 400 and ends at the other failures tested. The fixture tests queue replies in the
 * order of the attempts, make one call, and then read back the requests the fake recorded and the
 * log lines, so a queue has to follow the chain exactly.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "tests/speechscript/ModelFixture.h"

namespace {

using namespace speechscript;
using speechscript::testing::answer;
using speechscript::testing::status;
using ChatTest = speechscript::testing::ModelTest;

TEST(ChatAttempts, Table)
{
    struct Case {
        bool aliyun;
        std::string model;
        bool json;
        std::vector<ChatAttempt> want;
    };
    // DashScope tries qwen-plus first and then the configured model, and JSON mode is given up
    // last, on the configured model. An entry that would repeat is left out, so qwen-plus itself
    // gives two attempts. The comparison heeds case, so "Qwen-Plus" stays as a second entry. Other
    // services get the configured model alone.
    const Case cases[] = {
        { true, "qwen-turbo", true, { { "qwen-plus", true }, { "qwen-turbo", true }, { "qwen-turbo", false } } },
        { true, "qwen-turbo", false, { { "qwen-plus", false }, { "qwen-turbo", false } } },
        { true, "qwen-plus", true, { { "qwen-plus", true }, { "qwen-plus", false } } },
        { true, "Qwen-Plus", false, { { "qwen-plus", false }, { "Qwen-Plus", false } } },
        { false, "gpt-4o", true, { { "gpt-4o", true }, { "gpt-4o", false } } },
        { false, "gpt-4o", false, { { "gpt-4o", false } } },
    };
    for (const auto& c : cases)
        EXPECT_EQ(chatAttempts(c.aliyun, c.model, c.json), c.want) << c.model << " " << c.json;
}

TEST(ChatEndpoint, DashScopeByWordOrHost)
{
    auto regions = dashscope::defaultRegionSettings();
    // The word in any case is enough, wherever it stands in the address. Without it the host must
    // match one from the region settings.
    EXPECT_TRUE(isAliyunEndpoint("https://dashscope.aliyuncs.com/compatible-mode/v1/chat/completions", regions));
    EXPECT_TRUE(isAliyunEndpoint("https://x.example/DashScope/v1", regions));
    EXPECT_TRUE(isAliyunEndpoint("https://ws-1.cn-beijing.maas.aliyuncs.com/v1/chat/completions", regions));
    EXPECT_FALSE(isAliyunEndpoint("https://api.openai.com/v1/chat/completions", regions));
    EXPECT_FALSE(isAliyunEndpoint("https://127.0.0.1:8443/v1/chat/completions", regions));
    // A default host with a port matches that port alone, so 8443 is recognised and 9443 is not.
    regions.beijing.defaultHost = "127.0.0.1:8443";
    EXPECT_TRUE(isAliyunEndpoint("https://127.0.0.1:8443/v1/chat/completions", regions));
    EXPECT_FALSE(isAliyunEndpoint("https://127.0.0.1:9443/v1/chat/completions", regions));
    // Workspaces "<id>.<suffix>" on a loopback host: a suffix with a port
    // names that port only, so another service on the address is not DashScope.
    regions.singapore.workspaceHostSuffix = "1:7443";
    // The id 127.0.0, a dot and the suffix 1:7443 spell exactly this host and port.
    EXPECT_TRUE(isAliyunEndpoint("https://127.0.0.1:7443/compatible-mode/v1/chat/completions", regions));
    EXPECT_FALSE(isAliyunEndpoint("https://127.0.0.1:9443/v1/chat/completions", regions));
    // A suffix without a port fits any port. It must stand at the end of the host, so a name that
    // goes on with ".other" is refused.
    regions.singapore.workspaceHostSuffix = "example-maas.test";
    EXPECT_TRUE(isAliyunEndpoint("https://ws-1.example-maas.test/v1/chat/completions", regions));
    EXPECT_TRUE(isAliyunEndpoint("https://ws-1.example-maas.test:8443/v1/chat/completions", regions));
    EXPECT_FALSE(isAliyunEndpoint("https://example-maas.test.other/v1/chat/completions", regions));
}

TEST_F(ChatTest, ChainMovesOnAfter404And400WithTheBodiesAsked)
{
    // One reply for each attempt: qwen-plus with JSON gets the 404, qwen-turbo with JSON the 400,
    // and qwen-turbo without JSON the answer, which comes back trimmed.
    fake.push(status(404, R"({"error":"model not found"})"));
    fake.push(status(400, R"({"error":"response_format"})"));
    fake.push(answer("  好的  "));
    auto r = chatCompletion(bg, service(fake.dashscopeEndpoint()), "系统", "用户", true);
    ASSERT_TRUE(r) << r.error().message();
    EXPECT_EQ(*r, "好的");
    auto calls = fake.calls();
    ASSERT_EQ(calls.size(), 3u);
    struct Want {
        std::string model;
        bool json;
        // No value means the field is absent from the body, which is different from sending false.
        std::optional<bool> thinking;
    };
    const Want want[] = { { "qwen-plus", true, false }, { "qwen-turbo", true, std::nullopt },
        { "qwen-turbo", false, std::nullopt } };
    for (std::size_t i = 0; i < 3; ++i) {
        const auto& c = calls[i];
        EXPECT_EQ(c.model, want[i].model) << i;
        EXPECT_EQ(c.responseFormat, want[i].json) << i;
        if (want[i].json) {
            EXPECT_EQ(c.responseFormatType, "json_object");
        }
        EXPECT_EQ(c.enableThinking, want[i].thinking) << i;
        EXPECT_EQ(c.stream, false);
        EXPECT_EQ(c.temperature, 0.1);
        EXPECT_EQ(c.authorization, "Bearer sk-test");
        EXPECT_EQ(c.contentType, "application/json");
        EXPECT_EQ(c.system, "系统");
        EXPECT_EQ(c.user, "用户");
        // The raw body is parsed as well, to check that there are exactly two messages and that
        // the system one comes first.
        auto body = nlohmann::json::parse(c.body);
        ASSERT_EQ(body["messages"].size(), 2u);
        EXPECT_EQ(body["messages"][0]["role"], "system");
        EXPECT_EQ(body["messages"][1]["role"], "user");
    }
    auto fallbacks = logLines("llm_fallback");
    // One line for each attempt that was given up. The third succeeded and leaves none.
    ASSERT_EQ(fallbacks.size(), 2u);
    EXPECT_EQ(fallbacks[0], "llm_fallback model=\"qwen-plus\" json=true err=接口返回 HTTP 404");
    EXPECT_EQ(fallbacks[1], "llm_fallback model=\"qwen-turbo\" json=true err=接口返回 HTTP 400");
    // The key goes into the Authorization header and must not turn up in any log line.
    for (const auto& l : logLines())
        EXPECT_EQ(l.find("sk-test"), std::string::npos) << l;
}

TEST_F(ChatTest, DashScopeHostFromTheRegionSettings)
{
    // The default endpoint isn't taken for DashScope by itself. Naming its host and port in the
    // settings is what puts qwen-plus first.
    regions.singapore.defaultHost = "127.0.0.1:" + std::to_string(fake.server().port());
    fake.setDefaultReply(answer("x"));
    ASSERT_TRUE(chatCompletion(bg, service(), "s", "u", false));
    auto calls = fake.calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].model, "qwen-plus");
}

// The DashScope hosts as the local fakes set them (every workspace of a
// region on its own loopback port): the OpenAI-compatible service on
// another port of 127.0.0.1 gets the configured model, with JSON and then
// without, and never "qwen-plus".
TEST_F(ChatTest, AnotherServiceOnTheLoopbackAddressGetsTheConfiguredModel)
{
    // The region port has to differ from the port the fake listens on, or the fake would rightly
    // count as DashScope.
    const std::string regionPort = fake.server().port() == 8443 ? "8444" : "8443";
    for (auto* r : { &regions.beijing, &regions.singapore }) {
        r->defaultHost = "127.0.0.1:" + regionPort;
        r->workspaceHostSuffix = "1:" + regionPort;
        r->defaultWorkspaceID = "127.0.0";
    }
    fake.push(status(400, R"({"error":"response_format"})"));
    fake.push(answer("{}"));
    ASSERT_TRUE(chatCompletion(bg, service({}, "gpt-4o-mini"), "s", "u", true));
    auto calls = fake.calls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].model, "gpt-4o-mini");
    EXPECT_TRUE(calls[0].responseFormat);
    EXPECT_EQ(calls[1].model, "gpt-4o-mini");
    EXPECT_FALSE(calls[1].responseFormat);
    for (const auto& c : calls)
        EXPECT_EQ(c.enableThinking, std::nullopt) << c.body;
}

TEST_F(ChatTest, ThinkingSwitchOnlyForQwen3PlusAndFlash)
{
    fake.setDefaultReply(answer("x"));
    // Without JSON and outside DashScope each model takes a single attempt, so five models make
    // five calls in this order.
    for (std::string model : { " QWEN3-max ", "qwen-plus", "qwen-flash", "qwen-turbo", "gpt-4o" })
        ASSERT_TRUE(chatCompletion(bg, service({}, model), "s", "u", false));
    auto calls = fake.calls();
    ASSERT_EQ(calls.size(), 5u);
    // The name is sent just as configured, spaces and capitals included, while the choice of the
    // thinking switch ignores both.
    EXPECT_EQ(calls[0].model, " QWEN3-max ");
    EXPECT_EQ(calls[0].enableThinking, false);
    EXPECT_EQ(calls[1].enableThinking, false);
    EXPECT_EQ(calls[2].enableThinking, false);
    EXPECT_EQ(calls[3].enableThinking, std::nullopt);
    EXPECT_EQ(calls[4].enableThinking, std::nullopt);
}

TEST_F(ChatTest, FailuresThatEndTheChain)
{
    struct Case {
        std::string name;
        fakes::ChatReply reply;
        std::string error;
        // Set when the service answered with an HTTP error. A reply that arrived but couldn't be
        // used has no status to report.
        std::optional<int> code;
    };
    fakes::ChatReply blankContent = answer(" \n\t ");
    fakes::ChatReply noChoices;
    noChoices.wholeBody = R"({"choices":[]})";
    fakes::ChatReply notJson;
    notJson.wholeBody = "<html>";
    // Valid JSON past the cap: cut at 8 MiB it no longer parses.
    fakes::ChatReply huge = answer(std::string(MaxReplyBytes + 1000, 'a'));
    const Case cases[] = {
        { "401", status(401), "接口返回 HTTP 401", 401 },
        { "429", status(429), "接口返回 HTTP 429", 429 },
        { "500", status(500), "接口返回 HTTP 500", 500 },
        { "blank", blankContent, "模型没有返回内容", std::nullopt },
        { "no choices", noChoices, "接口返回内容无法解析", std::nullopt },
        { "not json", notJson, "接口返回内容无法解析", std::nullopt },
        { "over 8 MiB", huge, "接口返回内容无法解析", std::nullopt },
    };
    // callCount keeps growing over the cases, so each one is measured from the last. The chain
    // would have further attempts here, as JSON is asked for on a DashScope endpoint, and one call
    // per case shows that it stopped.
    std::size_t before = 0;
    for (const auto& c : cases) {
        fake.push(c.reply);
        auto r = chatCompletion(bg, service(fake.dashscopeEndpoint()), "s", "u", true);
        ASSERT_FALSE(r) << c.name;
        EXPECT_EQ(r.error().message(), c.error) << c.name;
        EXPECT_EQ(httpStatusCode(r.error()), c.code) << c.name;
        EXPECT_EQ(fake.callCount(), before + 1) << c.name << ": no further attempt";
        before = fake.callCount();
    }
    EXPECT_TRUE(logLines("llm_fallback").empty());
}

TEST_F(ChatTest, ErrorBodyCutInTheLogLine)
{
    std::string body;
    // 200 characters of 头, 600 of 中 and 200 of 尾, so a cut at the wrong place shows up as a wrong
    // character.
    for (int i = 0; i < 1000; ++i)
        body += (i < 200 ? "头" : i >= 800 ? "尾" : "中");
    fake.push(status(500, body));
    ASSERT_FALSE(chatCompletion(bg, service(), "s", "u", false));
    auto l = logLines("llm_http");
    ASSERT_EQ(l.size(), 1u);
    std::string head, tail;
    for (int i = 0; i < 200; ++i) {
        head += "头";
        tail += "尾";
    }
    // The first and last 200 characters stay, and the 600 between become one "…". The cut counts
    // characters, not bytes, as each of these takes three bytes in UTF-8.
    EXPECT_EQ(l[0], "llm_http model=\"qwen-turbo\" status=500 body=" + head + "…" + tail);
}

TEST_F(ChatTest, NoLogHookWritesNothing)
{
    // A hook with no function set. It must outlive the call, because svc holds a pointer to it.
    LogHook none;
    auto svc = service();
    svc.log = &none;
    // Two refusals use up the chain of the configured model, with JSON and then without, so the
    // call fails after passing both a bad status and a fallback.
    fake.push(status(404));
    fake.push(status(404));
    ASSERT_FALSE(chatCompletion(bg, svc, "s", "u", true));
    EXPECT_EQ(fake.callCount(), 2u);
    EXPECT_TRUE(logLines().empty());
}

TEST_F(ChatTest, KeyRefusedOverPlainHttpToAnotherHost)
{
    // Names under .invalid are reserved and don't resolve, so no real host is contacted whichever
    // way the call fails.
    auto r = chatCompletion(bg, service("http://chat.example.invalid/v1/chat/completions"), "s", "u", false);
    ASSERT_FALSE(r);
    EXPECT_EQ(fake.callCount(), 0u);
}

} // namespace
