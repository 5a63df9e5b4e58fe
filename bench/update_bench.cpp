// The update's heavy passes: comparing an installed tree with the manifest
// (every file hashed), a blob fetched, gunzipped and hashed as it streams
// in, a release zip of many empty entries unpacked into the staging folder
// (as many as an archive may hold, and ten times more, which is refused; a
// directory of ten million records, refused too)
// and the same archive through the installer's transaction, the update
// helper's copy of a staged update of thousands of files, and the recovery
// of an update the helper left cut short. The tree is
// generated once in a temporary folder; UPDATE_BENCH_TREE_MB sets its size
// (300 by default), UPDATE_BENCH_RECOVERY_FILES the files of the cut-short
// update (10,344 by default).
#include <benchmark/benchmark.h>

#include <csignal>
#include <fcntl.h>
#include <sys/wait.h>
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
#include "internal/installation/InstallTree.h"
#include "internal/installation/Payload.h"
#include "internal/toolprograms/UpdateHelper.h"
#include "internal/platform/UninstallEntry.h"
#include "internal/net/HttpClient.h"
#include "internal/update/Update.h"
#include "tests/fakes/WebServiceFake.h"
#include "tests/installation/RawZip.h"

namespace {

namespace fs = std::filesystem;

struct Folder {
    fs::path path;
    explicit Folder(const char* under = "/tmp")
    {
        std::string tmpl = std::string(under) + "/update-bench-XXXXXX";
        path = ::mkdtemp(tmpl.data());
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

// A zip of `count` empty entries in 100 folders, about 140 bytes an entry
// (100,000 make 14 MB).
std::vector<std::uint8_t> emptyEntriesZip(int count)
{
    std::vector<RawZipEntry> entries;
    entries.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i)
        entries.push_back({ "assets/d" + std::to_string(i % 100) + "/empty-entry-" + std::to_string(i) + ".bin", "" });
    // Past 65,535 entries the count is a zip64 end record's.
    return rawZip(entries, { .zip64 = count > 0xffff });
}

// The release zip of emptyEntriesZip: unpacked into a fresh staging folder
// on the disk each round. Past the cap the package is refused before
// anything is written; the figure is then the time to say so.
void BM_ExtractZipOfEmptyEntries(benchmark::State& state)
{
    const auto count = static_cast<int>(state.range(0));
    Folder folder;
    {
        const auto zip = emptyEntriesZip(count);
        std::ofstream(folder.path / "release.zip", std::ios::binary)
            .write(reinterpret_cast<const char*>(zip.data()), static_cast<std::streamsize>(zip.size()));
        state.counters["zip_MB"] = static_cast<double>(zip.size()) / 1e6;
    }
    bool refused = false;
    for (auto _ : state) {
        state.PauseTiming();
        std::error_code ec;
        fs::remove_all(folder.path / "staging", ec);
        state.ResumeTiming();
        auto r = update::extractZip(folder.path / "release.zip", folder.path / "staging");
        refused = !r;
    }
    state.counters["entries"] = count;
    state.counters["refused"] = refused ? 1 : 0;
}
BENCHMARK(BM_ExtractZipOfEmptyEntries)->ArgName("entries")->Arg(10'000)->Arg(100'000)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

std::int64_t directoryRecords()
{
    const char* v = std::getenv("UPDATE_BENCH_DIRECTORY_RECORDS");
    const long long n = v ? std::strtoll(v, nullptr, 10) : 10'000'000;
    return n > 0 ? n : 10'000'000;
}

// A release zip of one entry whose directory holds ten million records (about
// 500 MB), every one pointing at that entry's header, written to the disk as
// it is made: refused for its count before the directory is read.
void BM_ExtractZipOfAHugeDirectory(benchmark::State& state)
{
    using namespace rawzip;
    const std::int64_t records = directoryRecords();
    Folder folder;
    {
        std::ofstream out(folder.path / "release.zip", std::ios::binary);
        const RawZipEntry entry { "a", "" };
        std::string head;
        u32(head, 0x04034b50);
        u16(head, 20);
        sharedFields(head, entry);
        head += entry.name;
        out << head;
        std::string batch;
        std::uint64_t directory = 0;
        for (std::int64_t i = 0; i < records; ++i) {
            batch += rawCentralRecord({ "f" + std::to_string(i), "" }, 0);
            if (batch.size() > (1u << 20) || i + 1 == records) {
                out << batch;
                directory += batch.size();
                batch.clear();
            }
        }
        std::string end;
        const std::uint64_t recordAt = head.size() + directory;
        u32(end, 0x06064b50);
        u64(end, 44);
        u16(end, 45);
        u16(end, 45);
        u32(end, 0);
        u32(end, 0);
        u64(end, static_cast<std::uint64_t>(records));
        u64(end, static_cast<std::uint64_t>(records));
        u64(end, directory);
        u64(end, head.size());
        u32(end, 0x07064b50);
        u32(end, 0);
        u64(end, recordAt);
        u32(end, 1);
        end += rawEndRecord(0xffff, 0xffffffff, 0xffffffff);
        out << end;
        state.counters["zip_MB"] = static_cast<double>(recordAt + end.size()) / 1e6;
    }
    bool refused = false;
    for (auto _ : state) {
        auto r = update::extractZip(folder.path / "release.zip", folder.path / "staging");
        refused = !r;
    }
    state.counters["records"] = static_cast<double>(records);
    state.counters["refused"] = refused ? 1 : 0;
}
BENCHMARK(BM_ExtractZipOfAHugeDirectory)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same archive as the installer's own: written into a fresh install
// folder on the disk each round as one transaction, the time to set beside
// BM_ExtractZipOfEmptyEntries.
void BM_InstallerOfEmptyEntries(benchmark::State& state)
{
    const auto count = static_cast<int>(state.range(0));
    const auto zip = emptyEntriesZip(count);
    Folder folder;
    auto entry = platform::fileUninstallEntry(folder.path / "uninstall.json");
    const installation::Installer installer(zip, core::Environment { { "HOME", folder.path.string() } }, *entry, "1");
    for (auto _ : state) {
        state.PauseTiming();
        std::error_code ec;
        fs::remove_all(folder.path / "install", ec);
        state.ResumeTiming();
        if (auto r = installer.extractPayload(folder.path / "install"); !r)
            state.SkipWithError(r.error().message().c_str());
    }
    state.counters["entries"] = count;
    state.counters["zip_MB"] = static_cast<double>(zip.size()) / 1e6;
}
BENCHMARK(BM_InstallerOfEmptyEntries)->ArgName("entries")->Arg(10'000)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

struct NoStart final : toolprograms::ProgramStarter {
    core::Result<int> start(const toolprograms::StartRequest&) override { return 1; }
    core::Result<int> runAndWait(const toolprograms::StartRequest&) override { return 0; }
};

int helperFiles()
{
    const char* v = std::getenv("UPDATE_BENCH_HELPER_FILES");
    const long n = v ? std::strtol(v, nullptr, 10) : 6031;
    return static_cast<int>(n > 0 ? n : 6031);
}

// The update helper's copy of a staged update of small files (2 KiB each,
// in 48 folders), as one transaction on the disk: into an installation
// that holds none of them (replacing == 0, emptied before each round) or
// whose every file it replaces (1; the old files are removed at the end, as
// many removals as files).
void BM_UpdateHelperCopy(benchmark::State& state)
{
    const bool replacing = state.range(0) == 1;
    const int files = helperFiles();
    Folder folder;
    const fs::path install = folder.path / "install", staging = folder.path / "staging";
    for (int i = 0; i < files; ++i) {
        const std::string rel = "assets/d" + std::to_string(i % 48) + "/f" + std::to_string(i) + ".bin";
        for (const auto& [root, text] : { std::pair { install, "old " }, std::pair { staging, "new " } }) {
            fs::create_directories((root / rel).parent_path());
            std::ofstream(root / rel, std::ios::binary) << content(2048, static_cast<unsigned>(i)) << text;
        }
    }
    auto flush = [&folder] {
        int fd = ::open(folder.path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd >= 0) {
            ::syncfs(fd);
            ::close(fd);
        }
    };
    flush();
    core::SteadyClock clock;
    NoStart starter;
    toolprograms::UpdateLog log(folder.path, -1, [] { return std::time_t(0); });
    toolprograms::UpdateContext ctx { .clock = clock, .starter = starter, .log = log, .ownName = "helper" };
    for (auto _ : state) {
        if (!replacing) {
            state.PauseTiming();
            std::error_code ec;
            fs::remove_all(install, ec);
            fs::create_directories(install, ec);
            flush();
            state.ResumeTiming();
        }
        if (auto r = toolprograms::copyTree(staging, install, ctx); !r)
            state.SkipWithError(r.error().message().c_str());
    }
    state.counters["files"] = files;
}
BENCHMARK(BM_UpdateHelperCopy)->ArgName("replacing")->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

int recoveryFiles()
{
    const char* v = std::getenv("UPDATE_BENCH_RECOVERY_FILES");
    const long n = v ? std::strtol(v, nullptr, 10) : 10344;
    return static_cast<int>(n > 0 ? n : 10344);
}

// An installation of small files in 48 folders whose every file an update
// replaces, the helper's transaction stopped by SIGKILL at `point` (half-way
// through putting the files in place, or once the update stood). It is made
// once in memory (/dev/shm, where flushing costs nothing) and copied to the
// disk for each round, as a recovery meets it: written long ago.
struct CutShortUpdate {
    Folder made { "/dev/shm" };
    int files = recoveryFiles();
    std::string error;

    CutShortUpdate(const std::string& point, int count)
    {
        const fs::path install = made.path / "install", staging = made.path / "staging";
        std::vector<std::string> names;
        for (int i = 0; i < files; ++i) {
            names.push_back("assets/d" + std::to_string(i % 48) + "/f" + std::to_string(i) + ".bin");
            for (const auto& [root, text] : { std::pair { install, "old " }, std::pair { staging, "new " } }) {
                fs::create_directories((root / names.back()).parent_path());
                std::ofstream(root / names.back(), std::ios::binary) << content(2048, static_cast<unsigned>(i)) << text;
            }
        }
        pid_t child = ::fork();
        if (child == 0) {
            auto tree = installation::InstallTree::open(install, [&](std::string_view p, int c) {
                if (p == point && c == count)
                    ::raise(SIGKILL);
            });
            for (const auto& n : names)
                if (!tree || !tree->stageFile(n, staging / n))
                    ::_exit(1);
            if (tree && tree->apply())
                tree->commit();
            ::_exit(0);
        }
        int status = 0;
        if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFSIGNALED(status))
            error = "the helper's run was not cut short";
    }

    // A copy of the cut-short installation in `to`, on the disk.
    void copyTo(const fs::path& to) const
    {
        std::error_code ec;
        fs::remove_all(to, ec);
        fs::copy(made.path / "install", to, fs::copy_options::recursive, ec);
        int fd = ::open(to.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd >= 0) {
            ::syncfs(fd);
            ::close(fd);
        }
    }
};

// The recovery a start of the program runs before anything reads the
// folder: half the files put back (state.range(0) == 0) or every kept-aside
// file dropped (1), then every leftover name and the journal gone.
void BM_RecoverCutShortUpdate(benchmark::State& state)
{
    const bool finished = state.range(0) == 1;
    static CutShortUpdate halfWay("replaced", recoveryFiles() / 2);
    static CutShortUpdate committed("committed", recoveryFiles());
    const CutShortUpdate& cut = finished ? committed : halfWay;
    if (!cut.error.empty()) {
        state.SkipWithError(cut.error.c_str());
        return;
    }
    Folder disk;
    const fs::path install = disk.path / "install";
    for (auto _ : state) {
        state.PauseTiming();
        cut.copyTo(install);
        state.ResumeTiming();
        auto r = installation::recoverInstall(install);
        if (!r || r->outcome != (finished ? installation::Recovery::Finished : installation::Recovery::RolledBack))
            state.SkipWithError("the recovery did not take the expected way");
    }
    state.counters["files"] = cut.files;
}
BENCHMARK(BM_RecoverCutShortUpdate)->ArgName("finished")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
