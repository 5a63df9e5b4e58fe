/*
 * Runs term generation end to end against a fake chat completions server and checks both the
 * request that goes out and the groups or error text that come back. The fixture owns the fake, an
 * HTTP client that trusts the fake's certificate, and a background context. A test queues a reply
 * first, then calls the generator, then reads the calls the fake recorded. The last tests need no
 * server: they cover the JSON parser, the choice of languages, the coverage check and the choice
 * of endpoint.
 */
#include <gtest/gtest.h>

#include <future>

#include <nlohmann/json.hpp>

#include "internal/core/Clock.h"
#include "internal/meetingdomain/Generate.h"
#include "internal/net/HttpClient.h"
#include "internal/core/Strings.h"
#include "internal/translate/Languages.h"
#include "tests/fakes/ChatCompletionsFake.h"

namespace {

using namespace meetingdomain;
using namespace std::chrono_literals;
using Strings = std::vector<std::string>;

// Sets just the model's text; status and whole body keep the fake's defaults.
fakes::ChatReply answer(std::string content)
{
    fakes::ChatReply r;
    r.answer = std::move(content);
    return r;
}

// Copies body into r.body before moving it into r.wholeBody; in the other order r.body would be
// given a moved-from string.
fakes::ChatReply whole(int status, std::string body)
{
    fakes::ChatReply r;
    r.status = status;
    r.body = body;
    r.wholeBody = std::move(body);
    return r;
}

class GenerateTermsTest : public ::testing::Test {
protected:
    // The key is padded with spaces, so the "Bearer sk-term" checked later also proves that it is
    // trimmed.
    LLMEndpoint endpoint(std::string model = "qwen-plus") { return { fake.endpoint(), " sk-term ", model }; }
    // The scene text has outer spaces, a double space and a line break. It must reach the model as
    // "心脏 外科 年会".
    core::Result<std::vector<TermGroup>> generate(const Strings& languages, std::string model = "qwen-plus")
    {
        return GenerateTerms(bg, &http, endpoint(model), " 心脏  外科\n年会 ", languages, translate::sameLanguage);
    }

    fakes::ChatCompletionsFake fake;
    // Must stay below fake: members are built in declaration order, and this one reads the fake's
    // CA.
    net::HttpClient http { net::HttpClientOptions { fake.caPem() } };
    core::Context bg = core::Context::background();
};

TEST_F(GenerateTermsTest, RequestBodyHeadersAndGroups)
{
    // "- 1. 搭桥" has to lose its mark and number, the second "stent" is a duplicate, and the key
    // "English" has to be matched to the requested "英语".
    fake.push(answer(R"({"中文":["支架","- 1. 搭桥"],"English":["stent","bypass","stent"]})"));
    // The blank language is dropped and " 英语 " is trimmed, so two groups come back under the
    // labels as requested, not as the model spelled them.
    auto got = generate({ "中文", " 英语 ", "" });
    ASSERT_TRUE(got) << got.error().message();
    EXPECT_EQ(*got, (std::vector<TermGroup> { { "中文", { "支架", "搭桥" } }, { "英语", { "stent", "bypass" } } }));

    auto calls = fake.calls();
    ASSERT_EQ(calls.size(), 1u);
    const auto& c = calls[0];
    EXPECT_EQ(c.authorization, "Bearer sk-term");
    EXPECT_EQ(c.contentType, "application/json");
    EXPECT_EQ(c.model, "qwen-plus");
    EXPECT_EQ(c.stream, false);
    EXPECT_EQ(c.temperature, 0.3);
    // Having no value means that the field was absent from the body, which differs from it being
    // sent as false.
    EXPECT_FALSE(c.enableThinking.has_value());
    EXPECT_EQ(c.system, termGenerationPrompt());
    EXPECT_EQ(c.user, "会议场景：心脏 外科 年会\n会议用到的语言：中文、英语");
    const auto body = nlohmann::json::parse(c.body);
    Strings keys;
    for (const auto& [k, v] : body.items())
        keys.push_back(k);
    // Sorted so that the comparison is about which keys exist, not their order; one extra key in
    // the body fails the test.
    std::sort(keys.begin(), keys.end());
    EXPECT_EQ(keys, (Strings { "messages", "model", "stream", "temperature" }));
    EXPECT_EQ(body["messages"][0]["role"], "system");
    EXPECT_EQ(body["messages"][1]["role"], "user");
}

TEST_F(GenerateTermsTest, ThinkingSwitchedOffOnlyForQwen3Flash)
{
    // Case, outer spaces and a suffix such as "-x" do not matter for the match, but "qwen3-flash",
    // which has no point version, is left alone.
    for (const auto& [model, off] : std::vector<std::pair<std::string, bool>> {
             { "Qwen3.5-Flash", true }, { " qwen3.6-flash-x ", true }, { "qwen-plus", false }, { "qwen3-flash", false } }) {
        fake.push(answer(R"({"中文":["支架"]})"));
        ASSERT_TRUE(generate({}, model)) << model;
        // The fake's log grows over the rounds, so the last call is the one this round made.
        const auto c = fake.calls().back();
        EXPECT_EQ(c.enableThinking, off ? std::optional<bool>(false) : std::nullopt) << model;
        // No language asked: 中文.
        EXPECT_TRUE(c.user.ends_with("会议用到的语言：中文")) << model;
    }
}

TEST_F(GenerateTermsTest, ProseAroundTheObjectAndForeignKeys)
{
    // The object has to be cut out of prose and a code fence. "日语" was not requested and is
    // dropped, and the groups follow the requested order although the reply has another.
    fake.push(answer("以下是结果：\n```json\n{\"English\": [\"stent\"], \"日语\": [\"ステント\"], \"中文\": [\"支架\"]}\n```\n希望有帮助。"));
    auto got = generate({ "英语", "中文" });
    ASSERT_TRUE(got) << got.error().message();
    EXPECT_EQ(*got, (std::vector<TermGroup> { { "英语", { "stent" } }, { "中文", { "支架" } } }));
}

TEST_F(GenerateTermsTest, ErrorTexts)
{
    const std::string chat = R"({"choices":[{"message":{"content":%s}}]})";
    auto content = [&](std::string c) {
        std::string body = chat;
        // dump() adds the quotes and escapes, so content with quotes of its own still gives a
        // valid outer body and the failure comes from the inner text.
        return body.replace(body.find("%s"), 2, nlohmann::json(c).dump());
    };
    // The cases go from the outside in: HTTP status, outer JSON, missing content, content without
    // a usable object, then an object that leaves no term after matching and cleaning. "} {" has
    // both braces, but in the wrong order.
    const std::vector<std::pair<fakes::ChatReply, std::string>> cases {
        { whole(500, R"({"error":"busy"})"), "生成术语失败（HTTP 500）" },
        { whole(200, "<html>"), "生成术语失败：返回内容无法解析" },
        { whole(200, R"({"choices":{"a":1}})"), "生成术语失败：返回内容无法解析" },
        { whole(200, R"({"choices":[]})"), "生成术语失败：模型没有返回内容" },
        { whole(200, R"({"id":"x"})"), "生成术语失败：模型没有返回内容" },
        { whole(200, content("  ")), "生成术语失败：模型没有返回内容" },
        { whole(200, content("没有对象")), "生成术语失败：返回格式不对" },
        { whole(200, content("{\"中文\": \"支架\"}")), "生成术语失败：返回格式不对" },
        { whole(200, content("} {")), "生成术语失败：返回格式不对" },
        { whole(200, content("{\"泰语\": [\"x\"]}")), "生成术语失败：没有得到可用的术语" },
        { whole(200, content("{\"中文\": [\" \", \"-\"]}")), "生成术语失败：没有得到可用的术语" },
    };
    for (const auto& [reply, text] : cases) {
        fake.push(reply);
        auto got = generate({ "中文" });
        ASSERT_FALSE(got) << text;
        EXPECT_EQ(got.error().message(), text);
    }

    // Taken before the calls that must fail early; the same count at the end shows that none of
    // them sent a request.
    const std::size_t sent = fake.callCount();
    auto blank = GenerateTerms(bg, &http, endpoint(), "  ", {}, {});
    ASSERT_FALSE(blank);
    EXPECT_EQ(blank.error().message(), "会议场景描述为空");
    // Each endpoint lacks one part: the address, the key (a lone space counts as none) or the
    // model. With a blank scene as well, the scene is what gets reported, so it is checked first.
    for (LLMEndpoint e : { LLMEndpoint { "", "k", "m" }, LLMEndpoint { fake.endpoint(), " ", "m" }, LLMEndpoint { fake.endpoint(), "k", "" } }) {
        auto none = GenerateTerms(bg, &http, e, "", {}, {});
        ASSERT_FALSE(none);
        EXPECT_EQ(none.error().message(), "会议场景描述为空");
        auto noEndpoint = GenerateTerms(bg, &http, e, "年会", {}, {});
        ASSERT_FALSE(noEndpoint);
        EXPECT_EQ(noEndpoint.error().message(), "没有可用的大模型翻译服务");
    }
    EXPECT_EQ(fake.callCount(), sent);
}

TEST_F(GenerateTermsTest, KeyNeverGoesOverPlainHttpToAnotherHost)
{
    auto got = GenerateTerms(bg, &http, LLMEndpoint { "http://example.invalid/v1/chat/completions", "sk", "m" }, "年会", {}, {});
    ASSERT_FALSE(got);
    EXPECT_EQ(fake.callCount(), 0u);
}

TEST_F(GenerateTermsTest, DeadlineOnTheCallersClock)
{
    // This clock moves only when told to, so a deadline of 60 s is reached without waiting for it.
    core::ManualClock clock;
    core::Context ctx = core::Context::background(clock).withTimeout(60s);
    fakes::ChatReply held;
    held.hold = true;
    fake.push(held);
    // The call blocks until it ends, so it runs on a second thread while this one moves the clock.
    auto f = std::async(std::launch::async, [&] {
        return GenerateTerms(ctx, &http, endpoint(), "年会", { "中文" }, translate::sameLanguage);
    });
    // The clock may move only once the request has arrived; otherwise the deadline could pass
    // before anything was sent, which is another path.
    ASSERT_TRUE(fake.waitForCalls(1, 60s));
    clock.advance(60s);
    ASSERT_EQ(f.wait_for(60s), std::future_status::ready);
    auto got = f.get();
    ASSERT_FALSE(got);
    EXPECT_TRUE(got.error().is(core::ErrDeadlineExceeded)) << got.error().message();
}

TEST(ParseTermGroupsJSON, KeysMatchedInRequestedOrder)
{
    // Two keys naming one language add up; without a test only equal keys match.
    auto got = parseTermGroupsJSON(R"({"en":["a"],"English":["b","a"]," 中文 ":["甲"]})", { "中文", "英语" }, translate::sameLanguage);
    ASSERT_TRUE(got);
    ASSERT_EQ(got->size(), 2u);
    EXPECT_EQ((*got)[0], (TermGroup { "中文", { "甲" } }));
    EXPECT_EQ((*got)[1].Lang, "英语");
    // "en" gives a and "English" gives b and a, which makes two distinct terms. Their order is
    // left open.
    EXPECT_EQ((*got)[1].Terms.size(), 2u);
    // With an empty function "English" does not match "英语", and a language without terms gets no
    // group at all, not an empty one.
    auto exact = parseTermGroupsJSON(R"({"English":["b"],"中文":["甲"]})", { "中文", "英语" }, {});
    ASSERT_TRUE(exact);
    EXPECT_EQ(*exact, (std::vector<TermGroup> { { "中文", { "甲" } } }));
}

} // namespace

namespace {

TEST(TermGenerationInputs, LanguagesCoverageAndEndpoint)
{
    using meetingdomain::meetingLanguages;
    // The first argument leads the list. "English" repeats "英语" under another name and is dropped,
    // as is the blank entry.
    EXPECT_EQ(meetingLanguages("中文", { "英语", "English", "", "泰语" }, translate::sameLanguage), (Strings { "中文", "英语", "泰语" }));
    EXPECT_EQ(meetingLanguages("", { "英语" }, translate::sameLanguage), (Strings { "英语" }));

    // "德语" has a group but no terms, so it does not count as extra; "英语" has no group and is
    // missing.
    const auto coverage = meetingdomain::termLanguageCoverage({ { "中文", { "支架" } }, { "德语", {} } }, { "中文", "英语" },
        translate::sameLanguage);
    EXPECT_EQ(coverage.missing, (Strings { "英语" }));
    EXPECT_TRUE(coverage.extra.empty());
    // A group without a label belongs to no language, so it is not reported as extra either.
    EXPECT_EQ(meetingdomain::termLanguageCoverage({ { "日语", { "x" } }, { "", { "y" } } }, { "中文" }, translate::sameLanguage).extra,
        (Strings { "日语" }));

    translate::RuntimeConfig cfg;
    // A disabled service is passed over although it has a key, and DashScope then wins over
    // ChatCompletions. No model is set here, so "qwen-turbo" is a default.
    cfg.Qwen35Flash.Disabled = true;
    cfg.Qwen35Flash.APIKey = "sk-flash";
    cfg.DashScope.APIKey = " sk-ds ";
    cfg.ChatCompletions.APIKey = "sk-cc";
    const auto found = meetingdomain::termGenerationEndpoint(cfg);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->Model, "qwen-turbo");
    EXPECT_FALSE(found->Endpoint.empty());
    EXPECT_EQ(core::trimSpace(found->APIKey), "sk-ds");
    EXPECT_FALSE(meetingdomain::termGenerationEndpoint(translate::RuntimeConfig {}));
}

} // namespace
