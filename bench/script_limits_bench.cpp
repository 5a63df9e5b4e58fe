// Reading the most hostile script files that stay under the byte caps: a
// small .docx of 4,000,000 empty paragraphs, a text file of 33,554,431
// one-letter lines, and a .docx whose document part is one 64 MiB attribute.
// Each is refused or read quickly; the counters give the time's companion,
// the peak resident memory of one read (VmHWM, reset before it).
//
// BM_ParseHostileScript reads files by rules as a start does with a saved
// script that changed (ParseDocx, then the long units split by sentence):
// one 20 MiB line of bars, a cell of 4 Mi line-break tags, one wide row
// over thousands of narrow ones, a speech and its translation of 6,000
// sentences each as two paragraphs, and cues followed by 20,000 translation
// lines each.
//
// BM_OneParagraphScript is a text file of one line of "Hello world. ", as
// many sentences as asked (484,000 is 6 MiB, 4,839,235 is 60 MiB; a
// script holds at most 100,000): the reading a start or an import does
// (parseMs, parsePeakMiB), then for a script that reads, its save as the
// state file (saveMs, savePeakMiB, stateKiB) and the next start's restore
// of it (restoreMs, restorePeakMiB). Peaks are above the resident memory
// before each step.
#include <benchmark/benchmark.h>

#include <chrono>
#include <fstream>
#include <map>
#include <string>

#include "bench/BenchUtil.h"
#include "bench/ScriptBenchHost.h"
#include "internal/core/TaskRunner.h"
#include "internal/dashscope/Region.h"
#include "internal/speechscript/Docx.h"
#include "internal/speechscript/LongUnits.h"
#include "internal/speechscript/ScriptFile.h"
#include "internal/speechscript/TableScript.h"
#include "internal/ui/script/ScriptFunctions.h"
#include "internal/ui/script/SpeechScriptManager.h"
#include "tests/speechscript/DocxFixture.h"

namespace {

namespace fx = speechscript::fixtures;

enum Input { EmptyParagraphs = 0, OneLetterLines = 1, HugeAttribute = 2 };

// Made on first use, streamed to disk so that making one costs no memory.
const std::filesystem::path& input(Input which)
{
    static fx::TempDir dir;
    static std::map<Input, std::filesystem::path> made;
    if (auto it = made.find(which); it != made.end())
        return it->second;
    std::string head = fx::wordDocument("");
    const std::string tail = "</w:body></w:document>";
    head.resize(head.size() - tail.size());
    std::filesystem::path path;
    switch (which) {
    case EmptyParagraphs:
        path = dir.path("empty-paragraphs.docx");
        fx::writeDocxFilled(path, head, "<w:p/>", 4000000, tail);
        break;
    case OneLetterLines: {
        path = dir.path("one-letter-lines.txt");
        std::ofstream out(path, std::ios::binary);
        std::string chunk;
        for (int i = 0; i < (1 << 16); ++i)
            chunk += "a\n";
        constexpr std::size_t lines = speechscript::MaxTextFileBytes / 2 - 1;
        for (std::size_t done = 0; done < lines;) {
            auto n = std::min<std::size_t>(lines - done, 1 << 16);
            out.write(chunk.data(), static_cast<std::streamsize>(2 * n));
            done += n;
        }
        break;
    }
    case HugeAttribute:
        path = dir.path("huge-attribute.docx");
        fx::writeDocxFilled(path, head + "<w:p w:val=\"", 'A', speechscript::MaxDocumentPartBytes, "\"/>" + tail);
        break;
    }
    return made[which] = path;
}

double peakMiB() { return benchutil::statusMiB("VmHWM:"); }

void resetPeak()
{
    std::ofstream("/proc/self/clear_refs") << "5";
}

void BM_ReadHostileScript(benchmark::State& state)
{
    const auto& path = input(static_cast<Input>(state.range(0)));
    double peak = 0;
    std::size_t blocks = 0;
    bool refused = false;
    for (auto _ : state) {
        resetPeak();
        auto r = speechscript::readScriptBlocks(path.string());
        refused = !r;
        blocks = r ? r->size() : 0;
        benchmark::DoNotOptimize(r);
        r = {};
        peak = std::max(peak, peakMiB());
    }
    state.counters["peakMiB"] = peak;
    state.counters["blocks"] = static_cast<double>(blocks);
    state.counters["refused"] = refused ? 1 : 0;
    state.counters["fileKiB"] = static_cast<double>(std::filesystem::file_size(path)) / 1024.0;
}

BENCHMARK(BM_ReadHostileScript)
    ->ArgName("input")
    ->Arg(EmptyParagraphs)
    ->Arg(OneLetterLines)
    ->Arg(HugeAttribute)
    ->Unit(benchmark::kMillisecond);

enum Parse { BarLine = 0, BreakCell = 1, WideOverNarrow = 2, LongParagraphs = 3, CueLines = 4 };

// Text files written on first use, line by line.
const std::filesystem::path& parseInput(Parse which)
{
    static fx::TempDir dir;
    static std::map<Parse, std::filesystem::path> made;
    if (auto it = made.find(which); it != made.end())
        return it->second;
    const auto path = dir.path("hostile-" + std::to_string(which) + (which == LongParagraphs ? ".txt" : ".md"));
    std::ofstream out(path, std::ios::binary);
    auto repeat = [&](std::string_view piece, std::size_t n) {
        for (std::size_t i = 0; i < n; ++i)
            out << piece;
    };
    switch (which) {
    case BarLine:
        repeat("|", 20u << 20);
        break;
    case BreakCell:
        out << "| 第一句";
        repeat("<br/>", 4u << 20);
        out << "第二句 | First |\n";
        break;
    case WideOverNarrow:
        out << "|";
        for (int c = 0; c < 1000; ++c)
            out << " 第" << c << "格 |";
        out << "\n";
        for (int r = 1; r < 2000; ++r)
            out << "| 第" << r << "句 |\n";
        break;
    case LongParagraphs:
        for (int i = 0; i < 6000; ++i)
            out << "第" << i << "句话。";
        out << "\n";
        for (int i = 0; i < 6000; ++i)
            out << "Sentence " << i << " is here. ";
        out << "\n";
        break;
    case CueLines:
        for (int cue = 0; cue < 3; ++cue) {
            out << "主持人中英：大家好，欢迎来到第" << cue << "场。\n";
            for (int i = 0; i < 20000; ++i)
                out << "--Welcome to the annual meeting of our partners and friends, line " << i << ".\n";
        }
        break;
    }
    return made[which] = path;
}

void BM_ParseHostileScript(benchmark::State& state)
{
    const auto& path = parseInput(static_cast<Parse>(state.range(0)));
    double peak = 0;
    std::size_t units = 0;
    bool refused = false;
    for (auto _ : state) {
        resetPeak();
        auto r = speechscript::ParseDocx(path.string());
        refused = !r;
        if (r)
            units = speechscript::SplitLongUnitsBySentence(*r).first.Units.size();
        benchmark::DoNotOptimize(r);
        r = {};
        peak = std::max(peak, peakMiB());
    }
    state.counters["peakMiB"] = peak;
    state.counters["units"] = static_cast<double>(units);
    state.counters["refused"] = refused ? 1 : 0;
    state.counters["fileKiB"] = static_cast<double>(std::filesystem::file_size(path)) / 1024.0;
}

BENCHMARK(BM_ParseHostileScript)
    ->ArgName("input")
    ->Arg(BarLine)
    ->Arg(BreakCell)
    ->Arg(WideOverNarrow)
    ->Arg(LongParagraphs)
    ->Arg(CueLines)
    ->Unit(benchmark::kMillisecond);

// One line of `sentences` times "Hello world. ", written on first use.
const std::filesystem::path& oneParagraph(std::size_t sentences)
{
    static fx::TempDir dir;
    static std::map<std::size_t, std::filesystem::path> made;
    if (auto it = made.find(sentences); it != made.end())
        return it->second;
    const auto path = dir.path("one-line-" + std::to_string(sentences) + ".txt");
    std::ofstream out(path, std::ios::binary);
    std::string chunk;
    for (int i = 0; i < 1000; ++i)
        chunk += "Hello world. ";
    for (std::size_t done = 0; done < sentences;) {
        const std::size_t n = std::min<std::size_t>(sentences - done, 1000);
        out.write(chunk.data(), static_cast<std::streamsize>(n * 13));
        done += n;
    }
    return made[sentences] = path;
}

double msSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

void BM_OneParagraphScript(benchmark::State& state)
{
    const auto& path = oneParagraph(static_cast<std::size_t>(state.range(0)));
    fx::TempDir home;
    core::ManualClock clock;
    core::TaskRunner runner(core::TaskRunner::Options { .inlineClock = &clock });
    const dashscope::RegionSettings regions = dashscope::defaultRegionSettings();
    auto manager = [&] {
        return ui::SpeechScriptManager::create(ui::SpeechScriptServices { .clock = &clock, .runner = &runner,
            .regions = &regions, .environment = core::Environment { { "HOME", home.path("").string() } } });
    };
    benchutil::ScriptBenchHost host("英语", {});
    double parseMs = 0, parsePeak = 0, saveMs = 0, savePeak = 0, restoreMs = 0, restorePeak = 0, stateKiB = 0;
    std::size_t units = 0;
    bool refused = false;
    for (auto _ : state) {
        double base = benchutil::statusMiB("VmRSS:");
        resetPeak();
        auto start = std::chrono::steady_clock::now();
        auto parsed = ui::parseScriptFile(path.string());
        parseMs = msSince(start);
        parsePeak = peakMiB() - base;
        refused = !parsed;
        if (!parsed)
            continue;
        units = parsed->Units.size();
        {
            auto m = manager();
            m->setHost(&host);
            base = benchutil::statusMiB("VmRSS:");
            resetPeak();
            start = std::chrono::steady_clock::now();
            m->loadScript(std::move(*parsed), {});
            saveMs = msSince(start);
            savePeak = peakMiB() - base;
            stateKiB = static_cast<double>(std::filesystem::file_size(m->statePath())) / 1024.0;
            m->shutdown();
        }
        parsed = {};
        auto m = manager();
        m->setHost(&host);
        base = benchutil::statusMiB("VmRSS:");
        resetPeak();
        start = std::chrono::steady_clock::now();
        m->restore();
        restoreMs = msSince(start);
        restorePeak = peakMiB() - base;
        benchmark::DoNotOptimize(m->script());
        m->shutdown();
    }
    state.counters["parseMs"] = parseMs;
    state.counters["parsePeakMiB"] = parsePeak;
    state.counters["saveMs"] = saveMs;
    state.counters["savePeakMiB"] = savePeak;
    state.counters["stateKiB"] = stateKiB;
    state.counters["restoreMs"] = restoreMs;
    state.counters["restorePeakMiB"] = restorePeak;
    state.counters["units"] = static_cast<double>(units);
    state.counters["refused"] = refused ? 1 : 0;
    state.counters["fileKiB"] = static_cast<double>(std::filesystem::file_size(path)) / 1024.0;
}

BENCHMARK(BM_OneParagraphScript)
    ->ArgName("sentences")
    ->Arg(20000)
    ->Arg(100000)
    ->Arg(484000)
    ->Arg(4839235)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

} // namespace
