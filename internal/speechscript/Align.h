#pragma once

#include <climits>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

// Where a short normalised query fits best inside a window of a tracker's
// reference: the whole query is aligned, the span in the reference may start
// and end anywhere in the window. Pure apart from the row buffers it works
// in, which belong to the caller.
namespace speechscript {

// The rows of alignments, kept by their owner (a tracker) between calls so
// that a warm call allocates nothing. One call at a time per AlignRows: a
// tracker's calls hold its lock.
class AlignRows {
public:
    AlignRows();
    ~AlignRows();
    AlignRows(AlignRows&&) noexcept;
    AlignRows& operator=(AlignRows&&) noexcept;

    struct Buffers;
    Buffers& buffers() { return *m_buffers; }

private:
    std::unique_ptr<Buffers> m_buffers;
};

struct Alignment {
    int start = 0;
    int end = 0;
    int cost = 0; // in tenths of an edit

    double editCost() const { return cost / 10.0; }
};

inline constexpr int NoCostLimit = INT_MAX;

// Aligns `query` against reference positions lo..hi-1. Ties between equally
// cheap paths prefer one starting at a unit start (`isStart`, one flag per
// reference position and one past the end); ties between end points prefer
// the start nearest `anchor`, a start behind it counting three times.
//
// `maxCost` is the largest cost (tenths) the caller can still accept. Once no
// alignment can stay within it, the call stops early and returns
// start == end == lo with some cost above `maxCost`; any answer within the
// limit is exactly the unlimited answer.
Alignment alignSemiGlobal(AlignRows& rows, std::u32string_view query, std::u32string_view reference, int lo,
    int hi, int anchor, std::span<const std::uint8_t> isStart, int maxCost = NoCostLimit);
// The same in rows of its own, for a one-off call.
Alignment alignSemiGlobal(std::u32string_view query, std::u32string_view reference, int lo, int hi,
    int anchor, std::span<const std::uint8_t> isStart, int maxCost = NoCostLimit);

// The score callers give an alignment: 1 - cost / n.
inline double alignScore(int costTenths, int n) { return 1.0 - (costTenths / 10.0) / n; }

// The largest cost (tenths) whose score for n query runes is at least
// `score`; -1 when none is.
int costLimitFor(double score, int n);

} // namespace speechscript
