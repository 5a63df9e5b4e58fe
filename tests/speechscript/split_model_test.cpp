/*
 * Checks how a chat model cuts long speech units into shorter pieces, with a fake model standing
 * in for the service. The fake reads the texts back out of each request and builds its reply from
 * them, so one reply function fits whatever unit was sent. Parsing and message building come
 * first, then the judgement of single replies, then a whole script with several requests in
 * flight. A refused reply yields no pieces rather than an error, and a failed request leaves its
 * unit whole while the others are still split.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "internal/speechscript/SplitModel.h"
#include "tests/speechscript/ModelFixture.h"

#include "tests/speechscript/ScriptFixture.h"

namespace {

using namespace speechscript;
using speechscript::testing::answer;
using SplitModelTest = speechscript::testing::ModelTest;

using speechscript::fixtures::repeated;

// A long unit of two sentences per language, its Chinese made of `mark`.
Unit longUnit(std::string_view mark, std::int64_t row)
{
    // The Chinese has 25 + 1 + 25 + 1 = 52 characters, enough to be sent for splitting, and its
    // first character lets a fake reply recognise the unit.
    return Unit { .Row = row,
        .Text = { { "中文", repeated(mark, 25) + "。" + repeated("乙", 25) + "。" }, { "英语", "First part here. Second part there." } } };
}

// The texts a split request carried.
nlohmann::json splitTexts(const fakes::ChatCall& c)
{
    // The language line also holds a full-width colon, but text follows it directly; the colon
    // before a newline is what marks the start of the JSON.
    return nlohmann::json::parse(c.user.substr(c.user.find("：\n") + std::string_view("：\n").size()));
}

// Each language cut after its first sentence.
nlohmann::json halves(const nlohmann::json& texts)
{
    nlohmann::json a = nlohmann::json::object(), b = nlohmann::json::object();
    for (auto it = texts.begin(); it != texts.end(); ++it) {
        std::string t = it->get<std::string>();
        std::string mark = it.key() == "中文" ? "。" : ". ";
        // The cut lands just past the mark, so both halves join back to the input. In the English
        // text of longUnit the mark starts at byte 15 and is 2 long, so the first half is 17 bytes
        // and ends in a space.
        auto p = t.find(mark) + mark.size();
        a[it.key()] = t.substr(0, p);
        b[it.key()] = t.substr(p);
    }
    return nlohmann::json::array({ a, b });
}

TEST(SplitReply, Parsing)
{
    const std::vector<std::string> langs = { "中文", "英语" };
    auto fenced = parseSplitOutput("```json\n{\"pieces\":[{\"中文\":\"甲。\",\"英语\":\"A.\"},{\"中文\":\"乙。\",\"English\":\"B.\"}]}\n```", langs);
    ASSERT_EQ(fenced.size(), 2u);
    EXPECT_EQ(fenced[0], (Piece { { "中文", "甲。" }, { "英语", "A." } }));
    EXPECT_EQ(fenced[1], (Piece { { "中文", "乙。" }, { "英语", "B." } })); // the alias mapped
    // The key "x" is not among the asked languages and is dropped, while an empty object still
    // counts as a piece.
    auto bare = parseSplitOutput(R"([{"中文":"甲。","x":1},{}])", langs);
    ASSERT_EQ(bare.size(), 2u);
    EXPECT_EQ(bare[0], (Piece { { "中文", "甲。" } }));
    EXPECT_TRUE(bare[1].empty());
    EXPECT_TRUE(parseSplitOutput("不是 JSON", langs).empty());
    EXPECT_TRUE(parseSplitOutput(R"({"pieces":[1,2]})", langs).empty());
}

TEST(SplitReply, UserMessage)
{
    Script s;
    s.Langs = { "英语", "中文" };
    Unit u { .Text = { { "中文", repeated("甲", 100) }, { "英语", "Hi" } } };
    s.Units = { u };
    // 100 characters ask for about 4 pieces. The language line follows the order of Langs, but the
    // JSON puts 中文 first all the same.
    EXPECT_EQ(splitUnitMessage(s, u),
        "语言：英语、中文\n大约拆成 4 小段（对应不上可以少拆）：\n{\"中文\":\"" + repeated("甲", 100) + "\",\"英语\":\"Hi\"}");
}

TEST_F(SplitModelTest, RepliesAcceptedAndRejected)
{
    Script s;
    s.Langs = { "中文", "英语" };
    s.Units = { longUnit("甲", 1) };
    const Unit& u = s.Units[0];
    // A want of 0 means the reply is refused.
    struct Case {
        std::string name;
        std::function<nlohmann::json(const nlohmann::json&)> pieces;
        std::size_t want;
    };
    const Case cases[] = {
        { "two halves", [](const nlohmann::json& t) { return nlohmann::json { { "pieces", halves(t) } }; }, 2 },
        { "bare array", [](const nlohmann::json& t) { return halves(t); }, 2 },
        { "one piece", [](const nlohmann::json& t) { return nlohmann::json { { "pieces", { t } } }; }, 0 },
        { "thirteen pieces",
            [](const nlohmann::json& t) {
                nlohmann::json p = nlohmann::json::array();
                std::string zh = t["中文"];
                // Twelve pieces take one 甲 each, 3 bytes in UTF-8, and the last takes the rest
                // from byte 36, so the Chinese still joins back to the original.
                for (int i = 0; i < 13; ++i)
                    p.push_back({ { "中文", i < 12 ? std::string("甲") : zh.substr(12 * 3) }, { "英语", i == 0 ? t["英语"] : "x" } });
                return nlohmann::json { { "pieces", p } };
            },
            0 },
        { "one character changed",
            [](const nlohmann::json& t) {
                auto p = halves(t);
                p[1]["英语"] = "Second part their.";
                return nlohmann::json { { "pieces", p } };
            },
            0 },
        { "a language left out",
            [](const nlohmann::json& t) {
                auto p = halves(t);
                p[1].erase("英语");
                return nlohmann::json { { "pieces", p } };
            },
            0 },
    };
    for (const auto& c : cases) {
        fake.setReplyFunction([&](const fakes::ChatCall& call) { return answer(c.pieces(splitTexts(call)).dump()); });
        auto r = splitUnitWithLLM(bg, service(), s, u);
        ASSERT_TRUE(r) << c.name << ": " << r.error().message();
        EXPECT_EQ(r->size(), c.want) << c.name;
    }
    // The four cases with a want of 0 log one line each, in case order, so the first line is about
    // the one-piece reply.
    EXPECT_EQ(logLines("split_rejected").size(), 4u);
    EXPECT_TRUE(logLines("split_rejected")[0].starts_with("split_rejected pieces=1 content={"));
    for (const auto& call : fake.calls()) {
        EXPECT_EQ(fakes::kindOf(call), fakes::ChatKind::Split);
        EXPECT_TRUE(call.responseFormat);
    }
}

TEST_F(SplitModelTest, FiveUnitsOneFailing)
{
    Script s;
    s.Langs = { "中文", "英语" };
    const char* marks[] = { "甲", "丙", "丁", "戊", "己" };
    for (int i = 0; i < 5; ++i)
        s.Units.push_back(longUnit(marks[i], i + 1));
    // The short unit sits between rows 2 and 3; it must come through in place without a request.
    s.Units.insert(s.Units.begin() + 2, Unit { .Row = 9, .Text = { { "中文", "短句。" }, { "英语", "Short." } } });
    fake.setReplyFunction([](const fakes::ChatCall& c) {
        auto texts = splitTexts(c);
        // Failure is tied to the text and not to a call number, because requests may overlap and
        // arrive in any order.
        if (texts["中文"].get<std::string>().starts_with("丁")) {
            fakes::ChatReply r;
            r.status = 500;
            return r;
        }
        return answer(nlohmann::json { { "pieces", halves(texts) } }.dump());
    });
    std::vector<std::pair<int, int>> progress;
    std::mutex pm;
    auto r = SplitLongUnits(bg, service(), &s, [&](int d, int t) {
        std::lock_guard g(pm);
        progress.emplace_back(d, t);
    });
    EXPECT_EQ(r.err.message(), "接口返回 HTTP 500");
    EXPECT_EQ(r.count, 4);
    ASSERT_TRUE(r.script);
    // Four split units give 8 units, and the short and the failing one add one each.
    ASSERT_EQ(r.script->Units.size(), 10u);
    std::vector<std::pair<std::int64_t, std::int64_t>> rowsParts;
    for (const auto& u : r.script->Units)
        rowsParts.emplace_back(u.Row, u.Part);
    EXPECT_EQ(rowsParts, (std::vector<std::pair<std::int64_t, std::int64_t>> {
                             { 1, 1 }, { 1, 2 }, { 2, 1 }, { 2, 2 }, { 9, 0 }, { 3, 0 }, { 4, 1 }, { 4, 2 }, { 5, 1 }, { 5, 2 } }));
    EXPECT_EQ(r.script->Units[0].Text.at("英语"), "First part here.");
    // Both are row 3: two units ahead of it became two pieces each, which moves it from index 3 to
    // 5.
    EXPECT_EQ(r.script->Units[5], s.Units[3]);
    EXPECT_LE(fake.maxInFlight(), 4);
    EXPECT_EQ(fake.callCount(), 5u);
    ASSERT_EQ(progress.size(), 5u);
    // The failed unit counts as done, and the short one is not part of the total.
    EXPECT_EQ(progress.back(), std::make_pair(5, 5));
}

TEST_F(SplitModelTest, WithoutServiceOrScript)
{
    Script s;
    s.Langs = { "中文" };
    s.Units = { longUnit("甲", 1) };
    auto svc = service();
    // A key made of spaces counts as no key, so the script comes back unchanged before a request
    // is sent.
    svc.apiKey = "  ";
    auto r = SplitLongUnits(bg, svc, &s);
    EXPECT_EQ(r.err, ErrNoModelService);
    EXPECT_EQ(r.script, s);
    EXPECT_EQ(r.count, 0);
    EXPECT_FALSE(SplitLongUnits(bg, service(), nullptr).script);
    EXPECT_EQ(fake.callCount(), 0u);
}

} // namespace
