// The web service client's local work: hashing a plan script as it is
// written, protecting the saved login, and decoding a long scene list.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <random>

#include <nlohmann/json.hpp>

#include "internal/billing/Records.h"
#include "internal/core/Files.h"
#include "internal/core/Sha256.h"
#include "internal/platform/DataProtector.h"

namespace {

namespace fs = std::filesystem;

// Each iteration hashes 64 pieces into a fresh state, so the argument sets the size of one update:
// 16 KiB pieces make 1 MiB per digest, 256 KiB pieces 16 MiB.
void BM_Sha256Streaming(benchmark::State& state)
{
    std::string piece(static_cast<std::size_t>(state.range(0)), 'x');
    for (auto _ : state) {
        core::Sha256 h;
        for (int i = 0; i < 64; ++i)
            h.update(piece);
        benchmark::DoNotOptimize(h.hexDigest());
    }
    state.SetBytesProcessed(state.iterations() * 64 * state.range(0));
}
BENCHMARK(BM_Sha256Streaming)->Arg(16 << 10)->Arg(256 << 10);

// A key-file protector in a temporary folder of its own. The random suffix keeps concurrent runs
// apart, and the fixed machine id is written before the protector is made from its path.
struct ProtectorFiles {
    fs::path dir = fs::temp_directory_path() / ("protect-bench-" + std::to_string(std::random_device()()));
    std::unique_ptr<platform::DataProtector> p;
    ProtectorFiles()
    {
        (void)core::writeFileAtomic(dir / "machine-id", "0123456789abcdef0123456789abcdef");
        p = platform::makeKeyFileProtector({ dir / ".protect_key", { dir / "machine-id" } });
    }
    ~ProtectorFiles()
    {
        // The error_code overload reports failure without throwing, which a destructor must not
        // do.
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
};

// A saved login: the key file is read and the key derived on every call.
void BM_ProtectUnprotectLogin(benchmark::State& state)
{
    ProtectorFiles f;
    const std::string login = R"({"username":"operator","password":"a long password 12345"})";
    // One iteration is a full round trip; both calls pass the same label string, and unprotect
    // gets the blob just made.
    for (auto _ : state) {
        auto blob = f.p->protect(login, "simulTalk-saved-login-key-v1.0");
        benchmark::DoNotOptimize(f.p->unprotect(*blob, "simulTalk-saved-login-key-v1.0"));
    }
}
BENCHMARK(BM_ProtectUnprotectLogin);

// Builds the answer before the timed loop, so only decodeList is measured, not JSON construction
// or text parsing. With 50 terms a scene, 100 scenes carry 5000 terms.
void BM_DecodeSceneList(benchmark::State& state)
{
    nlohmann::json scenes = nlohmann::json::array();
    for (int i = 0; i < state.range(0); ++i) {
        nlohmann::json terms = nlohmann::json::array();
        for (int t = 0; t < 50; ++t)
            terms.push_back("术语" + std::to_string(t));
        // The extra braces around the term group make it a one-element array holding an object;
        // with one pair fewer it would be the object itself.
        scenes.push_back({ { "id", i }, { "name", "场景" + std::to_string(i) }, { "description", "年度会议" },
            { "template", "medical" }, { "term_groups", { { { "lang", "中文" }, { "terms", terms } } } },
            { "created_at", "2026-03-01T09:30:00+08:00" }, { "updated_at", "2026-03-01T09:30:00+08:00" } });
    }
    nlohmann::json answer { { "scenes", scenes }, { "max_scenes", 6 } };
    for (auto _ : state) {
        // A fresh vector each time, so growing it and freeing its scenes are part of the measure.
        std::vector<billing::MeetingScene> out;
        benchmark::DoNotOptimize(billing::decodeList(answer, "scenes", out));
    }
}
BENCHMARK(BM_DecodeSceneList)->Arg(6)->Arg(100);

} // namespace
