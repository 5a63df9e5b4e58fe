#pragma once

#include <cstdint>
#include <string>
#include <utility>

#include "internal/ui/runtime/RuntimeFigures.h"

// The one-minute service-quality verdict: counter deltas in, six checks, a
// status key ("slo_ok" / "slo_alert") and the texts the console shows. Pure
// functions; the diagnostics ticker calls them on its own task.
namespace ui {

// Counter changes over one window, and the latency percentiles of its last
// 60 s.
struct SloWindowDeltas : TranslationCounts {
    std::uint64_t noop = 0;
    std::uint64_t firstTargetP95 = 0;
    std::uint64_t previewP95 = 0;
    std::uint64_t sentenceEndP95 = 0;
};

struct SloStatusFlags {
    bool successOK = true;
    bool failedOK = true;
    bool timeoutOK = true;
    bool noopOK = true;
    bool firstTargetOK = true;
    bool sentenceEndOK = true;
    std::uint64_t successPct = 0;
    std::uint64_t failedPct = 0;
    std::uint64_t timeoutPct = 0;
    std::uint64_t firstTargetP95 = 0;
    std::uint64_t previewP95 = 0;
    std::uint64_t sentenceEndP95 = 0;
    std::uint64_t noopDelta = 0;
};

// part * 100 / whole rounded down; 0 for a whole of 0.
std::uint64_t pctOf(std::uint64_t part, std::uint64_t whole);
// The same, at most 100.
std::uint64_t cappedPctOf(std::uint64_t part, std::uint64_t whole);

// The six checks of a window. No requests pass every check that depends on
// them; no finished target passes the success check.
SloStatusFlags sloStatusFlags(const SloWindowDeltas& d);

// (status key, status text): "slo_alert" listing each failed check, or
// "slo_ok" with the window's figures. previewP95 is not part of the text.
std::pair<std::string, std::string> buildSLOStatusText(const SloStatusFlags& f);

// "SLO看板(60s) ..." shown in the diagnostics label after a window closes.
std::string sloBoardText(const SloWindowDeltas& d);
// The window's log line, beginning with the status key.
std::string sloWindowLine(std::string_view statusKey, const SloWindowDeltas& d);

} // namespace ui
