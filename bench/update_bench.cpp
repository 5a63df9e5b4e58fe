// The update's two heavy passes: comparing an installed tree with the
// manifest (every file hashed), and a blob fetched, gunzipped and hashed as
// it streams in. The tree is generated once in a temporary folder;
// UPDATE_BENCH_TREE_MB sets its size (300 by default).
#include <benchmark/benchmark.h>

#include <unistd.h>
#include <zlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>

#include "tests/fakes/Gzip.h"
#include "internal/core/Sha256.h"
#include "internal/net/HttpClient.h"
#include "internal/update/Update.h"
#include "tests/fakes/WebServiceFake.h"

namespace {

namespace fs = std::filesystem;

struct Folder {
    fs::path path;
    Folder()
    {
        char tmpl[] = "/tmp/update-bench-XXXXXX";
        path = ::mkdtemp(tmpl);
    }
    ~Folder()
    {
        std::error_code ec;
        fs::remove_all(path, ec);
    }
};

// Bytes that compress about as well as program files do.
std::string content(std::size_t size, unsigned seed)
{
    std::mt19937 rng(seed);
    std::string out(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        out[i] = static_cast<char>((i % 7 == 0) ? rng() : 'a' + i % 13);
    return out;
}

std::int64_t treeBytes()
{
    const char* v = std::getenv("UPDATE_BENCH_TREE_MB");
    const long mb = v ? std::strtol(v, nullptr, 10) : 300;
    return static_cast<std::int64_t>(mb > 0 ? mb : 300) << 20;
}

// An installation like the product's: a few large programs and libraries,
// many small assets.
struct Tree {
    Folder folder;
    update::Manifest manifest { "9.9.9", {}, "" };
    std::int64_t bytes = 0;
    Tree()
    {
        const std::int64_t want = treeBytes();
        unsigned n = 0;
        while (bytes < want) {
            const std::size_t size = n % 10 == 0 ? (16u << 20) : (n % 10 < 4 ? (1u << 20) : (64u << 10));
            const std::string data = content(size, n);
            const std::string rel = "dir" + std::to_string(n % 8) + "/file" + std::to_string(n) + ".bin";
            fs::create_directories((folder.path / rel).parent_path());
            std::ofstream(folder.path / rel, std::ios::binary).write(data.data(), static_cast<std::streamsize>(data.size()));
            manifest.files.push_back({ rel, static_cast<std::int64_t>(size), core::sha256Hex(data), 0 });
            bytes += static_cast<std::int64_t>(size);
            ++n;
        }
    }
};

void BM_ChangedFilesUnchangedTree(benchmark::State& state)
{
    static Tree tree;
    const auto skip = update::defaultSkipNames();
    for (auto _ : state) {
        auto changed = update::changedFiles(tree.manifest, tree.folder.path, skip);
        if (!changed || !changed->empty())
            state.SkipWithError("the tree should be unchanged");
        benchmark::DoNotOptimize(changed);
    }
    state.SetBytesProcessed(state.iterations() * tree.bytes);
    state.counters["files"] = static_cast<double>(tree.manifest.files.size());
    state.counters["tree_MB"] = static_cast<double>(tree.bytes >> 20);
}
BENCHMARK(BM_ChangedFilesUnchangedTree)->Unit(benchmark::kMillisecond)->UseRealTime();

// A 32 MiB file as a gzip blob from the local web-service fake over TLS:
// transfer, gunzip, hash and write in one pass.
void BM_BlobStreamedGunzipHash(benchmark::State& state)
{
    static fakes::WebServiceFake fake;
    static const std::string data = content(32u << 20, 7);
    static const std::string blob = fakes::gzip(data, Z_DEFAULT_COMPRESSION);
    static bool served = [] {
        fake.setFile("/download/blob/x", blob);
        return true;
    }();
    benchmark::DoNotOptimize(served);
    net::HttpClient http { net::HttpClientOptions { .extraCaPem = fake.caPem() } };
    update::Transfer transfer { http, core::Context::background() };
    Folder folder;
    const update::ManifestFile row { "x.bin", static_cast<std::int64_t>(data.size()), core::sha256Hex(data), 0 };
    const std::string url = fake.baseURL(fakes::WebPort::Primary) + "/download/blob/x";
    for (auto _ : state) {
        auto got = update::downloadOneFile(transfer, url, row, folder.path / "x.bin", {});
        if (!got)
            state.SkipWithError(got.error().message().c_str());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(data.size()));
    state.counters["blob_MB"] = static_cast<double>(blob.size()) / (1 << 20);
}
BENCHMARK(BM_BlobStreamedGunzipHash)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
