/*
 * Checks the job that translates a script's missing texts into one target language through a chat
 * model, here a scripted fake. Units go out in batches of up to ten; after two bad replies a batch
 * is split, down to single units, and results land at the index of their unit. The helpers read
 * the request text back so the fake can answer from it. The later tests end jobs by cancel,
 * shutdown and deadline while requests are held open.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <future>
#include <map>

#include <nlohmann/json.hpp>

#include "internal/speechscript/Pretranslate.h"
#include "tests/speechscript/ModelFixture.h"

namespace {

using namespace speechscript;
using namespace std::chrono_literals;
using speechscript::testing::answer;
using speechscript::testing::held;
using PretranslateTest = speechscript::testing::ModelTest;

// The work items a batch request carried.
nlohmann::ordered_json batchItems(const fakes::ChatCall& call)
{
    // The head of a batch message ends with this marker and the JSON array follows it. A
    // single-unit message has no marker and yields an empty array.
    constexpr std::string_view marker = "个：\n";
    auto p = call.user.find(marker);
    if (p == std::string::npos)
        return nlohmann::ordered_json::array();
    return nlohmann::ordered_json::parse(call.user.substr(p + marker.size()));
}

std::string target(const fakes::ChatCall& call)
{
    // The target language stands between this label and the end of its line, so the label must be
    // in the message.
    auto a = call.user.find("译成：") + std::string_view("译成：").size();
    return call.user.substr(a, call.user.find('\n', a) - a);
}

std::string sourceOf(const fakes::ChatCall& call)
{
    // The head line 原文语言： does not match, since other characters stand there between 原文 and the
    // colon. Only single-unit messages carry this label.
    auto a = call.user.find("原文：") + std::string_view("原文：").size();
    return call.user.substr(a, call.user.find('\n', a) - a);
}

// Every batch answered "<target>:<source>" per item; singles the same.
fakes::ChatReply translateAll(const fakes::ChatCall& call)
{
    // Language and source in the answer let a test see that each text came back for the right
    // language and unit.
    if (fakes::kindOf(call) == fakes::ChatKind::PretranslateOne)
        return answer(target(call) + ":" + sourceOf(call));
    nlohmann::json out = nlohmann::json::array();
    for (const auto& item : batchItems(call))
        out.push_back(target(call) + ":" + item["原文"].get<std::string>());
    return answer(nlohmann::json { { "translations", out } }.dump());
}

Script chineseEnglish(int n, bool englishFilled = false)
{
    Script s;
    s.Langs = { "中文", "英语" };
    // By default the English is a single space, not empty, so the units also check that blank text
    // counts as missing.
    for (int i = 0; i < n; ++i)
        s.Units.push_back(Unit { .Row = i + 1, .Text = { { "中文", "句" + std::to_string(i) }, { "英语", englishFilled ? "S" + std::to_string(i) : " " } } });
    return s;
}

std::future<PretranslateResult> start(const core::Context& ctx, const ModelService& svc, const Script& s,
    std::string t, ProgressFn progress = nullptr)
{
    // The async policy runs the job on its own thread at once; a deferred one would never become
    // ready in wait_for. s is held by reference, so the script must outlive the job, while the
    // other arguments are copied.
    return std::async(std::launch::async, [=, &s] { return Pretranslate(ctx, svc, &s, t, progress); });
}

TEST(ParseTranslationArray, Replies)
{
    struct Case {
        std::string name;
        std::string reply;
        std::size_t want;
        std::optional<std::vector<std::string>> out;
    };
    using V = std::vector<std::string>;
    // Numbered keys are sorted as numbers: as text, "10" would come before "2". Objects may name
    // their field differently or lack it, which gives an empty text, but a null element spoils the
    // whole reply. With no known key the first array in document order is taken, z before a.
    const Case cases[] = {
        { "plain", R"({"translations":[" a ","b"]})", 2, V { "a", "b" } },
        { "fenced json", "```json\n{\"translations\":[\"a\",\"b\"]}\n```", 2, V { "a", "b" } },
        { "fenced", "```\n[\"a\",\"b\"]\n```", 2, V { "a", "b" } },
        { "noisy", "好的，结果如下：{\"translations\":[\"a\",\"b\"]} 希望有帮助", 2, V { "a", "b" } },
        { "noisy array", "结果 [\"a\",\"b\"] 完", 2, V { "a", "b" } },
        { "numbered keys", R"({"2":"b","10":"c"," 1 ":"a"})", 3, V { "a", "b", "c" } },
        { "numbered key not a number", R"({"1":"a","x":"b"})", 2, std::nullopt },
        { "results", R"({"results":[{"原文":"甲","译文":"a"},{"原文":"乙","译文":""}]})", 2, V { "a", "" } },
        { "translation field", R"([{"原文":"甲","translation":"a"},{"原文":"乙","note":"b"},{"原文":"丙"}])", 3,
            V { "a", "b", "" } },
        { "first array in order", R"({"z":["a"],"a":["b","c"]})", 1, V { "a" } },
        { "null element", R"({"translations":["a",null]})", 2, std::nullopt },
        { "number", "42", 1, std::nullopt },
        { "prose", "I cannot", 1, std::nullopt },
    };
    for (const auto& c : cases) {
        auto r = parseTranslationArray(c.reply, c.want);
        if (c.out) {
            ASSERT_TRUE(r) << c.name << ": " << r.error().message();
            EXPECT_EQ(*r, *c.out) << c.name;
        } else {
            ASSERT_FALSE(r) << c.name;
            EXPECT_TRUE(r.error().is(errBadOutput)) << c.name;
        }
    }
    auto r = parseTranslationArray(R"({"translations":["a"]})", 2);
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().is(errBadOutput));
    EXPECT_EQ(r.error().message(), "模型没有按格式返回（要 2 段，返回 1 段）");
}

TEST(PretranslateMessages, ItemsAndUserMessages)
{
    Script s;
    s.Langs = { "中文", "英语", "日语" };
    s.Units = { Unit { .Text = { { "中文", " 你好 " }, { "英语", " Hello " }, { "日语", "こんにちは" } } },
        Unit { .Text = { { "中文", "再见" }, { "英语", "" }, { "日语", " " } } },
        Unit { .Text = { { "中文", " " }, { "英语", "Only" }, { "日语", "" } } } };
    // Each item is the unit's index with its request data. The third unit has no Chinese and gives
    // none; the source keeps its outer spaces while references are trimmed.
    auto items = pretranslateItems(s, "泰语");
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].first, 0u);
    EXPECT_EQ(items[1].first, 1u);
    EXPECT_EQ(pretranslateBatchMessage("中文", "泰语", { items[0].second, items[1].second }),
        "原文语言：中文\n译成：泰语\n共 2 段，按 JSON 输出 {\"translations\": [...]}，数组正好 2 个：\n"
        "[{\"原文\":\" 你好 \",\"英语译稿（参考）\":\"Hello\",\"日语译稿（参考）\":\"こんにちは\"},{\"原文\":\"再见\"}]");
    // Reference keys in byte order: 日 (E6 97 A5) before 英 (E8 8B B1).
    EXPECT_EQ(pretranslateOneMessage("中文", "泰语", items[0].second),
        "原文语言：中文\n译成：泰语\n原文： 你好 \n日语译稿（参考）：こんにちは\n英语译稿（参考）：Hello\n");
    // A column of the target: only its blank units are sent.
    EXPECT_EQ(pretranslateItems(s, "日语").size(), 1u);
}

TEST_F(PretranslateTest, BatchesOfTenTenAndThree)
{
    Script s = chineseEnglish(23);
    // Units with an English text or without Chinese are not sent.
    s.Units.push_back(Unit { .Text = { { "中文", "已有" }, { "英语", "Have" } } });
    // Inserted in the middle, this unit moves the later ones, so the index among sent items and
    // the index in Units differ from here on.
    s.Units.insert(s.Units.begin() + 5, Unit { .Text = { { "中文", "  " }, { "英语", "" } } });
    fake.setReplyFunction(translateAll);
    std::mutex pm;
    std::vector<std::pair<int, int>> progress;
    auto r = Pretranslate(bg, service(), &s, "英语", [&](int d, int t) {
        std::lock_guard g(pm);
        progress.emplace_back(d, t);
    });
    ASSERT_TRUE(r.err.ok()) << r.err.message();
    ASSERT_EQ(r.translations.size(), s.Units.size());
    for (std::size_t i = 0; i < s.Units.size(); ++i) {
        const auto& zh = s.Units[i].Text.at("中文");
        // A unit not sent has an empty result, even one that already has English text.
        bool sent = zh.starts_with("句");
        EXPECT_EQ(r.translations[i], sent ? "英语:" + zh : "") << i;
    }
    std::vector<std::size_t> sizes;
    for (const auto& c : fake.calls()) {
        EXPECT_EQ(fakes::kindOf(c), fakes::ChatKind::PretranslateBatch);
        EXPECT_TRUE(c.responseFormat);
        sizes.push_back(batchItems(c).size());
    }
    std::sort(sizes.begin(), sizes.end());
    EXPECT_EQ(sizes, (std::vector<std::size_t> { 3, 10, 10 }));
    ASSERT_EQ(progress.size(), 3u);
    // Progress counts sent texts, 23, not the 25 units or the 3 batches.
    EXPECT_EQ(progress.back(), std::make_pair(23, 23));
    for (std::size_t i = 1; i < progress.size(); ++i)
        EXPECT_LT(progress[i - 1].first, progress[i].first);
}

TEST_F(PretranslateTest, WrongCountTriedTwiceThenHalved)
{
    Script s = chineseEnglish(10);
    fake.setReplyFunction([](const fakes::ChatCall& c) {
        auto items = batchItems(c);
        nlohmann::json out = nlohmann::json::array();
        // Only a batch of ten is answered one short; the halves of five get the full number.
        for (std::size_t i = 0; i < items.size() && out.size() < (items.size() == 10 ? 9u : items.size()); ++i)
            out.push_back("T" + items[i]["原文"].get<std::string>());
        return answer(nlohmann::json { { "translations", out } }.dump());
    });
    auto r = Pretranslate(bg, service(), &s, "英语");
    ASSERT_TRUE(r.err.ok()) << r.err.message();
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(r.translations[i], "T句" + std::to_string(i));
    std::vector<std::size_t> sizes;
    for (const auto& c : fake.calls())
        sizes.push_back(batchItems(c).size());
    // The same ten are asked for twice, then all of them go out again as 5 and 5, so nothing is
    // kept from the short replies.
    EXPECT_EQ(sizes, (std::vector<std::size_t> { 10, 10, 5, 5 }));
    EXPECT_EQ(logLines("pretranslate_bad_count"),
        (std::vector<std::string> { "pretranslate_bad_count want=10 got=9", "pretranslate_bad_count want=10 got=9" }));
}

TEST_F(PretranslateTest, BatchOfTwoFallsBackToSingles)
{
    Script s = chineseEnglish(2);
    fake.setReplyFunction([](const fakes::ChatCall& c) {
        if (fakes::kindOf(c) == fakes::ChatKind::PretranslateOne)
            return answer("“" + sourceOf(c) + "”");
        return answer("抱歉，我不能");
    });
    auto r = Pretranslate(bg, service(), &s, "英语");
    ASSERT_TRUE(r.err.ok()) << r.err.message();
    EXPECT_EQ(r.translations, (std::vector<std::string> { "句0", "句1" }));
    std::vector<fakes::ChatKind> kinds;
    for (const auto& c : fake.calls())
        kinds.push_back(fakes::kindOf(c));
    using K = fakes::ChatKind;
    // Two failed tries at two items lead straight to singles, not to batches of one.
    EXPECT_EQ(kinds, (std::vector<K> { K::PretranslateBatch, K::PretranslateBatch, K::PretranslateOne, K::PretranslateOne }));
    auto calls = fake.calls();
    // Singles do not ask for JSON, so a quoted plain text is a good answer, although it is logged
    // as bad output on the way.
    EXPECT_FALSE(calls[2].responseFormat);
    EXPECT_EQ(logLines("pretranslate_bad_output").size(), 2u + 2u); // two batch replies, two plain singles
}

TEST_F(PretranslateTest, SingleReplies)
{
    struct Case {
        std::string reply;
        std::string want; // empty: bad output
    };
    // Fences, an array of one and quotes are stripped; quotes around a space leave nothing, and
    // that is bad output.
    const Case cases[] = {
        { "“Hello”", "Hello" },
        { "```\n\"Hello\"\n```", "Hello" },
        { "[\"Hello\"]", "Hello" },
        { "“ ”", "" },
    };
    PretranslateItem item { .source = "你好" };
    for (const auto& c : cases) {
        fake.push(answer(c.reply));
        auto r = pretranslateOne(bg, service(), "中文", "英语", item);
        if (c.want.empty()) {
            ASSERT_FALSE(r) << c.reply;
            EXPECT_TRUE(r.error().is(errBadOutput));
        } else {
            ASSERT_TRUE(r) << c.reply << ": " << r.error().message();
            EXPECT_EQ(*r, c.want);
        }
    }
    // A single unit whose replies stay empty is tried twice and left empty.
    Script s = chineseEnglish(1);
    fake.setDefaultReply(answer("“ ”"));
    std::size_t before = fake.callCount();
    auto r = Pretranslate(bg, service(), &s, "英语");
    EXPECT_TRUE(r.err.is(errBadOutput));
    EXPECT_EQ(r.translations, std::vector<std::string> { "" });
    EXPECT_EQ(fake.callCount(), before + 2);
}

TEST_F(PretranslateTest, RefusedWithoutScriptOrService)
{
    Script empty;
    EXPECT_EQ(Pretranslate(bg, service(), nullptr, "英语").err, ErrNoScript);
    EXPECT_EQ(Pretranslate(bg, service(), &empty, "英语").err, ErrNoScript);
    Script s = chineseEnglish(3);
    auto svc = service();
    // A model name of one space counts as none set, just as a script without units counts as no
    // script.
    svc.model = " ";
    EXPECT_EQ(Pretranslate(bg, svc, &s, "英语").err, ErrNoModelService);
    EXPECT_EQ(fake.callCount(), 0u);
}

TEST_F(PretranslateTest, TwoLanguagesAtOnceAtMostFourBatchesEach)
{
    Script s = chineseEnglish(60);
    s.Langs = { "中文" };
    std::mutex m;
    std::condition_variable cv;
    std::map<std::string, int> open, most, finished;
    fake.setReplyFunction([&](const fakes::ChatCall& c) {
        std::string t = target(c);
        std::unique_lock g(m);
        // most keeps the highest number open at once; when it has reached 4, later calls of that
        // language pass without waiting.
        most[t] = std::max(most[t], ++open[t]);
        cv.notify_all();
        // Hold each answer until four of its language are open (or the rest
        // of its batches are), so the gate is really tested.
        cv.wait_for(g, 60s, [&] { return most[t] >= 4 || finished[t] + open[t] == 6; });
        // Counted down before the answer leaves, or the next batch could arrive while this one
        // still counts as open and push the peak to 5.
        --open[t];
        ++finished[t];
        cv.notify_all();
        g.unlock();
        return translateAll(c);
    });
    auto en = start(bg, service(), s, "英语");
    auto ja = start(bg, service(), s, "日语");
    ASSERT_EQ(en.wait_for(60s), std::future_status::ready);
    ASSERT_EQ(ja.wait_for(60s), std::future_status::ready);
    auto re = en.get(), rj = ja.get();
    EXPECT_TRUE(re.err.ok());
    EXPECT_TRUE(rj.err.ok());
    EXPECT_EQ(re.translations[59], "英语:句59");
    EXPECT_EQ(rj.translations[0], "日语:句0");
    {
        // The last handler may still be on its way out: read under its lock.
        std::lock_guard g(m);
        EXPECT_EQ(most["英语"], 4);
        EXPECT_EQ(most["日语"], 4);
    }
    EXPECT_EQ(fake.callCount(), 12u);
    // Four loops per language, not a thread per batch.
    EXPECT_LE(runner.threadsStarted(), 8u);
}

TEST_F(PretranslateTest, CancelEndsRequestsInFlightAndSendsNoMore)
{
    Script s = chineseEnglish(60);
    std::atomic<int> n { 0 };
    fake.setReplyFunction([&](const fakes::ChatCall& c) {
        // Only the first request is answered; the others stay open until the cancel ends them.
        if (n++ == 0)
            return translateAll(c);
        return held();
    });
    core::Context ctx = bg.withCancel();
    std::atomic<int> delivered { 0 };
    auto f = start(ctx, service(), s, "英语", [&](int d, int) { delivered = d; });
    // The answered batch's loop takes the fifth batch: four held, one left.
    ASSERT_TRUE(fake.waitForCalls(5, 60s));
    ASSERT_TRUE(fake.waitForInFlight(4, 60s));
    ctx.cancel();
    ASSERT_EQ(f.wait_for(60s), std::future_status::ready);
    auto r = f.get();
    EXPECT_TRUE(r.err.is(core::ErrCanceled)) << r.err.message();
    EXPECT_EQ(fake.callCount(), 5u);
    int got = 0;
    for (const auto& t : r.translations)
        got += !t.empty();
    // The ten texts of the answered batch are kept. Progress still reaches 60, so it counts the
    // canceled batches as handled, even the sixth, which was never sent.
    EXPECT_EQ(got, 10);
    EXPECT_EQ(delivered.load(), 60);
}

TEST_F(PretranslateTest, EndedBeforeItStartedSendsNothingAndSaysSo)
{
    core::Context ctx = bg.withCancel();
    ctx.cancel();
    Script s = chineseEnglish(25);
    auto r = Pretranslate(ctx, service(), &s, "英语");
    EXPECT_TRUE(r.err.is(core::ErrCanceled));
    EXPECT_EQ(r.translations, std::vector<std::string>(25));
    EXPECT_EQ(fake.callCount(), 0u);
}

TEST_F(PretranslateTest, PoolShutdownCancelsTheJob)
{
    fake.setDefaultReply(held());
    Script s = chineseEnglish(60);
    auto f = start(bg, service(), s, "英语");
    ASSERT_TRUE(fake.waitForInFlight(4, 60s));
    // The context given to the job is not canceled here; stopping the pool alone must end the held
    // requests and be reported the same way.
    runner.shutdown();
    ASSERT_EQ(f.wait_for(60s), std::future_status::ready);
    auto r = f.get();
    EXPECT_TRUE(r.err.is(core::ErrCanceled)) << r.err.message();
    EXPECT_EQ(fake.callCount(), 4u);
}

TEST_F(PretranslateTest, DeadlineEndsTheJob)
{
    core::ManualClock clock;
    // The clock moves only when told, so the full timeout passes without waiting.
    core::Context ctx = core::Context::background(clock).withTimeout(PretranslateTimeout);
    fake.setDefaultReply(held());
    Script s = chineseEnglish(3);
    auto f = start(ctx, service(), s, "英语");
    // The request must be open before the clock moves, or the deadline could pass before anything
    // is sent.
    ASSERT_TRUE(fake.waitForCalls(1, 60s));
    clock.advance(PretranslateTimeout);
    ASSERT_EQ(f.wait_for(60s), std::future_status::ready);
    auto r = f.get();
    EXPECT_TRUE(r.err.is(core::ErrDeadlineExceeded)) << r.err.message();
    // A request ended by the deadline is not tried again, unlike a bad reply.
    EXPECT_EQ(fake.callCount(), 1u);
}

} // namespace
