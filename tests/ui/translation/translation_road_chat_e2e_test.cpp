// The road against the chat-completions fake: every target of a request is a
// real streamed HTTPS request on loopback, on the road's worker pool. The
// road's clock is manual and never moves, so no attempt time-out, idle limit
// or retry pause can fire however slow a loaded machine is: each target is
// asked exactly once. What is checked is that every display gets every
// utterance, in speech order; the one limit on real time is a hang guard.
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/ui/LogCapture.h"
#include "tests/ui/translation/RoadFakes.h"
#include "internal/core/Strings.h"
#include "internal/net/HttpClient.h"
#include "internal/translate/ChatCompletionsTranslator.h"
#include "internal/translate/Languages.h"
#include "tests/fakes/ChatCompletionsFake.h"

using namespace roadtest;

TEST(TranslationRoadChat, TwentyOneTargetsReachTheirDisplaysInOrder)
{
    LogCapture logs;
    fakes::ChatCompletionsFake chat;
    fakes::ChatReply reply;
    reply.timeToHeaders = 20ms;
    reply.echoPieces = 4;
    chat.setDefaultReply(reply);
    auto client = std::make_shared<net::HttpClient>(net::HttpClientOptions { chat.caPem() });
    auto translator = std::make_shared<translate::ChatCompletionsTranslator>("sk-test", chat.endpoint(), "qwen-turbo", 30000, client);

    RoadHarness h(false, nullptr, false);
    h.build = [&](std::string_view) -> core::Result<std::shared_ptr<translate::Translator>> { return translator; };
    ASSERT_TRUE(h.road->provider.setTranslatorProvider("scripted"));

    const auto all = translate::supportedTargetLanguages();
    ASSERT_EQ(all.size(), 21u);
    h.displays.displays = all;
    h.displays.windows = std::set<std::string>(all.begin(), all.end());
    // Script mode shows the speaker's own language in a window of its own, so
    // all 21 languages are targets (Chinese passes the text through).
    h.road->languages.setScriptSourceWindowLanguage("中文");
    h.road->languages.replaceSelection(std::set<std::string>(all.begin(), all.end()));
    ASSERT_EQ(h.road->languages.targetsForSource("中文").size(), 21u);

    const std::vector<std::string> sentences { "会议 Alpha 开始。", "会议 Bravo 继续。", "会议 Charlie 结束。" };
    for (const auto& s : sentences)
        h.commit(s);
    constexpr auto hangGuard = std::chrono::minutes(1);
    ASSERT_TRUE(h.pumpUntil([&] { return h.displays.updates().size() == 21 * sentences.size(); }, hangGuard))
        << h.displays.updates().size() << " updates";
    ASSERT_TRUE(h.pumpUntil([&] { return h.road->dispatch.runningRequests() == 0 && h.queue.depth() == 0; }, hangGuard));

    EXPECT_EQ(chat.callCount(), 20 * sentences.size()) << "the speaker's own language needs no request\n"
                                                       << core::join(logs.lines(), "\n");
    for (const auto& lang : all) {
        auto updates = h.displays.updatesFor(lang);
        ASSERT_EQ(updates.size(), sentences.size()) << lang;
        for (std::size_t i = 0; i < updates.size(); ++i) {
            EXPECT_EQ(updates[i].id, i + 1) << lang << " shows the utterances in speech order";
            if (lang == "中文") {
                EXPECT_EQ(updates[i].text, sentences[i]);
            } else {
                EXPECT_TRUE(updates[i].text.starts_with("[")) << lang << ": " << updates[i].text;
                const std::string word = i == 0 ? "Alpha" : i == 1 ? "Bravo" : "Charlie";
                EXPECT_NE(updates[i].text.find(word), std::string::npos) << lang << ": " << updates[i].text;
            }
        }
    }
    EXPECT_EQ(h.displays.updatesFor("泰语")[0].text.rfind("[Thai]", 0), 0u) << h.displays.updatesFor("泰语")[0].text;
    auto stats = h.road->stats.snapshot();
    EXPECT_EQ(stats.requested, 3u);
    EXPECT_EQ(stats.targetSuccess, 63u);
    EXPECT_EQ(stats.targetFailed, 0u);
    const std::set<std::string> arrived(h.arrivals.arrived.begin(), h.arrivals.arrived.end());
    EXPECT_EQ(arrived.size(), 21u) << "every language's window heard of its text";
}
