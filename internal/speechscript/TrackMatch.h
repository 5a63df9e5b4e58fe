#pragma once

#include <string_view>

// What Tracker::Match reports, and the score thresholds matching applies.
namespace speechscript {

struct TrackMatch {
    bool ok = false;  // when false every other field is zero
    int start = 0;    // first reference position of the span
    int end = 0;      // reference position just after the span
    int unit = 0;     // unit owning the middle rune of the span
    double score = 0; // 1 - cost / n of the accepted alignment
    bool allShown = false; // every unit under the span with text is shown

    friend bool operator==(const TrackMatch&, const TrackMatch&) = default;
};

// The score a match beyond the expected limit needs: long queries may jump
// on a weaker score than short ones, CJK queries sooner than others.
double skipScoreFor(std::u32string_view query);
// The score a whole-script match needs.
double globalScoreFor(std::u32string_view query);

} // namespace speechscript
