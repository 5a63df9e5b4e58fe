// The recognition road end to end: a WAV played by the test audio source,
// the recorder, the audio chunk feed, a real engine talking to its fake peer
// on 127.0.0.1, the session task, the UI task queue and the recognised text
// with its cue store and translation trigger. Audio time and the road's time
// are manual clocks; the engines talk to their peers in real time, and the
// test waits for each state it expects on an event, a hang guard aside.
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <atomic>
#include <vector>

#include <gtest/gtest.h>

#include "tests/ui/recognition/FakeASREngines.h"
#include "tests/ui/recognition/FakeASRPorts.h"
#include "tests/ui/recognition/RecognizedTextFixture.h"
#include "tests/ui/TestPrefs.h"
#include "tests/ui/StateSignal.h"
#include "internal/core/Sinks.h"
#include "internal/core/TaskRunner.h"
#include "internal/asr/AzureSidecarEngine.h"
#include "internal/asr/DashScopeInferenceEngine.h"
#include "internal/asr/QwenRealtimeEngine.h"
#include "internal/audio/Recorder.h"
#include "internal/platform/FakeAudio.h"
#include "internal/platform/FakeProcesses.h"
#include "internal/asr/EngineAdapters.h"
#include "internal/ui/recognition/ASREngineSetup.h"
#include "internal/ui/recognition/ASRRoad.h"
#include "internal/ui/translation/TranslationTrigger.h"
#include "tests/fakes/DashScopeFakes.h"
#include "tests/ui/UITestSupport.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr std::size_t chunkBytes = 2560; // 80 ms at 16 kHz

// A 16 kHz mono 16-bit WAV of a loud square wave, `seconds` long.
void writeWav(const fs::path& path, double seconds)
{
    const auto samples = static_cast<std::uint32_t>(seconds * 16000);
    std::string data;
    for (std::uint32_t i = 0; i < samples; ++i) {
        const std::int16_t v = (i / 20) % 2 ? -6000 : 6000;
        data.push_back(static_cast<char>(v & 0xff));
        data.push_back(static_cast<char>((static_cast<std::uint16_t>(v) >> 8) & 0xff));
    }
    auto le32 = [](std::uint32_t v) {
        std::string s(4, '\0');
        for (int i = 0; i < 4; ++i)
            s[static_cast<std::size_t>(i)] = static_cast<char>((v >> (8 * i)) & 0xff);
        return s;
    };
    auto le16 = [](std::uint16_t v) { return std::string { static_cast<char>(v & 0xff), static_cast<char>(v >> 8) }; };
    std::string fmt = le16(1) + le16(1) + le32(16000) + le32(32000) + le16(2) + le16(16);
    std::string body = "WAVE" + std::string("fmt ") + le32(static_cast<std::uint32_t>(fmt.size())) + fmt + "data"
        + le32(static_cast<std::uint32_t>(data.size())) + data;
    std::ofstream(path, std::ios::binary) << "RIFF" << le32(static_cast<std::uint32_t>(body.size())) << body;
}

// Script mode spoken in two languages, as far as recognition sees it: each
// committed text is routed to the language the service recognised it in.
struct TwoLanguageScript : ui::SpeechScriptPort {
    std::string utteranceLanguage(std::string_view language, std::string_view) override
    {
        if (language == "zh")
            return "中文";
        if (language == "en")
            return "英语";
        return {};
    }
};

// Notifies a signal whenever a file in `dir` is written: the fake sidecar
// tells the frames it received only through a file.
class FolderWatch {
public:
    FolderWatch(const fs::path& dir, std::shared_ptr<StateSignal> signal)
        : m_inotify(::inotify_init1(IN_CLOEXEC))
        , m_stop(::eventfd(0, EFD_CLOEXEC))
    {
        ::inotify_add_watch(m_inotify, dir.c_str(), IN_CREATE | IN_MODIFY | IN_CLOSE_WRITE);
        m_thread = std::jthread([this, signal = std::move(signal)] {
            pollfd fds[2] = { { m_inotify, POLLIN, 0 }, { m_stop, POLLIN, 0 } };
            char events[4096];
            for (;;) {
                if (::poll(fds, 2, -1) < 0 && errno != EINTR)
                    return;
                if (fds[1].revents)
                    return;
                if ((fds[0].revents & POLLIN) && ::read(m_inotify, events, sizeof events) > 0)
                    signal->notify();
            }
        });
    }
    FolderWatch(const FolderWatch&) = delete;
    FolderWatch& operator=(const FolderWatch&) = delete;
    ~FolderWatch()
    {
        const std::uint64_t one = 1;
        (void)::write(m_stop, &one, sizeof one);
        m_thread.join();
        ::close(m_inotify);
        ::close(m_stop);
    }

private:
    int m_inotify;
    int m_stop;
    std::jthread m_thread;
};

// What the road committed and showed, collected through the display and
// translation hooks (all run on the test thread, which pumps the UI queue).
struct RoadE2E : ::testing::Test {
    // Declared first: clocks, queue, log and the tasks notify it to the end.
    std::shared_ptr<StateSignal> signal = std::make_shared<StateSignal>();
    // Every log line of the test's tasks wakes a waiting test: an engine
    // logs once its connection is ready.
    std::shared_ptr<core::Sinks> sinks = std::make_shared<core::Sinks>();
    core::Sinks::Scope sinksScope { sinks };
    SignalledClock audioClock { signal }; // the test audio source plays on it
    SignalledClock roadClock { signal };  // the road and the trigger run on it
    ui::UITaskQueue queue;
    std::shared_ptr<ui::ProjCueStore> store = ui::NewProjCueStore(200, core::Clock::steady());
    MapPrefs prefs;
    RecordedText rec;
    std::vector<std::string> triggerReasons;
    std::unique_ptr<ui::TranslationTrigger> trigger;
    fs::path dir;
    std::shared_ptr<platform::FakeAudio> audioSystem = std::make_shared<platform::FakeAudio>(audioClock);
    std::shared_ptr<audio::Recorder> recorder;
    std::shared_ptr<ui::ASRRoad> road;
    core::Task feed;
    std::string speaker = "中文";
    std::shared_ptr<ui::AzureSpeechSettings> azureSettings;
    TwoLanguageScript script;

    void SetUp() override
    {
        sinks->setLogSink([signal = signal](std::string_view) { signal->notify(); });
        queue.setWake(notifierOf(signal));
        queue.setUrgentWake(notifierOf(signal));
        char tmpl[] = "/tmp/asr-road-e2e-XXXXXX";
        dir = ::mkdtemp(tmpl);
        writeWav(dir / "speech.wav", 6.0);
        audioSystem->setEndpoints(platform::AudioSystem::Direction::Capture, { { "mic1", "Mic" } }, "mic1");
        audio::RecorderOptions o;
        o.audio = audioSystem;
        o.processes = std::make_shared<platform::FakeProcesses>();
        o.clock = &audioClock;
        o.testAudioPath = [wav = (dir / "speech.wav").string()] { return wav; };
        recorder = audio::NewRecorder(audio::NewState(), o);
        recorder->SetChunkDurationMS(80);

        trigger = std::make_unique<ui::TranslationTrigger>(roadClock, [this](ui::TriggerReason r) {
            {
                std::lock_guard lk(triggerMu);
                triggerReasons.emplace_back(ui::triggerReasonText(r));
            }
            signal->notify();
        }, triggerTasks);
        ui::ASRRoadParts parts;
        parts.clock = &roadClock;
        parts.queue = &queue;
        parts.store = store;
        parts.prefs = &prefs;
        parts.script = &script;
        parts.textParts = recordingParts(rec, speaker);
        rec.onCommit = [this](const ui::SentenceCommit& c) { trigger->OnASRCommit(c.runes, c.sentenceEnd); };
        parts.commits = &rec;
        rec.facts.speaker = [this] { return speaker; };
        parts.facts = rec.facts.facts();
        parts.controlPorts.console = &ports;
        parts.controlPorts.capture = &ports;
        // The fake sidecar plays the test's script and records the frames it got.
        azureSettings = std::make_shared<ui::AzureSpeechSettings>(dir, nullptr,
            core::Environment::fromProcess()
                .with("FAKE_KETTERLIN_SCRIPT", (dir / "script.txt").string())
                .with("FAKE_KETTERLIN_FRAMES_FILE", (dir / "frames.txt").string())
                .without("FAKE_KETTERLIN_ENV_FILE"));
        parts.controlPorts.azure = azureSettings;
        parts.gate = std::make_shared<audio::SpeechGate>(80ms, 900ms);
        // Asked once for every result the session judges: counts them.
        parts.testAudioEnabled = [this] {
            ++judged;
            signal->notify();
            return true;
        };
        road = ui::ASRRoad::create(std::move(parts));
        feed = road->startFeed(*recorder);
        ASSERT_TRUE(recorder->Start());
    }
    void TearDown() override
    {
        road->control->stopASR();
        road.reset();
        (void)recorder->Stop(core::Context::background(audioClock).withTimeout(3s));
        feed = {};
        fs::remove_all(dir);
    }
    void pump() { uitest::pump(queue); }
    // Plays the file chunk by chunk until the peer has received `chunks`
    // chunks; each chunk is waited for, so results come in the order of the
    // audio and no step is skipped over.
    bool playTo(std::size_t chunks)
    {
        while (played < chunks) {
            if (!waitFor([&] { return audioClock.sleepers() >= 1; }))
                return false;
            audioClock.advance(80ms);
            ++played;
            if (!waitReceived(played * chunkBytes))
                return false;
        }
        return true;
    }
    bool waitFor(const std::function<bool()>& done) { return signal->waitFor(done); }
    // Waits (pumping the UI queue) until `done` holds.
    bool expectSoon(const std::function<bool()>& done)
    {
        return signal->waitFor([&] {
            pump();
            return done();
        });
    }
    // Waits until the session has judged `n` results in all.
    bool waitJudged(int n)
    {
        return waitFor([&] { return judged.load() >= n; });
    }
    std::vector<std::string> liveTexts() const
    {
        std::vector<std::string> out;
        for (const auto& [text, live] : rec.entries)
            if (live)
                out.push_back(text);
        return out;
    }
    std::size_t triggerCount()
    {
        std::lock_guard lk(triggerMu);
        return triggerReasons.size();
    }

    std::mutex triggerMu;
    FakeASRPorts ports;
    std::vector<std::string>& recog = ports.recog;
    std::size_t played = 0;
    std::atomic<int> judged { 0 };
    // Waits until the peer has received this many audio bytes.
    std::function<bool(std::size_t bytes)> waitReceived;
    // The trigger's firings run on its workers. Last: it goes first, waiting
    // for a firing under way while everything that firing touches is there.
    core::TaskRunner triggerTasks { core::TaskRunner::Options {} };
};

// Waits until the last connection of a DashScope fake received `bytes`.
template<class Fake>
bool peerReceived(const Fake& peer, std::size_t bytes)
{
    return peer.logs().waitFor([&](const std::vector<fakes::DashScopeConnectionLog>& logs) {
        return !logs.empty() && logs.back().audioBytes >= bytes;
    },
        StateSignal::hangGuard);
}

} // namespace

TEST_F(RoadE2E, QwenRealtime)
{
    fakes::RealtimeScenario sc;
    sc.steps = {
        { 5 * chunkBytes, fakes::realtimeInterim("今天", "我们") },
        { 15 * chunkBytes, fakes::realtimeInterim("今天我们讨论预算", "") },
        { 25 * chunkBytes, fakes::realtimeFinal("今天我们讨论预算。") },
        { 35 * chunkBytes, fakes::realtimeInterim("第二个问题", "") },
        { 45 * chunkBytes, fakes::realtimeFinal("The second question is staffing.", "en") },
    };
    fakes::DashScopeRealtimeFake peer({ sc });
    asr::QwenRealtimeConfig cfg;
    cfg.enabled = true;
    cfg.apiKey = "test-key";
    cfg.baseURL = peer.url();
    cfg.model = "qwen3-asr-flash-realtime";
    asr::QwenEngineOptions opts;
    opts.extraCaPem = peer.caPem();
    opts.clock = &core::Clock::steady();
    auto engine = std::make_shared<asr::QwenRealtimeEngineAdapter>(std::make_shared<asr::QwenRealtimeEngine>(cfg, opts));
    road->control->setQwenEngine(engine);
    road->control->buildEngineSelects(nullptr, nullptr);
    road->control->attachRecognitionControls();

    waitReceived = [&](std::size_t bytes) { return peerReceived(peer, bytes); };
    road->control->startASR();
    ASSERT_TRUE(waitFor([&] { return engine->Feed({}); }));

    ASSERT_TRUE(playTo(5));
    ASSERT_TRUE(expectSoon([&] { return road->text->sourceLive() == "今天我们"; }));
    ASSERT_TRUE(playTo(15));
    ASSERT_TRUE(expectSoon([&] { return road->text->sourceLive() == "今天我们讨论预算"; }));
    ASSERT_TRUE(playTo(25));
    ASSERT_TRUE(expectSoon([&] { return store->LatestID() == 1; }));
    EXPECT_EQ(store->SourceForUtterance(1), "今天我们讨论预算。");
    EXPECT_EQ(road->text->sourceLive(), "");
    ASSERT_TRUE(playTo(35));
    ASSERT_TRUE(expectSoon([&] { return road->text->sourceLive() == "第二个问题"; }));
    ASSERT_TRUE(playTo(45));
    ASSERT_TRUE(expectSoon([&] { return store->LatestID() == 2; }));
    EXPECT_EQ(store->SourceForUtterance(2), "The second question is staffing.");
    EXPECT_EQ(road->text->sourceCommitted(), "今天我们讨论预算。The second question is staffing.");
    EXPECT_EQ(store->UtteranceLanguage(1), "中文");
    EXPECT_EQ(store->UtteranceLanguage(2), "英语");
    // The meeting AI history hears the speaker language, whatever was recognised.
    EXPECT_EQ(rec.recognized, (std::vector<std::pair<std::string, std::string>> {
                                  { "中文", "今天我们讨论预算。" }, { "中文", "The second question is staffing." } }));
    EXPECT_EQ(liveTexts(),
        (std::vector<std::string> { "今天我们", "今天我们讨论预算", "今天我们讨论预算。第二个问题" }));
    EXPECT_EQ(rec.pending, (std::vector<std::uint64_t> { 1, 2 }));
    ASSERT_TRUE(waitFor([&] { return triggerCount() == 2; }));
    EXPECT_EQ(rec.triggers, (std::vector<std::pair<int, bool>> { { 9, true }, { 32, true } }));
    // The service heard the session in the speaker's language.
    const auto logs = peer.logs().snapshot();
    ASSERT_FALSE(logs.empty());
    EXPECT_GE(logs[0].audioBytes, 45 * chunkBytes);
}

TEST_F(RoadE2E, DashScopeInference)
{
    fakes::InferenceScenario sc;
    sc.steps = {
        { 5 * chunkBytes, "大家好", false, false, 1 },
        { 10 * chunkBytes, "大家好各位来宾", false, false, 1 },
        { 20 * chunkBytes, "大家好各位来宾。", true, false, 1 },
        { 25 * chunkBytes, "欢迎", false, false, 2 },
        { 30 * chunkBytes, "欢迎来到展会", false, false, 2 },
        { 40 * chunkBytes, "欢迎来到展会。", true, false, 2 },
        { 41 * chunkBytes, "欢迎来到展会迟到", false, false, 2 }, // late interim of a finished sentence
    };
    fakes::DashScopeInferenceFake peer({ sc });
    asr::DashScopeInferenceConfig cfg;
    cfg.apiKey = "test-key";
    cfg.baseURL = peer.url();
    cfg.model = "fun-asr-realtime";
    asr::InferenceEngineOptions opts;
    opts.extraCaPem = peer.caPem();
    auto engine = std::make_shared<asr::DashScopeInferenceEngineAdapter>(std::make_shared<asr::DashScopeInferenceEngine>(cfg, opts));
    road->control->setDashScopeEngine(engine, { true, 3 });
    road->control->buildEngineSelects(nullptr, nullptr);
    road->control->attachRecognitionControls();
    road->control->onASREngineSelected("Fun-ASR（语义断句/上下文）");

    waitReceived = [&](std::size_t bytes) { return peerReceived(peer, bytes); };
    road->control->startASR();
    ASSERT_TRUE(expectSoon([&] { return !recog.empty() && recog.back() == "FunASR：识别中"; }));
    ASSERT_TRUE(waitFor([&] { return engine->engine().running(); }));

    // The start guard holds the sentence's first interim for 180 ms; once the
    // session has seen it, 250 ms pass and the next one shows.
    ASSERT_TRUE(playTo(5));
    ASSERT_TRUE(waitJudged(1));
    roadClock.advance(250ms);
    ASSERT_TRUE(playTo(10));
    ASSERT_TRUE(expectSoon([&] { return road->text->sourceLive() == "大家好各位来宾"; }));
    ASSERT_TRUE(playTo(20));
    ASSERT_TRUE(expectSoon([&] { return store->LatestID() == 1; }));
    EXPECT_EQ(store->SourceForUtterance(1), "大家好各位来宾。");
    ASSERT_TRUE(playTo(25));
    ASSERT_TRUE(waitJudged(4)); // two interims and a final of sentence 1, the first of sentence 2
    roadClock.advance(250ms);
    ASSERT_TRUE(playTo(30));
    ASSERT_TRUE(expectSoon([&] { return road->text->sourceLive() == "欢迎来到展会"; }));
    ASSERT_TRUE(playTo(40));
    ASSERT_TRUE(expectSoon([&] { return store->LatestID() == 2; }));
    EXPECT_EQ(store->SourceForUtterance(2), "欢迎来到展会。");
    // The late interim of sentence 2 is not shown.
    ASSERT_TRUE(playTo(45));
    ASSERT_TRUE(waitJudged(7));
    pump();
    EXPECT_EQ(road->text->sourceLive(), "");
    EXPECT_EQ(road->text->sourceCommitted(), "大家好各位来宾。欢迎来到展会。");
    EXPECT_EQ(rec.pending, (std::vector<std::uint64_t> { 1, 2 }));
    ASSERT_TRUE(waitFor([&] { return triggerCount() == 2; }));
    EXPECT_EQ(engine->engine().config().contextTexts,
        (std::vector<std::string> { "大家好各位来宾。", "欢迎来到展会。" }));
}

TEST_F(RoadE2E, AzureThroughKetterlin)
{
    const fs::path toolDir = dir / "tools/ketterlin/bin/linux-x64";
    fs::create_directories(toolDir);
    fs::create_symlink(FAKE_KETTERLIN_PATH, toolDir / "Ketterlin");
    std::ofstream(dir / "script.txt") << "at 5 interim 大家好\n"
                                        "at 15 interim 大家好欢迎\n"
                                        "at 25 recognize 大家好欢迎光临。\n"
                                        "at 35 interim 这是第二句\n"
                                        "at 45 recognize 这是第二句话。\n";
    FolderWatch framesWritten(dir, signal);
    auto framesBytes = [&] {
        std::ifstream in(dir / "frames.txt");
        std::size_t bytes = 0;
        std::string line;
        while (std::getline(in, line) && line.find(' ') != std::string::npos)
            bytes += std::stoul(line.substr(0, line.find(' ')));
        return bytes;
    };
    waitReceived = [&](std::size_t bytes) { return waitFor([&] { return framesBytes() >= bytes; }); };
    asr::AzureConfig cfg;
    cfg.enabled = true;
    cfg.apiKey = "az-key";
    cfg.region = "eastasia";
    azureSettings->setConfig(cfg);
    speaker = "缅甸语";
    road->control->setAzureEngine(azureSettings->makeEngine({}));
    road->control->buildEngineSelects(nullptr, nullptr);
    road->control->attachRecognitionControls();
    ASSERT_EQ(road->control->engineID(), "azure");
    road->control->startASR();
    auto current = std::dynamic_pointer_cast<asr::AzureSidecarEngineAdapter>(road->control->feedTarget()->sink);
    ASSERT_TRUE(current);
    // The session listens for Burmese and starts in English (my-MM has no mapping of its own).
    const auto sidecarEnv = current->engine().sidecarEnvironment("英语");
    EXPECT_NE(std::find(sidecarEnv.begin(), sidecarEnv.end(), std::pair<std::string, std::string>("AZURE_SPEECH_LANGUAGES", "en-US,my-MM")),
        sidecarEnv.end());
    ASSERT_TRUE(waitFor([&] { return current->Feed({}); }));

    ASSERT_TRUE(playTo(5));
    ASSERT_TRUE(expectSoon([&] { return road->text->sourceLive() == "大家好"; }));
    ASSERT_TRUE(playTo(15));
    ASSERT_TRUE(expectSoon([&] { return road->text->sourceLive() == "大家好欢迎"; }));
    ASSERT_TRUE(playTo(25));
    ASSERT_TRUE(expectSoon([&] { return store->LatestID() == 1; }));
    EXPECT_EQ(store->SourceForUtterance(1), "大家好欢迎光临。");
    ASSERT_TRUE(playTo(35));
    ASSERT_TRUE(expectSoon([&] { return road->text->sourceLive() == "这是第二句"; }));
    ASSERT_TRUE(playTo(45));
    ASSERT_TRUE(expectSoon([&] { return store->LatestID() == 2; }));
    EXPECT_EQ(store->SourceForUtterance(2), "这是第二句话。");
    EXPECT_EQ(road->text->sourceCommitted(), "大家好欢迎光临。这是第二句话。");
    ASSERT_TRUE(waitFor([&] { return triggerCount() == 2; }));
}
