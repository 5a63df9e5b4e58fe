#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

#include "internal/meetingai/TermRecords.h"

namespace meetingai {

// The diff table of one sentence pair is limited to this many cells (about
// 8 MB): a corrected text pasted from elsewhere must not exhaust memory. A
// pair whose differing middle exceeds it yields no fragment; such a rewrite
// is far beyond the 60-character limit of a fragment anyway.
inline constexpr std::size_t maxCorrectionDiffCells = 4'000'000;

// The small changed fragments between a produced sentence and the operator's
// corrected version, in text order; empty when nothing qualifies. Only these
// fragments ever leave the machine, never whole sentences.
std::vector<CorrectionFragment> DiffCorrection(std::string_view produced, std::string_view corrected);

} // namespace meetingai
