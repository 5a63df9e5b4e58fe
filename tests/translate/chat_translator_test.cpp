/*
 * Runs the chat translator through the real HTTP client against a fake server and checks what is
 * sent, how the streamed answer is put together, and when a call is retried or given up. A test
 * queues ChatReply scripts, which the fake uses up one per request in order; with none queued it
 * echoes the text behind the target language. Timing tests put the call on its own thread with a
 * manual clock, and wait until the call has reached a known point before moving time. Moving it
 * earlier would let the call start its wait afterwards and never see that step.
 */
#include <gtest/gtest.h>

#include <future>
#include <semaphore>
#include <thread>
#include <utility>

#include <nlohmann/json.hpp>

#include "internal/core/Clock.h"
#include "internal/core/Log.h"
#include "internal/net/HttpClient.h"
#include "internal/translate/ChatCompletionsTranslator.h"
#include "internal/translate/GlossaryContext.h"
#include "tests/fakes/ChatCompletionsFake.h"
#include "tests/translate/AsyncCall.h"

namespace {

using namespace translate;
using translate::testing::Pending;
using translate::testing::runAsync;
using namespace std::chrono_literals;
using fakes::ChatReply;

// A permit the test hands to the fake's handler thread; the wait is only a
// hang guard.
struct Permits {
    // Starts without a permit, so take() blocks until the test releases one. Its result is
    // ignored: after the 60 s the handler simply goes on. The tests hold this in a shared_ptr
    // copied into the handler's lambda, so it lives as long as the reply script that uses it.
    std::counting_semaphore<> sem { 0 };
    void take() { sem.try_acquire_for(60s); }
};

// gtest builds a new fixture for each test, so the reply queue and the call count start afresh and
// the counts checked below are absolute within a test.
class ChatTranslatorTest : public ::testing::Test {
protected:
    // Each call gives a separate translator on the same HTTP client. Tests about history or hints
    // must therefore keep one instance. The time limit applies to a single attempt.
    std::shared_ptr<ChatCompletionsTranslator> make(std::string model = "qwen-turbo", std::int64_t timeoutMS = 30000)
    {
        return std::make_shared<ChatCompletionsTranslator>("sk-test", fake.endpoint(), model, timeoutMS, client);
    }

    fakes::ChatCompletionsFake fake;
    // Needs the fake's certificate, so it has to be declared after the fake: members are
    // initialised in declaration order.
    std::shared_ptr<net::HttpClient> client = std::make_shared<net::HttpClient>(net::HttpClientOptions { fake.caPem() });
    // For tests that do not steer time; the others build a context on their own manual clock.
    core::Context bg = core::Context::background();
};

TEST_F(ChatTranslatorTest, RequestShapeHeadersAndResult)
{
    auto t = make();
    EXPECT_EQ(t->Name(), "chat-completions-qwen-turbo");
    auto r = t->Translate(bg, "英语", "泰语", "  Hello world  ");
    ASSERT_TRUE(r) << r.error().message();
    // The fake's echo shows two things at once: the target label arrived as "Thai" and the text
    // was trimmed before it was sent.
    EXPECT_EQ(*r, "[Thai] Hello world");

    auto calls = fake.calls();
    ASSERT_EQ(calls.size(), 1u);
    const auto& c = calls[0];
    EXPECT_EQ(c.path, "/v1/chat/completions");
    EXPECT_EQ(c.authorization, "Bearer sk-test");
    EXPECT_EQ(c.contentType, "application/json");
    EXPECT_EQ(c.model, "qwen-turbo");
    EXPECT_EQ(c.stream, true);
    EXPECT_EQ(c.temperature, 0.1);
    EXPECT_FALSE(c.enableThinking.has_value());
    // Built from the canonical names while the call used Chinese labels, so equality shows the
    // labels were normalised first.
    EXPECT_EQ(c.system, t->buildSystemPrompt("English", "Thai"));
    EXPECT_EQ(c.user, "Hello world");
    // Keys in alphabetical order, the two messages system first.
    auto j = nlohmann::ordered_json::parse(c.body);
    // ordered_json keeps the members in the order of the body. Plain json would sort them itself,
    // and the check would pass whatever order was sent.
    std::vector<std::string> keys;
    for (auto& [k, v] : j.items())
        keys.push_back(k);
    EXPECT_EQ(keys, (std::vector<std::string> { "messages", "model", "stream", "temperature" }));
    EXPECT_EQ(j["messages"][0]["role"], "system");
    EXPECT_EQ(j["messages"][1]["role"], "user");
}

TEST_F(ChatTranslatorTest, ThinkingIsSwitchedOffForFlashModels)
{
    for (const char* model : { "qwen3.5-flash", "Qwen3.6-Flash" }) {
        ASSERT_TRUE(make(model)->Translate(bg, "en", "ja", "hi"));
        // The field is optional, and an absent value does not equal false, so this also requires
        // the key to be present.
        EXPECT_EQ(fake.calls().back().enableThinking, false) << model;
    }
    ASSERT_TRUE(make("gpt-4o-mini")->Translate(bg, "en", "ja", "hi"));
    EXPECT_FALSE(fake.calls().back().enableThinking.has_value());
}

TEST_F(ChatTranslatorTest, NoRequestForBlankTextSameLanguageOrUnknownLanguage)
{
    auto t = make();
    // Two labels for the same canonical language: the trimmed text comes straight back.
    EXPECT_EQ(*t->Translate(bg, "中文", "zh-CN", "  你好 "), "你好");
    EXPECT_EQ(*t->Translate(bg, "中文", "英语", "   "), "");
    auto bad = t->Translate(bg, "Klingon", "英语", "nuqneH");
    ASSERT_FALSE(bad);
    // The message quotes the labels as the caller gave them, not the normalised names, of which
    // one is empty here.
    EXPECT_EQ(bad.error().message(), R"(unsupported language pair: "Klingon" -> "英语")");
    EXPECT_EQ(fake.callCount(), 0u);
}

TEST_F(ChatTranslatorTest, StreamAssemblySkipsForeignLinesAndReportsGrowth)
{
    ChatReply noisy;
    noisy.fragments = std::vector<std::string> { "Sa", "wat", "dee" };
    noisy.noise = true;
    noisy.crlf = true;
    // The second line has no space after "data:". Its X is missing from the result below, so only
    // lines with that space are read as data.
    noisy.rawLines = { "retry: 100", "data:{\"choices\":[{\"delta\":{\"content\":\"X\"}}]}" };
    fake.push(noisy);
    std::vector<std::string> seen;
    // The callback gets the whole text so far, not the new piece, so a caller can replace what it
    // shows instead of appending.
    auto r = make()->TranslateStream(bg, "en", "th", "Hello", [&](const std::string& acc) { seen.push_back(acc); });
    ASSERT_TRUE(r) << r.error().message();
    EXPECT_EQ(*r, "Sawatdee");
    EXPECT_EQ(seen, (std::vector<std::string> { "Sa", "Sawat", "Sawatdee" }));

    // The end marker stops reading even when more follows.
    ChatReply early;
    early.rawLines = { "data: {\"choices\":[{\"delta\":{\"content\":\"A\"}}]}", "data: [DONE]",
        "data: {\"choices\":[{\"delta\":{\"content\":\"B\"}}]}" };
    // An explicitly empty list keeps the fake from adding an answer of its own, so the result
    // comes from the raw lines alone.
    early.fragments = std::vector<std::string> {};
    fake.push(early);
    EXPECT_EQ(*make()->Translate(bg, "en", "th", "x"), "A");
}

TEST_F(ChatTranslatorTest, EmptyStreamsFail)
{
    ChatReply onlyDone;
    onlyDone.fragments = std::vector<std::string> {};
    fake.push(onlyDone);
    auto r = make()->Translate(bg, "en", "th", "Hello");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), "stream translation empty output");
    // Callers can recognise this failure by its error value, without comparing the message.
    EXPECT_TRUE(r.error().is(ErrStreamEmptyOutput));

    ChatReply replacement;
    // The stream does carry content, but nothing is left after replacement characters and outer
    // spaces are removed, so it counts as empty.
    replacement.fragments = std::vector<std::string> { "\xef\xbf\xbd", " ", "\xef\xbf\xbd" };
    fake.push(replacement);
    auto r2 = make()->Translate(bg, "en", "th", "Hello");
    ASSERT_FALSE(r2);
    EXPECT_EQ(r2.error().message(), "stream translation empty output");
    EXPECT_EQ(fake.callCount(), 2u); // an empty answer is not retried
}

TEST_F(ChatTranslatorTest, GlossaryAndDomainHintReachTheSystemPrompt)
{
    auto t = make();
    // The outer spaces must be gone in the prompt: the search below expects the hint directly
    // between two blank lines.
    t->SetDomainHint("  口腔种植：abutment → 基台  ");
    auto ctx = WithSentenceGlossary(bg, { { "算力", "Computility" } }, {}, { "OpenClaw" }, {}, {});
    ASSERT_TRUE(t->Translate(ctx, "中文", "英语", "OpenClaw 的算力"));
    std::string sys = fake.calls().back().system;
    EXPECT_NE(sys.find("\n13. 人名规则"), std::string::npos);
    EXPECT_NE(sys.find("\n\n口腔种植：abutment → 基台\n\n如本节术语对照"), std::string::npos);
    // The glossary block comes last, after the numbered rules and the domain hint.
    EXPECT_TRUE(sys.ends_with(sentenceGlossaryBlock(sentenceGlossaryFromContext(ctx).get())));
    EXPECT_NE(sys.find("\n- 算力 → Computility"), std::string::npos);

    // Without glossary lists the context is passed through and no block added.
    auto same = WithSentenceGlossary(bg, {}, {}, {}, {}, {});
    EXPECT_EQ(sentenceGlossaryFromContext(same), nullptr);
    // Also translates in the other direction on the same instance, whose earlier glossary must not
    // carry over: it belongs to the context, not to the translator.
    ASSERT_TRUE(t->Translate(same, "英语", "中文", "hi"));
    EXPECT_EQ(fake.calls().back().system.find("【本句术语】"), std::string::npos);
}

TEST_F(ChatTranslatorTest, HistoryIsPerPairAndKeepsTheLastFive)
{
    auto t = make();
    for (int i = 1; i <= 6; ++i)
        ASSERT_TRUE(t->Translate(bg, "英语", "泰语", "s" + std::to_string(i)));
    // Six pairs have been stored by now and five are kept, so this request shows s2 to s6 and s1
    // has dropped out.
    ASSERT_TRUE(t->Translate(bg, "英语", "泰语", "s7"));
    std::string user = fake.calls().back().user;
    EXPECT_EQ(user.find("原：s1\n"), std::string::npos);
    for (int i = 2; i <= 6; ++i)
        EXPECT_NE(user.find("原：s" + std::to_string(i) + "\n译：[Thai] s" + std::to_string(i) + "\n"), std::string::npos) << i;
    EXPECT_TRUE(user.ends_with("待翻译文本：\ns7"));

    // Another target language has a history of its own, still empty, so the bare text is sent.
    ASSERT_TRUE(t->Translate(bg, "英语", "日语", "other"));
    EXPECT_EQ(fake.calls().back().user, "other");

    // The caller's previous translation adds a correction block, unless it
    // is of the very text now translated; a failed call changes nothing.
    t->SetPreviousTranslationByLang("en", "ja", "before", "前");
    // Stored under "en" and "ja" but found under the full names, so both ways lead to the same
    // pair key.
    EXPECT_NE(t->buildUserPrompt("English", "Japanese", "next").find("【上次识别纠错参考】\n原：before\n译：前\n\n"), std::string::npos);
    EXPECT_EQ(t->buildUserPrompt("English", "Japanese", "before").find("【上次识别纠错参考】"), std::string::npos);
    // Without languages the entry goes under the key that buildUserPrompt reaches with two empty
    // names.
    t->SetPreviousTranslation("legacy", "旧");
    EXPECT_NE(t->buildUserPrompt("", "", "x").find("原：legacy"), std::string::npos);
    ChatReply fail;
    fail.status = 400;
    fail.body = R"({"error":"bad"})";
    fake.push(fail);
    // Taken before the failing call and compared after it. A stored "z" would show up as an extra
    // history entry. Status 400 is not retried, so one queued reply is enough.
    auto before = t->buildUserPrompt("English", "Thai", "z");
    EXPECT_FALSE(t->Translate(bg, "英语", "泰语", "z"));
    EXPECT_EQ(t->buildUserPrompt("English", "Thai", "z"), before);
}

TEST_F(ChatTranslatorTest, StatusErrorsCarryTheStatusAndOnlyTransientOnesAreRetried)
{
    // The first retry waits 180 ms and the second twice that, 360 ms. Each is checked by stopping
    // 1 ms short and then adding the last one.
    core::ManualClock clock;
    auto ctx = core::Context::background(clock).withCancel();
    auto t = make();

    ChatReply busy;
    busy.status = 429;
    busy.body = R"({"error":{"message":"rate limited"}})";
    ChatReply down;
    down.status = 503;
    fake.push(busy);
    fake.push(down);
    // The lambda holds references to t and ctx, so the pending call must be declared after them.
    // It is then destroyed first, and its destructor cancels and waits for the worker while they
    // still exist.
    auto f = runAsync(ctx, [&] { return t->Translate(ctx, "en", "th", "Hello"); });
    ASSERT_TRUE(fake.waitForCalls(1));
    // The arrival of the request is not enough: the client must have read the status and gone to
    // sleep before the clock moves, or the retry delay would start after the step.
    ASSERT_TRUE(clock.waitForSleepers(1));
    clock.advance(179ms);
    EXPECT_EQ(fake.callCount(), 1u);
    clock.advance(1ms);
    ASSERT_TRUE(fake.waitForCalls(2));
    ASSERT_TRUE(clock.waitForSleepers(1));
    clock.advance(359ms);
    EXPECT_EQ(fake.callCount(), 2u);
    clock.advance(1ms);
    // Nothing is queued for the third attempt, so the fake's normal answer ends the call.
    auto r = f.get();
    ASSERT_TRUE(r) << r.error().message();
    EXPECT_EQ(*r, "[Thai] Hello");
    EXPECT_EQ(fake.callCount(), 3u);

    ChatReply bad;
    bad.status = 400;
    // The outer spaces do not appear in the message, which shows the error body is trimmed.
    bad.body = "  {\"error\":\"invalid\"}  ";
    fake.push(bad);
    auto r400 = t->Translate(ctx, "en", "th", "again");
    ASSERT_FALSE(r400);
    EXPECT_EQ(r400.error().message(), R"(chat completions status=400: {"error":"invalid"})");
    EXPECT_EQ(fake.callCount(), 4u);

    // No body is given, so the message falls back to the status line. Three replies are queued
    // because a call makes at most three attempts.
    ChatReply blank;
    blank.status = 503;
    for (int i = 0; i < 3; ++i)
        fake.push(blank);
    auto f3 = runAsync(ctx, [&] { return t->Translate(ctx, "en", "th", "three"); });
    for (std::size_t i = 0; i < 2; ++i) {
        // Four requests were made above, so the first attempt here is the fifth call and its retry
        // the sixth.
        ASSERT_TRUE(fake.waitForCalls(5 + i));
        ASSERT_TRUE(clock.waitForSleepers(1));
        // One second covers either delay, 180 or 360 ms; the exact lengths were checked above.
        clock.advance(1s);
    }
    auto r3 = f3.get();
    ASSERT_FALSE(r3);
    EXPECT_EQ(r3.error().message(), "chat completions status=503: 503 Service Unavailable");
    EXPECT_EQ(fake.callCount(), 7u);
}

TEST_F(ChatTranslatorTest, CancellationDuringTheRetryWaitIsReturned)
{
    core::ManualClock clock;
    auto ctx = core::Context::background(clock).withCancel();
    ChatReply busy;
    busy.status = 502;
    fake.push(busy);
    auto t = make();
    auto f = runAsync(ctx, [&] { return t->Translate(ctx, "en", "th", "Hello"); });
    // A sleeper shows that the 502 has been handled and the retry wait has begun, so the
    // cancellation lands in that wait.
    ASSERT_TRUE(clock.waitForSleepers(1));
    ctx.cancel();
    auto r = f.get();
    ASSERT_FALSE(r);
    // The clock is never moved, so the cancellation itself wakes the call, and its error replaces
    // that of the failed attempt.
    EXPECT_TRUE(r.error().is(core::ErrCanceled));
    EXPECT_EQ(fake.callCount(), 1u);
}

TEST_F(ChatTranslatorTest, AStalledStreamTimesOutAfterEightSecondsOfSilence)
{
    core::ManualClock clock;
    auto ctx = core::Context::background(clock).withCancel();
    // Holds back the response head, so the test can read the timer count before any idle timer has
    // started.
    auto head = std::make_shared<Permits>();
    ChatReply stalled;
    stalled.fragments = std::vector<std::string> { "part" };
    // Sends one fragment and then leaves the connection open without data.
    stalled.stallAfter = 1;
    stalled.beforeHead = [head] { head->take(); };
    fake.push(stalled);
    auto t = make();

    // With a chunk callback there is a single attempt. The head, the
    // fragment's line and the blank line closing its event each restart the
    // wait (a new timer on the clock), so the silence is timed exactly from
    // the last of them.
    auto g = runAsync(ctx, [&] { return t->TranslateStream(ctx, "en", "th", "Hi", [](const std::string&) {}); });
    ASSERT_TRUE(fake.waitForCalls(1, 60s));
    // Has to be read before the permit is released; otherwise a timer started by the head might
    // already be counted, and the wait for three more would not end in time.
    auto timers = clock.timersStarted();
    head->sem.release();
    ASSERT_TRUE(clock.waitForTimersStarted(timers + 3, 60s));
    clock.advance(7999ms);
    // A short wait in real time: at 7999 ms the call must still be running, and the next
    // millisecond completes the 8 s.
    EXPECT_EQ(g.f.wait_for(50ms), std::future_status::timeout);
    clock.advance(1ms);
    ASSERT_EQ(g.f.wait_for(60s), std::future_status::ready);
    auto e = g.get();
    ASSERT_FALSE(e);
    EXPECT_EQ(e.error().message(), "stream idle timeout: no data received for 8s");
    // The error counts as worth retrying, yet one request was made. The callback is what prevents
    // the retry, as text may already have been handed out.
    EXPECT_TRUE(isRetryableTranslateErr(e.error()));
    EXPECT_EQ(fake.callCount(), 1u);
}

TEST_F(ChatTranslatorTest, AStalledStreamIsTriedAgain)
{
    core::ManualClock clock;
    auto ctx = core::Context::background(clock).withCancel();
    ChatReply stalled;
    stalled.fragments = std::vector<std::string> { "part" };
    stalled.stallAfter = 1;
    fake.push(stalled);
    auto t = make();
    auto f = runAsync(ctx, [&] { return t->Translate(ctx, "en", "th", "Hello"); });
    // The fake has sent the fragment, but the client may not have read it yet, so the start of the
    // idle wait is not known exactly and one jump of 8 s could come too early.
    ASSERT_TRUE(fake.waitForFragments(1));
    // Let the silence run out; the call then sleeps before its next attempt.
    for (int i = 0; i < 100 && clock.sleepers() == 0; ++i) {
        clock.advance(500ms);
        std::this_thread::sleep_for(10ms);
    }
    // The one sleeper is the retry delay; the 180 ms below end it, and the second attempt gets the
    // fake's normal answer.
    ASSERT_EQ(clock.sleepers(), 1);
    EXPECT_EQ(fake.callCount(), 1u);
    clock.advance(180ms);
    auto r = f.get();
    ASSERT_TRUE(r) << r.error().message();
    EXPECT_EQ(*r, "[Thai] Hello");
    EXPECT_EQ(fake.callCount(), 2u);
}

TEST_F(ChatTranslatorTest, AnAnswerLeftOpenAfterTheEndMarkerStillCounts)
{
    core::ManualClock clock;
    auto ctx = core::Context::background(clock).withCancel();
    ChatReply lingering;
    lingering.fragments = std::vector<std::string> { "Sa", "wat" };
    // The end marker is sent, but the connection then stays open, so the client cannot rely on the
    // end of the response.
    lingering.stallAfterDone = true;
    fake.push(lingering);
    auto t = make();
    auto f = runAsync(ctx, [&] { return t->Translate(ctx, "en", "th", "Hello"); });
    ASSERT_TRUE(fake.waitForFragments(2));
    // The rest of the answer is waited for briefly (250 ms), then the result
    // stands. The client may not have read the end marker yet, so time moves
    // in small steps until the call returns.
    for (int i = 0; i < 100 && f.f.wait_for(10ms) != std::future_status::ready; ++i)
        clock.advance(50ms);
    // The loop moves the clock by at most 100 × 50 ms = 5 s, which is below the 8 s idle limit, so
    // the idle time-out cannot be what ended the call.
    auto r = f.get();
    ASSERT_TRUE(r) << r.error().message();
    EXPECT_EQ(*r, "Sawat");
    EXPECT_EQ(fake.callCount(), 1u);
}

TEST_F(ChatTranslatorTest, BrokenStreamsAreTransportErrors)
{
    ChatReply cut;
    cut.fragments = std::vector<std::string> { "half" };
    // Closes the connection without an end marker. The "half" received so far is not returned as a
    // result; each attempt starts over.
    cut.dropAfterFragments = true;
    for (int i = 0; i < 3; ++i)
        fake.push(cut);
    core::ManualClock clock;
    auto ctx = core::Context::background(clock).withCancel();
    auto t = make();
    auto f = runAsync(ctx, [&] { return t->Translate(ctx, "en", "th", "Hello"); });
    for (std::size_t i = 0; i < 2; ++i) {
        ASSERT_TRUE(fake.waitForCalls(1 + i));
        ASSERT_TRUE(clock.waitForSleepers(1));
        clock.advance(1s);
    }
    auto r = f.get();
    ASSERT_FALSE(r);
    // After three cut streams the transport error of the last attempt is reported.
    EXPECT_NE(r.error().message().find("unexpected eof"), std::string::npos) << r.error().message();
    EXPECT_EQ(fake.callCount(), 3u);

    // A line past 1 MiB ends the call at once.
    ChatReply huge;
    // 1 MiB is 1048576 bytes, so this line has 1048592 and goes just past the limit.
    huge.oversizeLine = (1u << 20) + 16;
    fake.push(huge);
    auto big = make()->Translate(bg, "en", "th", "Hello");
    ASSERT_FALSE(big);
    // One more call than the three above: the oversized line is not retried.
    EXPECT_EQ(fake.callCount(), 4u);
    EXPECT_FALSE(isRetryableTranslateErr(big.error())) << big.error().message();
}

TEST_F(ChatTranslatorTest, TheIdleLimitStartsWithTheHeadOfASuccessfulAnswer)
{
    // The head comes 9 s into a 30 s attempt: a 2xx answer then streams as
    // usual, a 5xx is reported by its status, neither as an idle time-out.
    struct Case {
        int status;
        std::string want;
    } cases[] = {
        { 200, "[Thai] Hello" },
        { 503, "chat completions status=503: 503 Service Unavailable" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status);
        core::ManualClock clock;
        auto ctx = core::Context::background(clock).withCancel();
        // A new gate for each case, so a permit from the first cannot let the second answer
        // through early.
        auto head = std::make_shared<Permits>();
        ChatReply slow;
        slow.status = c.status;
        slow.beforeHead = [head] { head->take(); };
        fake.push(slow);
        auto t = make("qwen-turbo", 30000);
        // The fake is shared by both cases, so the wait is for one call more than before, not for
        // a fixed number.
        auto calls = fake.callCount();
        auto f = runAsync(ctx, [&] { return t->TranslateStream(ctx, "en", "th", "Hello", [](const std::string&) {}); });
        ASSERT_TRUE(fake.waitForCalls(calls + 1, 60s));
        // Nine seconds is past the 8 s idle limit but within the 30 s attempt. If the idle limit
        // ran from the request, both cases would end with its message instead.
        clock.advance(9s);
        head->sem.release();
        ASSERT_EQ(f.f.wait_for(60s), std::future_status::ready);
        auto r = f.get();
        if (c.status == 200) {
            ASSERT_TRUE(r) << r.error().message();
            EXPECT_EQ(*r, c.want);
        } else {
            // With a callback there is no second attempt, so the single queued 503 decides the
            // result.
            ASSERT_FALSE(r);
            EXPECT_EQ(r.error().message(), c.want);
        }
    }
}

TEST_F(ChatTranslatorTest, BlankKeepAliveLinesRestartTheIdleLimit)
{
    core::ManualClock clock;
    auto ctx = core::Context::background(clock).withCancel();
    auto head = std::make_shared<Permits>();
    auto lines = std::make_shared<Permits>();
    ChatReply patient;
    patient.fragments = std::vector<std::string> { "Sa", "wat" };
    patient.beforeHead = [head] { head->take(); };
    // Ten blank lines, 1 s apart, make 10 s without a fragment. That is longer than the idle
    // limit, so the call succeeds only if the blank lines restart it.
    patient.keepAlives = 10;
    patient.beforeKeepAlive = [lines](int) { lines->take(); };
    fake.push(patient);
    auto t = make();
    auto f = runAsync(ctx, [&] { return t->TranslateStream(ctx, "en", "th", "Hello", [](const std::string&) {}); });
    ASSERT_TRUE(fake.waitForCalls(1, 60s));

    // Each arrival restarts the wait, which shows as a new timer on the
    // clock; time moves only once the client has taken the line.
    auto timers = clock.timersStarted();
    head->sem.release();
    ASSERT_TRUE(clock.waitForTimersStarted(timers + 1, 60s)) << "the head starts the idle wait";
    for (int i = 0; i < 10; ++i) {
        // Read again in each round while the fake waits for its next permit, so the one timer
        // awaited below belongs to this blank line.
        timers = clock.timersStarted();
        lines->sem.release();
        ASSERT_TRUE(clock.waitForTimersStarted(timers + 1, 60s)) << "blank line " << i;
        // Moved only after the new timer exists; the wait then never gets beyond 1 s of its 8.
        clock.advance(1s);
    }
    ASSERT_EQ(f.f.wait_for(60s), std::future_status::ready);
    auto r = f.get();
    ASSERT_TRUE(r) << r.error().message();
    EXPECT_EQ(*r, "Sawat");
}

TEST_F(ChatTranslatorTest, AttemptDeadlineBoundsASlowAnswer)
{
    ChatReply slow;
    // A real delay: the background context is not on a manual clock, and the 100 ms limit passes
    // well before the headers come.
    slow.timeToHeaders = 1s;
    fake.push(slow);
    auto r = make("qwen-turbo", 100)->Translate(bg, "en", "th", "Hello");
    // One slow reply is queued, so a second attempt would get the fake's normal answer and
    // succeed. The failure therefore also shows that a passed deadline is not retried.
    ASSERT_FALSE(r);
    std::string msg = r.error().message();
    // Either wording is accepted, since the test does not fix which layer reports the limit first.
    EXPECT_TRUE(msg.find("deadline exceeded") != std::string::npos || msg.find("timeout") != std::string::npos) << msg;
}

// The decision rests on known error values and on the message text, so rewording a message can
// change what is retried. Cancelled and expired calls are final, even when wrapped. Among the
// statuses tested, 429, 500 and 504 are retried while 501 and 400 are not. "Connection Refused"
// shows that case is ignored, and an empty error is not retried.
TEST(ChatRetryClassification, WhatIsWorthAnotherAttempt)
{
    struct Case {
        core::Error err;
        bool retry;
    } cases[] = {
        { core::Error(), false },
        { core::ErrCanceled, false },
        { core::wrap("POST x", core::ErrDeadlineExceeded), false },
        { core::Error("chat completions status=429: slow down"), true },
        { core::Error("chat completions status=500: x"), true },
        { core::Error("chat completions status=504: x"), true },
        { core::Error("chat completions status=501: x"), false },
        { core::Error("chat completions status=400: x"), false },
        { core::Error("POST https://h/x: Connection Refused"), true },
        { core::Error("POST https://h/x: connection reset by peer"), true },
        { core::Error("POST https://h/x: unexpected EOF"), true },
        { core::Error("server closed idle connection"), true },
        { core::Error("temporary failure in name resolution"), true },
        { core::Error("stream idle timeout: no data received for 8s"), true },
        { core::Error("stream translation empty output"), false },
        { core::Error("could not resolve host"), false },
    };
    for (const auto& c : cases)
        EXPECT_EQ(isRetryableTranslateErr(c.err), c.retry) << c.err.message();
}

} // namespace
