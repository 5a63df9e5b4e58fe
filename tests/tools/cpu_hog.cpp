// Keeps CPUs busy for the stress run of scripts/test: one spinning thread per
// requested CPU, until it is killed, its parent goes away, or the time limit
// passes (so a hog can never outlive a broken run for long).
#include <sys/prctl.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

int main(int argc, char** argv)
{
    // Ends with the script that started it, however that script ends.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    const int threads = argc > 1 ? std::max(1, std::atoi(argv[1])) : 2;
    const int limitSeconds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3 * 3600;
    std::atomic<bool> stop { false };
    std::vector<std::thread> spinners;
    for (int i = 0; i < threads; ++i) {
        spinners.emplace_back([&stop] {
            volatile std::uint64_t x = 0;
            while (!stop.load(std::memory_order_relaxed))
                x = x * 6364136223846793005ull + 1442695040888963407ull;
        });
    }
    std::this_thread::sleep_for(std::chrono::seconds(limitSeconds));
    stop = true;
    for (auto& t : spinners)
        t.join();
    std::fprintf(stderr, "cpu_hog: time limit reached\n");
    return 0;
}
