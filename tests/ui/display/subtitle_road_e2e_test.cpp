// The real translation road against the chat-completions fake (TLS with the
// test CA), drawing into real subtitle windows: the speaker window shows the
// interim, then the committed text; both language windows show their
// translations. Only the requests run in real time, under a hang guard.
#include <gtest/gtest.h>

#include <filesystem>

#include "internal/net/HttpClient.h"
#include "internal/translate/ChatCompletionsTranslator.h"
#include "internal/ui/display/ArrivalWindowPolicy.h"
#include "internal/ui/display/DisplayAdapters.h"
#include "internal/ui/overlay/FontFolders.h"
#include "internal/ui/overlay/OverlayTextEngine.h"
#include "internal/ui/runtime/WindowOpQueue.h"
#include "internal/ui/translation/TranslationRoad.h"
#include "tests/fakes/ChatCompletionsFake.h"
#include "tests/ui/display/DisplayFakes.h"
#include "tests/ui/translation/RoadFakes.h"
#include "toolkit/Window.h"
#include "toolkit/testing/TestDriver.h"
#include "tests/ui/display/DisplayTestFont.h"
#include "tests/ui/FakeTranslators.h"

using namespace ui;
using namespace std::chrono_literals;
using toolkit::test::TestDriver;

namespace {


// Matches red, green and blue exactly and ignores alpha, so blended pixels at glyph edges are not
// counted. The checks below rely on this: text fading from white to black gives greys, and text
// fading from (255, 230, 140) to black has green at 230 or less, so neither colour can yield a
// pixel of the other.
int countColour(const toolkit::RgbaImage& img, toolkit::Color c)
{
    int n = 0;
    for (int y = 0; y < img.height; ++y)
        for (int x = 0; x < img.width; ++x)
            if (auto p = img.color(x, y); p.r == c.r && p.g == c.g && p.b == c.b)
                ++n;
    return n;
}

} // namespace

TEST(SubtitleRoadE2E, InterimThenFinalReachTheSpeakerAndBothLanguageWindows)
{
    TOOLKIT_REQUIRE_DISPLAY();
    if (!std::filesystem::exists(kFont))
        GTEST_SKIP() << "Noto fonts are not installed (run scripts/setup)";

    fakes::ChatCompletionsFake chat;
    fakes::ChatReply reply;
    reply.echoPieces = 3;
    chat.setDefaultReply(reply);
    auto client = std::make_shared<net::HttpClient>(net::HttpClientOptions { chat.caPem() });
    auto translator =
        std::make_shared<translate::ChatCompletionsTranslator>("sk-test", chat.endpoint(), "qwen-turbo", 30000, client);

    // Display time moves only when `runUntil` advances this clock. The cue store, the display road
    // and the translation road run on `steady` instead, because the requests take real time.
    core::ManualClock displayClock;
    core::SteadyClock steady;
    UITaskQueue queue;
    core::TaskRunner tasks { core::TaskRunner::Options {} };
    auto cues = NewProjCueStore(200, steady);
    translate::ProtectionLists protection;
    // Owned here and handed out as a raw pointer to the windows, the arrival policy and the road,
    // so it has to be declared before them and outlive them.
    std::unique_ptr<WindowOpPort> ops = windowOpPortFor(newWindowOpQueue());
    roadtest::RecordingVoice voice;
    roadtest::FakeSourceText source;
    roadtest::FakeScript script;
    roadtest::RecordingHistory history;
    roadtest::RecordingLabels labels;

    OverlayTextEngine overlay { TestDriver::instance().app().fonts(), defaultFontFolderRoots(), core::Clock::steady() };
    OverlayStreamTextEngine engine { overlay };
    ToolkitStreamFrames frames { TestDriver::instance().driver() };
    FakeGeometry geometry;
    FakeStyles styles;
    styles.base.fontPath = kFont;
    styles.base.textSize = 24;
    styles.base.visibleLines = 2;
    // An opaque black background and two distinct text colours let the pixel counts tell interim
    // text from committed text.
    styles.base.backgroundColor = { 0, 0, 0, 255 };
    styles.base.committedColor = { 255, 255, 255, 255 };
    styles.base.liveColor = { 255, 230, 140, 255 };

    // The speaker language and the targets come from the road's own state,
    // which exists only once the road does; the others read it through this.
    TranslationRoad* roadPtr = nullptr;
    // Holds the address of `roadPtr`, not its value, so the road can be created after the objects
    // that ask for the language. Until `roadPtr` is set, the answer is an empty string.
    struct RoadSpeaker final : SpeakerLanguage {
        TranslationRoad** road;
        std::string speakerLanguage() const override { return *road ? (*road)->languages.sourceLanguage() : ""; }
    } speaker;
    speaker.road = &roadPtr;
    HideRules hide(&speaker, nullptr);

    FakeLive facts;
    // These are references into `facts`, so assigning to them later changes what the display road
    // and the windows read through their `live` pointers.
    std::string& history_ = facts.history;
    std::string& live_ = facts.live;
    std::vector<std::string> targets;
    AudienceDisplayParts rd;
    rd.queue = &queue;
    rd.store = cues;
    rd.speaker = &speaker;
    rd.protection = &protection;
    rd.clock = &steady;
    rd.live = &facts;
    AudienceDisplayRoad displayRoad(std::move(rd));

    SubtitleWindowsParts wd;
    wd.app = &TestDriver::instance().app();
    wd.queue = &queue;
    wd.stream = SourceStreamParts { &displayClock, &frames, &engine, {} };
    wd.clock = &displayClock;
    wd.windowOps = ops.get();
    wd.road = &displayRoad;
    wd.hide = &hide;
    wd.speaker = &speaker;
    // Only the address is passed here. The vector is still empty and is filled once the road has
    // worked out its targets.
    facts.targetList = &targets;
    wd.live = &facts;
    wd.geometry = &geometry;
    wd.styles = &styles;
    SubtitleWindows windows(std::move(wd));
    // The windows need the display road at construction and the display road needs the windows as
    // its targets, so the second link is made afterwards.
    displayRoad.setTargets(&windows);
    TranslationDisplayAdapter displays(displayRoad, windows, hide, nullptr);

    TranslationRoadSeams seams;
    seams.ui = &queue;
    seams.tasks = &tasks;
    seams.cueStore = cues.get();
    seams.protection = &protection;
    seams.displays = &displays;
    seams.voice = &voice;
    seams.windowOps = ops.get();
    seams.sourceText = &source;
    ArrivalWindowPolicy arrivals(&displays, ops.get());
    seams.subtitleWindows = &arrivals;
    seams.script = &script;
    seams.history = &history;
    seams.labels = &labels;
    // The name "chat" must match the one given to `setTranslatorProvider` below; the translator
    // behind it is the real HTTP one.
    auto factory = uitest::fakeTranslators({ "chat" }, translator);
    auto road = std::make_unique<TranslationRoad>(steady, seams, translate::RuntimeConfig {}, factory);
    roadPtr = road.get();
    ASSERT_TRUE(road->provider.setTranslatorProvider("chat"));
    road->languages.setSourceLanguage("中文");
    road->languages.replaceSelection({ "英语", "泰语" });
    // Runs after the source language and the selection are set, since the targets are derived from
    // both.
    targets = road->languages.targetsForSource(road->languages.sourceLanguage());

    windows.createSpeakerWindow();
    auto speakerWin = windows.speakerToolkitWindow();
    // The loop below dereferences both language windows at once, so the toggle has to have created
    // them by the time `Do` returns.
    ASSERT_TRUE(ops->Do("proj_window_toggle", [&] { windows.showProjectionWindows("toggle"); }));
    for (const char* lang : { "英语", "泰语" })
        windows.languageWindow(lang)->resize({ 640, 110 });
    speakerWin->resize({ 640, 110 });

    // Each pass runs queued UI work, moves display time by 50 ms, draws a frame and only then
    // tests the condition, so the condition sees the result of that pass. Twenty passes make one
    // second of display time, however long they really take. Returns false after a real minute,
    // which the callers turn into a failed assertion.
    auto runUntil = [&](const std::function<bool()>& done) {
        const auto guard = std::chrono::steady_clock::now() + 1min;
        while (std::chrono::steady_clock::now() < guard) {
            queue.pumpUITasks();
            displayClock.advance(50ms);
            TestDriver::instance().runFrames(1);
            if (done())
                return true;
        }
        return false;
    };
    // Joins the pieces with nothing between them, so a sentence drawn as several texts still
    // compares equal to the whole.
    auto shown = [&](toolkit::Window& w) {
        std::string all;
        for (const auto& t : TestDriver::instance().shownTexts(w))
            all += t;
        return all;
    };

    // The interim: live colour in the speaker window.
    live_ = "大家好";
    displayRoad.setSourceEntryText(live_, false);
    ASSERT_TRUE(runUntil([&] { return shown(*speakerWin) == "大家好"; })) << shown(*speakerWin);
    const toolkit::Color liveColour { 255, 230, 140, 255 }, committedColour { 255, 255, 255, 255 };
    auto img = TestDriver::instance().capture(*speakerWin);
    EXPECT_GT(countColour(img, liveColour), 20);
    EXPECT_EQ(countColour(img, committedColour), 0);

    // The final: committed, then translated into both languages.
    const std::string sentence = "大家好，会议 Alpha 开始。";
    // The live text, history and committed source are updated before the road is told, so whatever
    // reads them during the calls below finds the final state.
    live_.clear();
    history_ = sentence;
    source.committed = sentence;
    displayRoad.setSourceEntryText(sentence, true);
    std::uint64_t id = cues->OnSourceCommit(sentence, true);
    // The length is in code points, not bytes: this sentence has 16 code points but takes 34 bytes
    // in UTF-8. The id from the store ties the dispatch to the cue just committed.
    road->dispatch.onCommit(id, static_cast<int>(core::utf8::runeCount(sentence)), true, true);

    ASSERT_TRUE(runUntil([&] { return shown(*speakerWin) == sentence; })) << shown(*speakerWin);
    img = TestDriver::instance().capture(*speakerWin);
    EXPECT_GT(countColour(img, committedColour), 20);
    EXPECT_EQ(countColour(img, liveColour), 0);

    auto english = windows.languageWindow("英语");
    auto thai = windows.languageWindow("泰语");
    ASSERT_TRUE(runUntil([&] {
        return shown(*english).find("Alpha") != std::string::npos && shown(*thai).find("Alpha") != std::string::npos;
    })) << shown(*english) << " / " << shown(*thai);
    // `rfind` with position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(shown(*english).rfind("[English]", 0), 0u) << shown(*english);
    EXPECT_EQ(shown(*thai).rfind("[Thai]", 0), 0u) << shown(*thai);
    EXPECT_TRUE(english->visible());
    EXPECT_TRUE(thai->visible());
    // One committed sentence times two target languages gives two requests; the interim text
    // caused none.
    EXPECT_EQ(chat.callCount(), 2u);

    // The awaited word can be on screen before its request has finished, so the requests are
    // drained before the road is destroyed.
    ASSERT_TRUE(runUntil([&] { return road->dispatch.runningRequests() == 0; }));
    road.reset();
    for (auto w : { speakerWin, english, thai })
        w->close();
    // Lets the toolkit run once more after the closes, while `windows` and the objects it points
    // to still exist.
    TestDriver::instance().runFrames(1);
}
