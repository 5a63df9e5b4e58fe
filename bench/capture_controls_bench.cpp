// The level meter as the operator watches it: applyAudioState at 100
// snapshots a second of speech-like levels (rises, falls, pauses) on the
// control window's meter, caption and input drop-down, with the frame that
// draws the result measured apart.
#include <cmath>
#include <memory>

#include <benchmark/benchmark.h>

#include "internal/audio/Recorder.h"
#include "internal/platform/FakeAudio.h"
#include "internal/platform/FakeProcesses.h"
#include "internal/ui/console/CaptureControls.h"
#include "toolkit/Layouts.h"
#include "toolkit/layouts/GridLayout.h"
#include "toolkit/layouts/Make.h"
#include "toolkit/testing/TestDriver.h"

using namespace toolkit;

namespace {

struct Meter {
    core::ManualClock clock;
    ui::UITaskQueue queue;
    std::shared_ptr<audio::Recorder> recorder;
    ui::CaptureWidgets w;
    std::unique_ptr<ui::CaptureControls> controls;
    audio::Snapshot snap;
    std::string signature;

    Meter()
    {
        queue.pumpUITasks(); // this thread is the UI thread
        auto fake = std::make_shared<platform::FakeAudio>(core::Clock::steady());
        fake->setEndpoints(platform::AudioSystem::Direction::Capture, { { "mic1", "Mic A" }, { "mic2", "Mic B" } }, "mic1");
        audio::RecorderOptions ro;
        ro.audio = fake;
        ro.processes = std::make_shared<platform::FakeProcesses>();
        ro.clock = &clock;
        ro.testAudioPath = [] { return std::string(); };
        recorder = audio::NewRecorder(audio::NewState(), ro);
        (void)recorder->RefreshDevices();
        w.inputSelect = Select::make({});
        for (int i = 0; i < ui::LevelBarCount; ++i) {
            auto bar = std::make_shared<Rectangle>(ui::LevelBarUnlit);
            bar->setMinSize({ 1, 10 });
            w.levelBars.push_back(bar);
        }
        w.levelCaption = Label::make("拾音强度：0%");
        w.clipWarning = std::make_shared<Text>("⚠", Color { 255, 90, 90, 255 });
        auto back = std::make_shared<Rectangle>(Color { 16, 16, 16, 255 });
        w.meterBack = [back] { return back; };
        w.captureButton = ui::wrapRoundedButton(Button::make("开始采集"), { 58, 64, 85, 255 }, 9);
        ui::CaptureControlsParts p;
        p.queue = &queue;
        p.clock = &clock;
        p.recorder = recorder;
        controls = std::make_unique<ui::CaptureControls>(std::move(p), w);
        snap = recorder->state().Snapshot();
        signature = ui::deviceListSignature(snap.Devices);
        controls->applyAudioState(snap, signature);
    }

    std::shared_ptr<Container> content()
    {
        std::vector<ObjectPtr> bars(w.levelBars.begin(), w.levelBars.end());
        return newVBox({ w.inputSelect, w.levelCaption, newStack({ w.meterBack(), newPadded({ newGrid(50, bars) }) }) });
    }
};

// Speech at 100 snapshots a second: a syllable every 200 ms, a pause of
// half a second every two seconds.
double speechLevel(long n)
{
    if (n % 200 >= 150)
        return 0;
    return 0.45 + 0.4 * std::sin(double(n % 20) * 3.14159 / 20);
}

void BM_ApplyAudioStateAt100PerSecond(benchmark::State& state)
{
    if (!test::haveDisplay())
        return state.SkipWithError("no DISPLAY");
    // The widgets live in the driver's application, as in the program.
    (void)test::TestDriver::instance();
    Meter m;
    long n = 0;
    for (auto _ : state) {
        m.snap.Level = speechLevel(n++);
        m.controls->applyAudioState(m.snap, m.signature);
    }
    state.counters["redrawn_cells_last"] = m.controls->lastRedrawnCells();
}
BENCHMARK(BM_ApplyAudioStateAt100PerSecond)->Unit(benchmark::kMicrosecond);

// The same with the frame that draws the meter after each update.
void BM_ApplyAudioStateWithFrame(benchmark::State& state)
{
    if (!test::haveDisplay())
        return state.SkipWithError("no DISPLAY");
    auto& d = test::TestDriver::instance();
    Meter m;
    auto win = d.app().newWindow("meter bench");
    win->setContent(m.content());
    win->resize({ 700, 120 });
    win->show();
    d.runFrames(2);
    long n = 0;
    for (auto _ : state) {
        m.snap.Level = speechLevel(n++);
        m.controls->applyAudioState(m.snap, m.signature);
        d.runFrames(1);
    }
    win->close();
}
BENCHMARK(BM_ApplyAudioStateWithFrame)->Unit(benchmark::kMicrosecond);

} // namespace

