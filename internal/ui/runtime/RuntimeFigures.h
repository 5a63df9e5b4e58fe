#pragma once

#include <cstdint>

// The figures the diagnostics ticker reads from parts it does not know: the
// translation road's counters, the audience display's update counters and
// the process's memory. Plain values, copied once per tick.
namespace ui {

// The translation road's counters: running totals in the figures, their
// change over one window in the service-quality deltas.
struct TranslationCounts {
    std::uint64_t requested = 0;
    std::uint64_t completed = 0;
    std::uint64_t contextCanceled = 0;
    std::uint64_t superseded = 0;
    std::uint64_t dropStale = 0;
    std::uint64_t targetCompleted = 0;
    std::uint64_t targetSuccess = 0;
    std::uint64_t targetFailed = 0;
    std::uint64_t targetTimeout = 0;
    std::uint64_t firstTargetDisplayed = 0;
};

struct TranslationFigures : TranslationCounts {
    std::uint64_t costTotalMS = 0;
    std::uint64_t costLastMS = 0;
    std::uint64_t costMaxMS = 0;
    std::uint64_t firstDisplayTotalMS = 0;
    std::uint64_t firstDisplayLastMS = 0;
    std::uint64_t firstDisplayMaxMS = 0;
    std::uint64_t accumPeak = 0;
};

struct AudienceFigures {
    std::uint64_t preview = 0;
    std::uint64_t final = 0;
    std::uint64_t noopSkip = 0;
};

struct MemoryFigures {
    std::uint64_t inUse = 0;          // bytes allocated and not freed
    std::uint64_t totalAllocated = 0; // bytes allocated since start (0: not kept by the allocator)
    std::uint64_t fromSystem = 0;     // bytes obtained from the system
    std::uint64_t reclamations = 0;   // completed reclamation cycles (none without a collector)
};

// glibc's mallinfo2: in use = ordinary plus mapped blocks, from the system =
// arena plus mapped blocks. The allocator keeps no running total, and there
// is no collector, so those two stay 0.
MemoryFigures readProcessMemory();

} // namespace ui
