// Reading the most hostile script files that stay under the byte caps: a
// small .docx of 4,000,000 empty paragraphs, a text file of 33,554,431
// one-letter lines, and a .docx whose document part is one 64 MiB attribute.
// Each is refused or read quickly; the counters give the time's companion,
// the peak resident memory of one read (VmHWM, reset before it).
#include <benchmark/benchmark.h>

#include <fstream>
#include <map>
#include <string>

#include "bench/BenchUtil.h"
#include "internal/speechscript/Docx.h"
#include "internal/speechscript/ScriptFile.h"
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

} // namespace
