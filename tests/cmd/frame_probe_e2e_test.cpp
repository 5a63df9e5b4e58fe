// How soon the audience sees a finished sentence, measured from outside on
// the real program against the fake services with every target language (20
// subtitle windows and the speaker's): from each translation's arrival on the
// UI thread (its diagnostics line) to its window's next buffer swap (the
// control channel's "recent_swaps_ms"); from the result to the typewriter's
// first character of it and from there to the swap; and from the child's
// start to the console's first frame. The speech has many sentences, so the "last of 20
// windows" figure is a percentile over sentences. The figures are reported
// (test properties and output), never asserted; the case checks that they
// exist and are ordered.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "internal/translate/Languages.h"
#include "tests/cmd/ProgramFixture.h"
#include "tests/fakes/FakeServices.h"

namespace fs = std::filesystem;
using cmdtest::Json;
using cmdtest::joined;
using cmdtest::quotedIn;

namespace {

double steadyNowMs()
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

double wallNowMs()
{
    return std::chrono::duration<double, std::milli>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// The local wall time a diagnostics line starts with ("2026/12/15 21:37:28.349143 "),
// in milliseconds since the epoch.
std::optional<double> lineWallMs(const std::string& line)
{
    std::tm tm {};
    int micros = 0;
    if (std::sscanf(line.c_str(), "%d/%d/%d %d:%d:%d.%d", &tm.tm_year, &tm.tm_mon, &tm.tm_mday, &tm.tm_hour, &tm.tm_min,
            &tm.tm_sec, &micros)
        != 7)
        return std::nullopt;
    tm.tm_year -= 1900;
    tm.tm_mon -= 1;
    tm.tm_isdst = -1;
    const std::time_t secs = std::mktime(&tm);
    if (secs == -1)
        return std::nullopt;
    return double(secs) * 1000 + micros / 1000.0;
}

std::string field(const std::string& line, const std::string& key)
{
    const std::string open = " " + key + "=";
    auto at = line.find(open);
    if (at == std::string::npos)
        return {};
    at += open.size();
    return line.substr(at, line.find(' ', at) - at);
}

double percentile(std::vector<double> v, double p)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    const auto i = std::min(v.size() - 1, std::size_t(p * double(v.size() - 1) + 0.5));
    return v[i];
}

// A speech of many sentences, so the figures are percentiles over sentences
// rather than one sentence's luck: each is heard for 4.4 s (an interim half
// way, the final at its end), then 0.6 s of pause: a speaker's pace, which the
// typewriter keeps up with. A faster speech leaves every window typing older
// sentences when a new one arrives, and its first character waits for them.
// The audio after the recording is silence; the fake sends by audio position.
// The figures mean something in the optimised build only; the sanitised
// build's run checks that the probe works, and a few sentences do that.
#ifdef NDEBUG
constexpr std::size_t kSentences = 16;
#else
constexpr std::size_t kSentences = 3;
#endif

struct ProbeSentence {
    std::string zh, en;
};

const std::vector<ProbeSentence>& probeSentences()
{
    static const std::vector<ProbeSentence> sentences = [] {
        const std::pair<const char*, const char*> subjects[] = { { "实时翻译", "real-time translation" },
            { "会议安排", "the meeting schedule" }, { "字幕显示", "how the subtitles are shown" },
            { "语音识别", "speech recognition" }, { "术语表", "the glossary" }, { "投屏窗口", "the projection windows" },
            { "网络延迟", "network latency" } };
        std::vector<ProbeSentence> out;
        for (std::size_t i = 0; i < kSentences; ++i) {
            const auto& [zh, en] = subjects[i % std::size(subjects)];
            const std::string n = std::to_string(i + 1);
            out.push_back({ "第" + n + "句，我们接着讨论" + zh + "的细节和下一步计划。",
                "Sentence " + n + ": we go on with the details of " + en + " and what to do next." });
        }
        return out;
    }();
    return sentences;
}

// How long the speech lasts: each sentence is heard for 4.4 s, then 0.6 s
// of pause, after half a second of silence.
constexpr double kSentenceSeconds = 4.4, kPauseSeconds = 0.6, kLeadSeconds = 0.5;

fakes::RealtimeScenario probeSpeech()
{
    fakes::RealtimeScenario sc;
    sc.record = false;
    auto at = [](double seconds) { return static_cast<std::size_t>(seconds * 16000) * 2; };
    double start = kLeadSeconds;
    for (const auto& s : probeSentences()) {
        const double end = start + kSentenceSeconds;
        sc.steps.push_back({ at(start + 0.75), fakes::realtimeInterim(s.zh.substr(0, s.zh.find("，")), "") });
        sc.steps.push_back({ at(end), fakes::realtimeFinal(s.zh) });
        start = end + kPauseSeconds;
    }
    return sc;
}

// Translations as long as real ones: the English sentence for every target
// that does not write Chinese characters (the echo would keep only the
// digits and punctuation there), the source text for those that do.
std::string probeTranslation(const fakes::ChatCall& call)
{
    std::string out = fakes::scriptedTranslation(call);
    if (out.starts_with("[Chinese") || out.starts_with("[Japanese"))
        return out;
    for (const auto& s : probeSentences())
        for (auto at = out.find(s.zh); at != std::string::npos; at = out.find(s.zh, at + s.en.size()))
            out.replace(at, s.zh.size(), s.en);
    return out;
}

class FrameProbeE2E : public cmdtest::ProgramFixture {
protected:
    void SetUp() override
    {
        ProgramFixture::SetUp();
        if (!IsSkipped()) {
            useFakeServices({ .realtime = { probeSpeech() } });
            fakes::ChatReply reply;
            reply.content = probeTranslation;
            services().chat().setDefaultReply(std::move(reply));
        }
    }
};

TEST_F(FrameProbeE2E, FinishedSentencesReachEveryWindowsSwapAndTheFiguresAreReported)
{
    // Every target language but the speaker's.
    std::vector<std::string> targets;
    for (const auto& label : translate::supportedTargetLanguages())
        if (label != "中文")
            targets.emplace_back(label);
    ASSERT_EQ(targets.size(), 20u);
    const fs::path prefs = home.path / ".config/com.simultalk/preferences.json";
    fs::create_directories(prefs.parent_path());
    // The probe's speech is longer than the recording, whose end is followed
    // by silence: the loudness check would drop the sentences heard over
    // it, and this probe is about painting.
    std::ofstream(prefs) << Json { { "ui.target_langs", joined(targets) }, { "ui.bystander_filter", "off" } }.dump();

    const double started = steadyNowMs();
    auto child = start({ .diagnostics = true, .dashScopeKey = true });
    ASSERT_TRUE(child);
    auto console = waitFirstFrame(*child);
    ASSERT_TRUE(console);
    const double startup = (*console)["first_swap_ms"].get<double>() - started;
    EXPECT_GT(startup, 0);

    waitSignedIn(*child);
    ASSERT_TRUE(tap(*child, "字幕投屏：隐藏"));
    // Every window is on the screen before the first sentence: the figures
    // are about painting, not about opening 20 windows.
    auto allShown = child->requestUntil({ { "cmd", "windows" } }, [&](const Json& j) {
        for (const auto& lang : targets) {
            auto w = cmdtest::windowIn(j, "投屏翻译 - " + lang);
            if (!w || !w->value("visible", false) || !w->contains("first_swap_ms"))
                return false;
        }
        return true;
    }, std::chrono::seconds(180));
    ASSERT_TRUE(allShown) << everyWindowsTexts(*child);
    ASSERT_TRUE(child->requestUntil({ { "cmd", "tap" }, { "window", cmdtest::consoleTitle }, { "caption", "开始翻译" } },
        [](const Json& j) { return j.value("ok", false); }));

    // Swaps are gathered while the run goes on: a window keeps only its
    // latest ones.
    std::map<std::string, std::set<double>> swaps;
    double since = 0;
    auto gather = [&] {
        auto r = child->request({ { "cmd", "recent_swaps_ms" }, { "since_ms", since } });
        if (!r || !r->value("ok", false))
            return false;
        for (const auto& w : (*r)["windows"])
            for (const auto& t : w["swaps_ms"])
                swaps[w["title"].get<std::string>()].insert(t.get<double>());
        since = (*r)["now_ms"].get<double>();
        return true;
    };
    // A hang guard only: the speech is played in real time, so the guard is
    // its length and a minute.
    const double speechSeconds = kLeadSeconds + double(kSentences) * (kSentenceSeconds + kPauseSeconds);
    const auto guard = std::chrono::steady_clock::now()
        + std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(speechSeconds + 60));
    bool done = false;
    while (!done && std::chrono::steady_clock::now() < guard) {
        ASSERT_TRUE(gather());
        // Recognition may join sentences into one commit: the run is over
        // once the last sentence's translations are in and every commit's
        // request is done.
        const std::size_t commits = linesWith("asr_commit");
        const std::string last = "Sentence " + std::to_string(kSentences) + ":";
        bool lastIn = false;
        for (const auto& line : diagLines())
            lastIn = lastIn || (line.find(" translation_target_result ") != std::string::npos && line.find(last) != std::string::npos);
        done = lastIn && linesWith("translation_result_done") >= commits;
    }
    ASSERT_TRUE(done) << joined(diagLines()) << child->log();

    auto listed = child->request({ { "cmd", "windows" } });
    ASSERT_TRUE(listed);
    std::map<std::string, std::string> windowOf; // language -> title
    for (const auto& w : (*listed)["windows"]) {
        const std::string title = w["title"].get<std::string>();
        for (const auto& lang : targets)
            if (title == "投屏翻译 - " + lang)
                windowOf.emplace(lang, title);
    }
    EXPECT_EQ(windowOf.size(), targets.size()) << "every target has its window";

    // Both clocks read now, so the log's wall times land on the swaps' clock.
    const double wallToSteady = steadyNowMs() - wallNowMs();
    struct Arrival {
        double at;
        std::string lang;
    };
    std::map<long, std::vector<Arrival>> byGeneration; // in the order of the sentences
    for (const auto& line : diagLines()) {
        if (line.find(" translation_target_result ") == std::string::npos)
            continue;
        auto wall = lineWallMs(line);
        ASSERT_TRUE(wall) << line;
        const std::string lang = quotedIn(line, "lang");
        if (windowOf.contains(lang) && !swaps[windowOf.at(lang)].empty()
            && *swaps[windowOf.at(lang)].begin() < *wall + wallToSteady)
            byGeneration[std::stol("0" + field(line, "gen"))].push_back({ *wall + wallToSteady, lang });
    }
    ASSERT_FALSE(byGeneration.empty()) << joined(diagLines());

    // A window's first swap at or after the result reached the UI thread
    // (the line is written once the result is handed to the display).
    auto firstSwapAfter = [&](const std::string& lang, double at) -> std::optional<double> {
        const auto& s = swaps[windowOf.at(lang)];
        auto it = s.lower_bound(at);
        return it == s.end() ? std::nullopt : std::optional<double>(*it);
    };
    // The window's swap after the one at `at`: a window that types paints
    // every frame, so the two are a frame apart.
    auto nextSwap = [&](const std::string& lang, double at) -> std::optional<double> {
        const auto& s = swaps[windowOf.at(lang)];
        auto it = s.upper_bound(at);
        return it == s.end() ? std::nullopt : std::optional<double>(*it);
    };
    // The typewriter shows a new text a character at a time, from where the
    // text before it ends: its first character reaches the screen some
    // frames after the result (its display notes the moment).
    std::map<std::string, std::set<double>> firstCharacters; // display name -> times
    auto readFirstCharacters = [&] {
        firstCharacters.clear();
        for (const auto& line : diagLines())
            if (line.find(" reveal_first_new ") != std::string::npos)
                if (auto wall = lineWallMs(line))
                    firstCharacters[field(line, "name")].insert(*wall + wallToSteady);
    };
    // A character that starts a line below the display's clip shows once
    // the scroll brings that line in: the commit runs in the next frame.
    // Read once every window has painted, so the last sentence's are in.
    std::map<std::string, std::set<double>> scrollCommits; // display name -> times
    auto scrolledIn = [&](const std::string& lang, double from, double to) {
        const auto& s = scrollCommits["trans:" + lang];
        auto it = s.upper_bound(from);
        return it != s.end() && *it <= to;
    };
    auto firstCharacterAfter = [&](const std::string& lang, double at) -> std::optional<double> {
        const auto& s = firstCharacters["trans:" + lang];
        auto it = s.lower_bound(at);
        return it == s.end() ? std::nullopt : std::optional<double>(*it);
    };
    auto allPainted = [&] {
        readFirstCharacters();
        for (const auto& [gen, arrivals] : byGeneration)
            for (const auto& a : arrivals) {
                auto shown = firstCharacterAfter(a.lang, a.at);
                if (!firstSwapAfter(a.lang, a.at) || !shown || !firstSwapAfter(a.lang, *shown))
                    return false;
            }
        return true;
    };
    // The last results' windows paint within a few frames of a busy loop.
    const auto settle = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!allPainted() && std::chrono::steady_clock::now() < settle)
        ASSERT_TRUE(gather());

    for (const auto& line : diagLines())
        if (line.find(" scroll_commit ") != std::string::npos)
            if (auto wall = lineWallMs(line))
                scrollCommits[field(line, "name")].insert(*wall + wallToSteady);

    std::vector<double> perWindow, lastOfAll, typed, paint, paintLastOfAll, onScreenLastOfAll, frameOfSlowest;
    std::vector<bool> scrolledInOfSlowest;
    std::size_t complete = 0, withAllTargets = 0;
    for (const auto& [gen, arrivals] : byGeneration) {
        double lastArrival = 0, lastSwap = 0, lastOnScreen = 0, slowestPaint = 0, slowestFrame = 0;
        bool slowestScrolledIn = false;
        std::size_t painted = 0;
        for (const auto& a : arrivals) {
            auto swap = firstSwapAfter(a.lang, a.at);
            auto shown = firstCharacterAfter(a.lang, a.at);
            auto shownSwap = shown ? firstSwapAfter(a.lang, *shown) : std::nullopt;
            if (!swap || !shownSwap)
                continue;
            EXPECT_GE(*swap, a.at) << gen << " " << a.lang;
            perWindow.push_back(*swap - a.at);
            typed.push_back(*shown - a.at);
            paint.push_back(*shownSwap - *shown);
            lastArrival = std::max(lastArrival, a.at);
            lastSwap = std::max(lastSwap, *swap);
            lastOnScreen = std::max(lastOnScreen, *shownSwap);
            if (*shownSwap - *shown >= slowestPaint) {
                slowestPaint = *shownSwap - *shown;
                auto next = nextSwap(a.lang, *shownSwap);
                slowestFrame = next ? *next - *shownSwap : 0;
                slowestScrolledIn = scrolledIn(a.lang, *shown, *shownSwap);
            }
            ++painted;
        }
        if (painted == arrivals.size()) {
            ++complete;
            EXPECT_GE(lastSwap, lastArrival) << gen;
            if (arrivals.size() == targets.size()) {
                ++withAllTargets;
                lastOfAll.push_back(lastSwap - lastArrival);
                onScreenLastOfAll.push_back(lastOnScreen - lastArrival);
                paintLastOfAll.push_back(slowestPaint);
                frameOfSlowest.push_back(slowestFrame);
                scrolledInOfSlowest.push_back(slowestScrolledIn);
            }
        }
    }
    EXPECT_GE(complete, 1u) << "a sentence whose results all reached their windows' swaps";
    ASSERT_FALSE(perWindow.empty());

    const struct {
        const char* name;
        double value;
    } figures[] = {
        { "start_to_first_frame_ms", startup },
        { "result_to_window_swap_p50_ms", percentile(perWindow, 0.5) },
        { "result_to_window_swap_p95_ms", percentile(perWindow, 0.95) },
        { "result_to_window_swap_max_ms", percentile(perWindow, 1) },
        { "final_result_to_last_of_20_swaps_p50_ms", percentile(lastOfAll, 0.5) },
        { "final_result_to_last_of_20_swaps_p95_ms", percentile(lastOfAll, 0.95) },
        { "final_result_to_last_of_20_swaps_max_ms", percentile(lastOfAll, 1) },
        // The typewriter's share: result to its first character on the
        // display, then that character to the window's swap.
        { "result_to_first_character_p50_ms", percentile(typed, 0.5) },
        { "result_to_first_character_p95_ms", percentile(typed, 0.95) },
        { "first_character_to_swap_p50_ms", percentile(paint, 0.5) },
        { "first_character_to_swap_p95_ms", percentile(paint, 0.95) },
        { "first_character_to_swap_max_ms", percentile(paint, 1) },
        { "first_character_to_swap_slowest_of_20_p50_ms", percentile(paintLastOfAll, 0.5) },
        { "first_character_to_swap_slowest_of_20_p95_ms", percentile(paintLastOfAll, 0.95) },
        // The slowest window's next frame (its swap that shows the first
        // character to the one after): a wait above no longer than a frame
        // is the frame it was typed in, painted.
        { "frame_after_slowest_first_character_p50_ms", percentile(frameOfSlowest, 0.5) },
        { "frame_after_slowest_first_character_p95_ms", percentile(frameOfSlowest, 0.95) },
        { "final_result_to_last_of_20_showing_it_p50_ms", percentile(onScreenLastOfAll, 0.5) },
        { "final_result_to_last_of_20_showing_it_p95_ms", percentile(onScreenLastOfAll, 0.95) },
    };
    for (const auto& f : figures) {
        RecordProperty(f.name, std::to_string(f.value));
        std::cout << f.name << "=" << f.value << "\n";
    }
    // Sentence by sentence; "+" marks a slowest window whose character
    // started a new line, shown once the scroll brought it in.
    std::cout << "slowest_first_character_wait_and_next_frame_ms=";
    for (std::size_t i = 0; i < paintLastOfAll.size(); ++i)
        std::cout << (i ? " " : "") << std::lround(paintLastOfAll[i]) << "/" << std::lround(frameOfSlowest[i])
                  << (scrolledInOfSlowest[i] ? "+" : "");
    std::cout << "\n";
    std::cout << "sentences_all_painted=" << complete << " with_all_20_results=" << withAllTargets << " of "
              << byGeneration.size() << " window_results=" << perWindow.size() << "\n";
    EXPECT_LE(percentile(perWindow, 0.5), percentile(perWindow, 0.95));
    EXPECT_LE(percentile(paint, 0.5), percentile(paint, 0.95));
    ASSERT_TRUE(tap(*child, "停止翻译"));
    quit(*child);
}

} // namespace
