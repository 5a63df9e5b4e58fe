// Reading large Word scripts: the whole path from the .docx file to blocks,
// and the element tree alone with its size.
#include <benchmark/benchmark.h>

#include <map>

#include "internal/speechscript/ScriptFile.h"
#include "internal/speechscript/XMLTree.h"
#include "tests/speechscript/DocxFixture.h"

namespace {

namespace fx = speechscript::fixtures;

// The same content in two forms: the document's XML as text, for parsing alone, and the .docx file
// packed from it, for the whole read.
struct Fixture {
    std::string document;
    std::filesystem::path file;
};

// One document of each size per run, made on first use.
const Fixture& fixture(std::size_t megabytes)
{
    static fx::TempDir dir;
    // A std::map keeps its entries in place, so a reference returned for one size stays valid when
    // another size is added.
    static std::map<std::size_t, Fixture> made;
    auto& f = made[megabytes];
    // The lookup above inserts an empty entry for a new size; an empty document therefore means it
    // has not been made yet.
    if (f.document.empty()) {
        // The shift turns MiB into bytes: 5 becomes 5,242,880.
        f.document = fx::wordDocument(fx::largeBody(megabytes << 20));
        f.file = dir.path("script-" + std::to_string(megabytes) + ".docx");
        fx::writeDocx(f.file, f.document);
    }
    return f;
}

void BM_ReadDocx(benchmark::State& state)
{
    const auto& f = fixture(static_cast<std::size_t>(state.range(0)));
    std::size_t blocks = 0;
    for (auto _ : state) {
        auto r = speechscript::readScriptBlocks(f.file);
        // A failed read shows as 0 blocks; the benchmark itself goes on.
        blocks = r ? r->size() : 0;
        benchmark::DoNotOptimize(r);
    }
    state.counters["blocks"] = static_cast<double>(blocks);
    // Throughput counts the XML's bytes, not those of the .docx file, so it compares directly with
    // BM_ParseTree.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * f.document.size()));
}

void BM_ParseTree(benchmark::State& state)
{
    const auto& f = fixture(static_cast<std::size_t>(state.range(0)));
    std::size_t elements = 0, bytes = 0;
    for (auto _ : state) {
        auto tree = speechscript::parseXMLTree(f.document);
        // If no parse succeeds, both counters stay 0.
        if (tree) {
            elements = tree->elementCount();
            bytes = tree->bytesUsed();
        }
        benchmark::DoNotOptimize(tree);
    }
    state.counters["elements"] = static_cast<double>(elements);
    state.counters["treeMiB"] = static_cast<double>(bytes) / (1 << 20);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * f.document.size()));
}

BENCHMARK(BM_ReadDocx)->Arg(5)->Arg(50)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseTree)->Arg(5)->Arg(50)->Unit(benchmark::kMillisecond);

} // namespace
