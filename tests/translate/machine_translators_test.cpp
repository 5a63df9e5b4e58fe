/*
 * Runs the Baidu, DeepL and Youdao translators against local fake servers that check credentials
 * and record every request. A test queues replies with push; once the queue is empty, the fake
 * answers with the target code in brackets followed by the text. Tests of spacing and retries use
 * a manual clock: they start calls in the background, wait until those are asleep, and then move
 * the time forward, so the exact millisecond of a send can be checked. Call counts show what was
 * answered from the cache or refused without a request.
 */
#include <gtest/gtest.h>

#include <future>
#include <set>

#include <nlohmann/json.hpp>

#include "internal/core/Clock.h"
#include "internal/net/HttpClient.h"
#include "internal/translate/BaiduTranslator.h"
#include "internal/translate/DeepLTranslator.h"
#include "internal/translate/YoudaoTranslator.h"
#include "tests/fakes/MachineTranslationFakes.h"
#include "tests/translate/AsyncCall.h"

namespace {

using namespace translate;
using translate::testing::Pending;
using translate::testing::runAsync;
using namespace std::chrono_literals;
using fakes::MachineReply;

// Takes the certificate PEM of the fake it will talk to; a fake without TLS is used with an empty
// string.
std::shared_ptr<net::HttpClient> clientFor(const std::string& caPem)
{
    return std::make_shared<net::HttpClient>(net::HttpClientOptions { caPem });
}

// Baidu ------------------------------------------------------------------

class BaiduTest : public ::testing::Test {
protected:
    // An interval of 0 turns spacing off, and -1 selects the default of 200 ms. Tests on the real
    // clock pass 0 so that they don't have to wait.
    std::shared_ptr<BaiduTranslator> make(std::int64_t minIntervalMS)
    {
        return std::make_shared<BaiduTranslator>("app-1", "secret-1", fake.endpoint(), 30000, minIntervalMS, client);
    }
    // Has to be declared before the client, whose initialiser asks it for its certificate; members
    // are initialised in the order of declaration.
    fakes::BaiduFake fake { "app-1", "secret-1" };
    std::shared_ptr<net::HttpClient> client = clientFor(fake.caPem());
    core::Context bg = core::Context::background();
};

TEST_F(BaiduTest, SignedFormRequestCodesAndCache)
{
    auto t = make(0);
    // The blanks around the text are gone in the answer and in the q field checked below, while
    // the one inside it stays.
    auto r = t->Translate(bg, "日语", "英语", " こんにちは 世界 ");
    ASSERT_TRUE(r) << r.error().message();
    EXPECT_EQ(*r, "[en] こんにちは 世界");
    auto calls = fake.calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_TRUE(calls[0].signatureValid);
    EXPECT_EQ(calls[0].contentType, "application/x-www-form-urlencoded");
    EXPECT_EQ(calls[0].field("from"), "jp");
    EXPECT_EQ(calls[0].field("q"), "こんにちは 世界");
    // Keys in alphabetical order.
    std::vector<std::string> keys;
    for (auto part : { std::string("appid="), std::string("&from="), std::string("&q="), std::string("&salt="),
             std::string("&sign="), std::string("&to=") })
        keys.push_back(part);
    // Each search starts at the previous match, so a key that is present but out of order is not
    // found and fails the test.
    std::size_t pos = 0;
    for (const auto& k : keys) {
        auto p = calls[0].body.find(k, pos);
        ASSERT_NE(p, std::string::npos) << k << " in " << calls[0].body;
        pos = p;
    }

    // The same sentence again comes from the cache.
    EXPECT_EQ(*t->Translate(bg, "ja", "en", "こんにちは 世界"), "[en] こんにちは 世界");
    EXPECT_EQ(fake.callCount(), 1u);

    // Same service code: unchanged, no request. Unknown two-letter codes pass.
    EXPECT_EQ(*t->Translate(bg, "中文", "粤语", " 你好 "), "你好");
    EXPECT_EQ(*t->Translate(bg, "nl", "en", "hallo"), "[en] hallo");
    EXPECT_EQ(fake.calls().back().field("from"), "nl");
    // The message quotes the names as the caller gave them, not their codes.
    EXPECT_EQ(t->Translate(bg, "Klingon", "en", "x").error().message(), R"(unsupported language pair: "Klingon" -> "en")");
    EXPECT_EQ(*t->Translate(bg, "en", "hi", "namaste"), "[hi] namaste");
}

// Each step uses a new text, so that no earlier translation can be served from the cache in place
// of the queued reply.
TEST_F(BaiduTest, ServiceErrorsStatusesAndBodies)
{
    auto t = make(0);
    // A translation in the body wins over a bad HTTP status: status 500 with a usable result is
    // still a success.
    MachineReply serverError;
    serverError.status = 500;
    serverError.translation = "still fine";
    fake.push(serverError);
    EXPECT_EQ(*t->Translate(bg, "en", "zh", "a"), "still fine");

    MachineReply denied;
    denied.errorCode = "52003";
    denied.errorMessage = " UNAUTHORIZED USER ";
    fake.push(denied);
    EXPECT_EQ(t->Translate(bg, "en", "zh", "b").error().message(), "baidu error 52003: UNAUTHORIZED USER");

    MachineReply empty;
    empty.translation = "  ";
    fake.push(empty);
    EXPECT_EQ(t->Translate(bg, "en", "zh", "c").error().message(), "baidu empty output");

    // The body is not JSON, so there is no service error to report and the message falls back to
    // the status and its standard text.
    MachineReply proxy;
    proxy.status = 502;
    proxy.rawBody = "<html>bad gateway</html>";
    proxy.contentType = "text/html";
    fake.push(proxy);
    EXPECT_EQ(t->Translate(bg, "en", "zh", "d").error().message(), "baidu status=502: 502 Bad Gateway");

    // A wrong secret is the service's sign error, not retried.
    auto wrong = std::make_shared<BaiduTranslator>("app-1", "other", fake.endpoint(), 30000, 0, client);
    EXPECT_EQ(wrong->Translate(bg, "en", "zh", "e").error().message(), "baidu error 54001: Invalid Sign");
}

TEST_F(BaiduTest, RateLimitRetriesAtOnceWithoutSpacing)
{
    auto t = make(0);
    MachineReply limited;
    limited.errorCode = "54003";
    limited.errorMessage = "Invalid Access Limit";
    // Six limited replies use up all attempts, the first send and five retries. With one fewer,
    // the last attempt would get a normal answer and the call would succeed.
    for (int i = 0; i < 6; ++i)
        fake.push(limited);
    auto r = t->Translate(bg, "en", "zh", "busy");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), "baidu error 54003: Invalid Access Limit");
    EXPECT_EQ(fake.callCount(), 6u);
    // Failures are not cached: the same sentence asks again.
    EXPECT_TRUE(t->Translate(bg, "en", "zh", "busy"));
    EXPECT_EQ(fake.callCount(), 7u);
}

// Timeline in clock time: the first send at 0 is rejected, its retry leaves at 400 + 200 = 600 ms,
// and the two later callers leave at 800 and 1000 ms.
TEST_F(BaiduTest, SpacingAndBackOffOnTheClock)
{
    core::ManualClock clock;
    auto ctx = core::Context::background(clock).withCancel();
    auto t = make(-1); // 200 ms
    MachineReply limited;
    limited.errorCode = "54003";
    fake.push(limited);

    auto first = runAsync(ctx, [&] { return t->Translate(ctx, "en", "zh", "one"); });
    ASSERT_TRUE(fake.waitForCalls(1));
    // 54003: the next send waits the back-off (400 ms) plus the spacing.
    ASSERT_TRUE(clock.waitForSleepers(1));
    clock.advance(599ms);
    EXPECT_EQ(fake.callCount(), 1u);
    clock.advance(1ms);
    // Collecting the result also makes sure that the retry has been sent before the count is read.
    ASSERT_TRUE(first.get());
    EXPECT_EQ(fake.callCount(), 2u);

    // Concurrent callers leave 200 ms apart.
    auto a = runAsync(ctx, [&] { return t->Translate(ctx, "en", "zh", "a"); });
    auto b = runAsync(ctx, [&] { return t->Translate(ctx, "en", "zh", "b"); });
    // Both callers have to wait, since the retry at 600 ms blocks sending until 800 ms. Which of
    // the two goes first is left open.
    ASSERT_TRUE(clock.waitForSleepers(2));
    EXPECT_EQ(fake.callCount(), 2u);
    clock.advance(200ms);
    ASSERT_TRUE(fake.waitForCalls(3));
    // One call is still asleep with its slot at 1000 ms, which is why the count stays at 3 until
    // the next advance.
    ASSERT_TRUE(clock.waitForSleepers(1));
    EXPECT_EQ(fake.callCount(), 3u);
    clock.advance(200ms);
    EXPECT_TRUE(a.get());
    EXPECT_TRUE(b.get());
    EXPECT_EQ(fake.callCount(), 4u);
}

TEST_F(BaiduTest, AWaiterGivesUpAtItsOwnDeadline)
{
    core::ManualClock clock;
    auto bgm = core::Context::background(clock).withCancel();
    auto t = make(1000);
    ASSERT_TRUE(t->Translate(bgm, "en", "zh", "first"));

    // The next slot is a second away; a caller with half a second left does
    // not sit out the queue, and does not take the slot from the next one.
    auto r = t->Translate(bgm.withTimeout(500ms), "en", "zh", "hurry");
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().is(core::ErrDeadlineExceeded));

    auto patient = bgm.withCancel();
    auto f = runAsync(patient, [&] { return t->Translate(patient, "en", "zh", "later"); });
    // Makes sure that the cancellation hits a call that is already waiting for its slot, not one
    // that has yet to start.
    ASSERT_TRUE(clock.waitForSleepers(1));
    patient.cancel();
    auto c = f.get();
    ASSERT_FALSE(c);
    EXPECT_TRUE(c.error().is(core::ErrCanceled));
    // Neither the hurried nor the cancelled call reached the server.
    EXPECT_EQ(fake.callCount(), 1u);
}

TEST_F(BaiduTest, ConcurrentSendsLeaveTheIntervalApartOnTheClock)
{
    core::ManualClock clock;
    auto ctx = core::Context::background(clock).withCancel();
    auto t = make(50);
    std::vector<Pending<core::Result<std::string>>> fs;
    for (int i = 0; i < 4; ++i)
        fs.push_back(runAsync(ctx, [&, i] { return t->Translate(ctx, "en", "zh", "t" + std::to_string(i)); }));
    // One sends at once; the other three wait for their slots, 50 ms apart.
    ASSERT_TRUE(fake.waitForCalls(1, 60s));
    // All three waiters are asleep before the loop starts, with slots at 50, 100 and 150 ms, so
    // the loop needn't wait for sleepers again.
    ASSERT_TRUE(clock.waitForSleepers(3, 60s));
    // With sent = 1, the clock goes to 49 ms and the count is still 1; one more millisecond lets
    // the second call out. The check before each slot shows that no call leaves early, the wait
    // after it that none leaves late.
    for (std::size_t sent = 1; sent < 4; ++sent) {
        clock.advance(49ms);
        EXPECT_EQ(fake.callCount(), sent);
        clock.advance(1ms);
        ASSERT_TRUE(fake.waitForCalls(sent + 1, 60s));
    }
    for (auto& f : fs)
        EXPECT_TRUE(f.get());
    EXPECT_EQ(fake.callCount(), 4u);
}

TEST(BaiduSpacingSmoke, ConcurrentSendsAllArriveInRealTime)
{
    // The spacing itself is checked on the manual clock above; in real time
    // only completeness is: every caller gets its own answer.
    fakes::BaiduFake fake("app", "sec", fakes::ServerOptions { .tls = false });
    // An empty PEM will do because this fake is started without TLS.
    auto t = std::make_shared<BaiduTranslator>("app", "sec", fake.endpoint(), 30000, 50, clientFor(""));
    auto ctx = core::Context::background();
    std::vector<Pending<core::Result<std::string>>> fs;
    for (int i = 0; i < 4; ++i)
        fs.push_back(runAsync(ctx, [&, i] { return t->Translate(ctx, "en", "zh", "t" + std::to_string(i)); }));
    for (int i = 0; i < 4; ++i) {
        // The answer contains the text, so this also shows that concurrent calls don't get each
        // other's results.
        auto r = fs[i].get();
        ASSERT_TRUE(r) << r.error().message();
        EXPECT_EQ(*r, "[zh] t" + std::to_string(i));
    }
    // A set, because the order in which the four threads reach the server is not fixed.
    std::set<std::string> sent;
    for (const auto& c : fake.calls())
        sent.insert(c.field("q"));
    EXPECT_EQ(sent, (std::set<std::string> { "t0", "t1", "t2", "t3" }));
}

// DeepL ------------------------------------------------------------------

class DeepLTest : public ::testing::Test {
protected:
    // Fake, client and translator depend on one another in this order, so the declarations must
    // keep it.
    fakes::DeepLFake fake { "key-1" };
    std::shared_ptr<net::HttpClient> client = clientFor(fake.caPem());
    // The blanks around the key are deliberate: the request test expects the header to carry it
    // trimmed.
    std::shared_ptr<DeepLTranslator> t = std::make_shared<DeepLTranslator>(" key-1 ", fake.endpoint(), 0, client);
    core::Context bg = core::Context::background();
};

TEST_F(DeepLTest, RequestShapeCodesAndCache)
{
    auto r = t->Translate(bg, "英语", "中文", "Hello");
    ASSERT_TRUE(r) << r.error().message();
    EXPECT_EQ(*r, "[ZH-HANS] Hello");
    auto c = fake.calls().at(0);
    EXPECT_EQ(c.authorization, "DeepL-Auth-Key key-1");
    EXPECT_EQ(c.contentType, "application/json");
    // Compared as raw text, so the order of the keys and the lack of spaces count too.
    EXPECT_EQ(c.body, R"({"source_lang":"EN","target_lang":"ZH-HANS","text":["Hello"]})");
    EXPECT_EQ(*t->Translate(bg, "en", "zh", "Hello"), "[ZH-HANS] Hello");
    EXPECT_EQ(fake.callCount(), 1u);

    EXPECT_EQ(*t->Translate(bg, "en", "pt", "x"), "[PT-PT] x");
    // Counts as the same language although the service spells the source "ZH" and the target
    // "ZH-HANS"; the trimmed text comes back without a request.
    EXPECT_EQ(*t->Translate(bg, "中文", "粤语", " 你好 "), "你好");
    EXPECT_EQ(t->Translate(bg, "印地语", "en", "x").error().message(), R"(unsupported language pair: "印地语" -> "en")");
    EXPECT_EQ(t->Translate(bg, "en", "hi", "x").error().message(), R"(unsupported language pair: "en" -> "hi")");
    // The two requests are "Hello" and the Portuguese "x"; the repeat, the Chinese pair and the
    // two unsupported pairs added none.
    EXPECT_EQ(fake.callCount(), 2u);
}

// The reason is taken from "message" or "detail" in the body, trimmed, and otherwise from the
// standard text of the status. An answer with status 200 but no translation is an error of its
// own, without a status.
TEST_F(DeepLTest, FailuresKeepTheStatus)
{
    struct Case {
        int status;
        std::string body;
        std::string want;
    } cases[] = {
        { 403, R"({"message":" Wrong key "})", "deepl status=403: Wrong key" },
        { 456, R"({"detail":"Quota exceeded"})", "deepl status=456: Quota exceeded" },
        { 500, "{}", "deepl status=500: 500 Internal Server Error" },
        { 502, "<html><body>Bad Gateway</body></html>", "deepl status=502: 502 Bad Gateway" },
        { 503, "", "deepl status=503: 503 Service Unavailable" },
        { 200, R"({"translations":[]})", "deepl empty output" },
    };
    int i = 0;
    for (const auto& c : cases) {
        MachineReply r;
        r.status = c.status;
        r.rawBody = c.body;
        // One reply per case: a retry would get the normal translation from the fake and fail the
        // assertion below, so this also shows that these failures are not retried.
        fake.push(r);
        auto got = t->Translate(bg, "en", "de", "case " + std::to_string(i++));
        ASSERT_FALSE(got) << c.want;
        EXPECT_EQ(got.error().message(), c.want);
    }
    MachineReply notJson;
    notJson.rawBody = "ok";
    fake.push(notJson);
    // The answer can't be parsed, and the error must not blame the HTTP status for that.
    auto got = t->Translate(bg, "en", "de", "plain");
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().message().find("status="), std::string::npos) << got.error().message();

    auto wrongKey = std::make_shared<DeepLTranslator>("nope", fake.endpoint(), 0, client);
    EXPECT_EQ(wrongKey->Translate(bg, "en", "de", "x").error().message(), "deepl status=403: Wrong key");
}

// Youdao -----------------------------------------------------------------

class YoudaoTest : public ::testing::Test {
protected:
    // Declared first because the client needs its certificate and the translator its endpoint.
    fakes::YoudaoFake fake { "yd-app", "yd-secret" };
    std::shared_ptr<net::HttpClient> client = clientFor(fake.caPem());
    std::shared_ptr<YoudaoTranslator> t
        = std::make_shared<YoudaoTranslator>("yd-app", "yd-secret", fake.endpoint(), 0, client);
    core::Context bg = core::Context::background();
};

// Up to 20 characters the input is signed as it is. A longer one is cut to its first ten
// characters, the total count and its last ten. Characters are counted, not bytes: the
// 20-character sample takes 40 bytes and still stays whole.
TEST_F(YoudaoTest, SignatureCoversTheShortenedInput)
{
    EXPECT_EQ(youdaoInput("abc"), "abc");
    std::string twenty = "一二三四五六七八九十abcdefghij";
    EXPECT_EQ(youdaoInput(twenty), twenty);
    std::string s25 = "0123456789一二三四五abcdefghij"; // 25 characters
    // 10 digits + 5 Chinese characters + 10 letters = 25, so the middle five give way to "25".
    EXPECT_EQ(youdaoInput(s25), "012345678925abcdefghij");
    std::string s31 = "一二三四五六七八九十abcdefghijklmnopqrstu";
    // 10 Chinese characters + 21 letters = 31; the last ten are l to u.
    EXPECT_EQ(youdaoInput(s31), "一二三四五六七八九十31lmnopqrstu");

    for (const auto& text : { twenty, s25, s31 }) {
        auto r = t->Translate(bg, "中文", "英语", text);
        ASSERT_TRUE(r) << r.error().message();
        // The full text comes back, so the shortened form goes into the signature and not into the
        // request's q field.
        EXPECT_EQ(*r, "[en] " + text);
    }
    for (const auto& c : fake.calls()) {
        EXPECT_TRUE(c.signatureValid) << c.field("q");
        EXPECT_EQ(c.field("from"), "zh-CHS");
        EXPECT_EQ(c.field("signType"), "v3");
        EXPECT_EQ(c.field("appKey"), "yd-app");
        EXPECT_FALSE(c.field("curtime").empty());
        EXPECT_EQ(c.contentType, "application/x-www-form-urlencoded");
    }
}

// Code 207 is retried after 25 ms and then within another 50 ms, three attempts in all. Every
// attempt needs a new salt and so a new signature. The salt ends in a counter that starts at 1 for
// this translator, hence -1, -2 and -3.
TEST_F(YoudaoTest, ReplayCodeIsRetriedWithFreshSalts)
{
    core::ManualClock clock;
    auto ctx = core::Context::background(clock).withCancel();
    MachineReply replay;
    replay.errorCode = "207";
    fake.push(replay);
    fake.push(replay);
    auto f = runAsync(ctx, [&] { return t->Translate(ctx, "en", "ja", "again"); });
    ASSERT_TRUE(clock.waitForSleepers(1));
    // One millisecond short of the first wait, so no second request may have been sent yet.
    clock.advance(24ms);
    EXPECT_EQ(fake.callCount(), 1u);
    clock.advance(1ms);
    ASSERT_TRUE(fake.waitForCalls(2));
    ASSERT_TRUE(clock.waitForSleepers(1));
    clock.advance(50ms);
    auto r = f.get();
    ASSERT_TRUE(r) << r.error().message();
    EXPECT_EQ(*r, "[ja] again");
    auto calls = fake.calls();
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_TRUE(calls[0].field("salt").ends_with("-1"));
    EXPECT_TRUE(calls[1].field("salt").ends_with("-2"));
    EXPECT_TRUE(calls[2].field("salt").ends_with("-3"));
    for (const auto& c : calls)
        EXPECT_TRUE(c.signatureValid);

    // Three replays in a row use up the attempts, and the code becomes the caller's error.
    for (int i = 0; i < 3; ++i)
        fake.push(replay);
    auto g = runAsync(ctx, [&] { return t->Translate(ctx, "en", "ja", "three"); });
    for (std::size_t i = 0; i < 2; ++i) {
        // Three requests were made above, so this round's first is number 4. Waiting for the call
        // and then for the sleeper keeps each advance tied to one retry.
        ASSERT_TRUE(fake.waitForCalls(4 + i));
        ASSERT_TRUE(clock.waitForSleepers(1));
        // Long enough for the shorter first wait as well as the second.
        clock.advance(50ms);
    }
    EXPECT_EQ(g.get().error().message(), "youdao error 207");
}

TEST_F(YoudaoTest, ErrorsAndConcurrentSalts)
{
    MachineReply other;
    other.errorCode = "108";
    fake.push(other);
    EXPECT_EQ(t->Translate(bg, "en", "ko", "x").error().message(), "youdao error 108");

    MachineReply status;
    // With a failing HTTP status the service's own code is still shown, but behind the status;
    // without one the code stands alone, as for 108 above.
    status.status = 500;
    status.errorCode = "999";
    fake.push(status);
    EXPECT_EQ(t->Translate(bg, "en", "ko", "y").error().message(), "youdao status=500: 999");

    MachineReply html;
    html.status = 504;
    html.rawBody = "<html>timeout</html>";
    fake.push(html);
    EXPECT_EQ(t->Translate(bg, "en", "ko", "z").error().message(), "youdao status=504: 504 Gateway Timeout");

    MachineReply blank;
    blank.translation = "";
    fake.push(blank);
    EXPECT_EQ(t->Translate(bg, "en", "ko", "w").error().message(), "youdao empty output");
    EXPECT_EQ(t->Translate(bg, "en", "nl", "w").error().message(), R"(unsupported language pair: "en" -> "nl")");
    EXPECT_EQ(*t->Translate(bg, "zh", "yue", "同"), "同");

    // Eight calls share one translator, so its salts have to stay unique across threads.
    std::vector<Pending<core::Result<std::string>>> fs;
    for (int i = 0; i < 8; ++i)
        fs.push_back(runAsync(bg, [&, i] { return t->Translate(bg, "en", "th", "c" + std::to_string(i)); }));
    for (auto& f : fs)
        EXPECT_TRUE(f.get());
    std::set<std::string> salts;
    for (const auto& c : fake.calls())
        salts.insert(c.field("salt"));
    // The salts of the failed requests above are in the set too; a single repeat would make it
    // smaller than the list of calls.
    EXPECT_EQ(salts.size(), fake.calls().size());
}

} // namespace
