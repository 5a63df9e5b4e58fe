#include "internal/speechscript/Align.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

namespace speechscript {

// Six rows of (cost, start) pairs for the previous row, the current row and
// the gap state; beside them a bitmap of the runes present in the window and,
// per query position, how many of the remaining query runes are absent from
// it: each such rune costs at least one edit, which bounds the final cost
// long before the last row. And a bitmap of the window's runs of runes, by
// hash, for the search of query pieces the window holds verbatim.
struct AlignRows::Buffers {
    std::vector<int> prevCost, prevStart, curCost, curStart, gapCost, gapStart;
    std::vector<std::uint64_t> present;
    std::vector<int> absentAfter;
    std::vector<std::uint64_t> runs;
};

AlignRows::AlignRows()
    : m_buffers(std::make_unique<Buffers>())
{
}
AlignRows::~AlignRows() = default;
AlignRows::AlignRows(AlignRows&&) noexcept = default;
AlignRows& AlignRows::operator=(AlignRows&&) noexcept = default;

namespace {

constexpr int PresentBits = 1 << 14;

unsigned presentSlot(char32_t r)
{
    return (static_cast<std::uint32_t>(r) * 2654435761u) >> (32 - 14);
}

void ensure(std::vector<int>& row, std::size_t size)
{
    if (row.size() < size)
        row.resize(size);
}

// Runs of runes are hashed polynomially, so that the hash rolls along the
// window one rune at a time, and marked in a bitmap at the top bits of the
// hash mixed once more.
constexpr std::uint64_t RunBase = 0x100000001B3ull;
constexpr int RunSlotBits = 16;

unsigned runSlot(std::uint64_t h)
{
    return static_cast<unsigned>((h * 0x9E3779B97F4A7C15ull) >> (64 - RunSlotBits));
}

std::uint64_t runHash(std::u32string_view run)
{
    std::uint64_t h = 0;
    for (char32_t r : run)
        h = h * RunBase + r;
    return h;
}

// Every edit of an alignment costs at least a whole edit (10): a query rune
// substituted or left unmatched, or one run of skipped reference runes. An
// edit spoils at most one of `pieces` consecutive parts of the query, so with
// fewer edits than pieces one part is matched rune for rune and occurs
// verbatim in the window.
//
// Each part is at least `shortest` runes long and occurs only where its
// first `shortest` runes do. One pass marks the hash of every run of that
// length in the window, and only a part whose first runes are marked is
// searched for: searching the window for every part would be most of what a
// result the script lacks costs, many parts against each of many windows.
bool somePieceOccurs(std::u32string_view q, std::u32string_view window, int pieces, std::vector<std::uint64_t>& runs)
{
    const auto n = q.size();
    if (static_cast<std::size_t>(pieces) > n / 2)
        return true;
    const auto p = static_cast<std::size_t>(pieces);
    const auto shortest = n / p;
    if (window.size() < shortest)
        return false;
    runs.assign((std::size_t { 1 } << RunSlotBits) / 64, 0);
    auto mark = [&runs](std::uint64_t h) {
        const auto s = runSlot(h);
        runs[s >> 6] |= std::uint64_t { 1 } << (s & 63);
    };
    // The weight of the rune that leaves the run as the next one enters.
    std::uint64_t leaving = 1;
    for (std::size_t k = 1; k < shortest; ++k)
        leaving *= RunBase;
    std::uint64_t h = runHash(window.substr(0, shortest));
    mark(h);
    for (std::size_t j = shortest; j < window.size(); ++j) {
        h = (h - window[j - shortest] * leaving) * RunBase + window[j];
        mark(h);
    }
    for (std::size_t i = 0; i < p; ++i) {
        const auto from = n * i / p, to = n * (i + 1) / p;
        const auto s = runSlot(runHash(q.substr(from, shortest)));
        if (!((runs[s >> 6] >> (s & 63)) & 1))
            continue;
        if (window.find(q.substr(from, to - from)) != std::u32string_view::npos)
            return true;
    }
    return false;
}

} // namespace

int costLimitFor(double score, int n)
{
    if (score <= 0)
        return NoCostLimit;
    double raw = (1.0 - score) * 10.0 * n;
    int c = static_cast<int>(std::max(0.0, std::floor(raw))) + 2;
    while (c >= 0 && alignScore(c, n) < score)
        --c;
    return c;
}

Alignment alignSemiGlobal(std::u32string_view q, std::u32string_view ref, int lo, int hi, int anchor,
    std::span<const std::uint8_t> isStart, int maxCost)
{
    AlignRows rows;
    return alignSemiGlobal(rows, q, ref, lo, hi, anchor, isStart, maxCost);
}

Alignment alignSemiGlobal(AlignRows& rows, std::u32string_view q, std::u32string_view ref, int lo, int hi,
    int anchor, std::span<const std::uint8_t> isStart, int maxCost)
{
    const int n = static_cast<int>(q.size());
    const int m = hi - lo;
    if (m <= 0 || n == 0)
        return { lo, lo, 10 * n };

    AlignRows::Buffers& b = rows.buffers();
    const auto width = static_cast<std::size_t>(m) + 1;
    ensure(b.prevCost, width);
    ensure(b.prevStart, width);
    ensure(b.curCost, width);
    ensure(b.curStart, width);
    ensure(b.gapCost, width);
    ensure(b.gapStart, width);
    int* pc = b.prevCost.data();
    int* ps = b.prevStart.data();
    int* cc = b.curCost.data();
    int* cs = b.curStart.data();
    int* gc = b.gapCost.data();
    int* gs = b.gapStart.data();
    const std::uint8_t* st = isStart.data();
    const char32_t* w = ref.data() + lo;

    const bool limited = maxCost != NoCostLimit;
    int* absentAfter = nullptr;
    if (limited) {
        b.present.assign(PresentBits / 64, 0);
        for (int j = 0; j < m; ++j) {
            auto s = presentSlot(w[j]);
            b.present[s >> 6] |= std::uint64_t { 1 } << (s & 63);
        }
        ensure(b.absentAfter, static_cast<std::size_t>(n) + 1);
        absentAfter = b.absentAfter.data();
        absentAfter[n] = 0;
        for (int i = n - 1; i >= 0; --i) {
            auto s = presentSlot(q[i]);
            bool there = (b.present[s >> 6] >> (s & 63)) & 1;
            absentAfter[i] = absentAfter[i + 1] + (there ? 0 : 10);
        }
        if (absentAfter[0] > maxCost)
            return { lo, lo, absentAfter[0] };
        if (!somePieceOccurs(q, std::u32string_view(w, static_cast<std::size_t>(m)), maxCost / 10 + 1, b.runs))
            return { lo, lo, (maxCost / 10 + 1) * 10 };
    }

    for (int j = 0; j <= m; ++j) {
        pc[j] = 0;
        ps[j] = lo + j;
    }
    const int unreachable = 2 * (10 * n + 10);
    // Keeps the incumbent unless the challenger is cheaper, or as cheap and
    // starting at a unit start where the incumbent does not.
    auto better = [st](int c, int s, int incC, int incS) {
        return c < incC || (c == incC && st[s] && !st[incS]);
    };
    for (int i = 1; i <= n; ++i) {
        const char32_t qi = q[i - 1];
        cc[0] = 10 * i;
        cs[0] = lo;
        gc[0] = unreachable;
        gs[0] = lo;
        int rowMin = cc[0];
        for (int j = 1; j <= m; ++j) {
            int bc = pc[j - 1] + (qi == w[j - 1] ? 0 : 10);
            int bs = ps[j - 1];
            if (better(pc[j] + 10, ps[j], bc, bs)) {
                bc = pc[j] + 10;
                bs = ps[j];
            }
            if (better(cc[j - 1] + 10, cs[j - 1], bc, bs)) {
                bc = cc[j - 1] + 10;
                bs = cs[j - 1];
            }
            int g = cc[j - 1] + 17;
            int gsv = cs[j - 1];
            if (better(gc[j - 1] + 2, gs[j - 1], g, gsv)) {
                g = gc[j - 1] + 2;
                gsv = gs[j - 1];
            }
            gc[j] = g;
            gs[j] = gsv;
            if (better(g, gsv, bc, bs)) {
                bc = g;
                bs = gsv;
            }
            cc[j] = bc;
            cs[j] = bs;
            rowMin = std::min(rowMin, bc);
        }
        // Every cell of a later row costs at least the cheapest cell of this
        // one, plus one edit per remaining query rune the window lacks.
        if (limited && rowMin + absentAfter[i] > maxCost)
            return { lo, lo, rowMin + absentAfter[i] };
        std::swap(pc, cc);
        std::swap(ps, cs);
    }

    int bestCost = 10 * n + 10, bestStart = lo, bestEnd = lo;
    std::int64_t bestDist = 0;
    for (int j = 1; j <= m; ++j) {
        const int s = ps[j];
        const std::int64_t dist = s >= anchor ? std::int64_t { s } - anchor : 3 * (std::int64_t { anchor } - s);
        if (pc[j] < bestCost || (pc[j] == bestCost && dist < bestDist)) {
            bestCost = pc[j];
            bestDist = dist;
            bestStart = s;
            bestEnd = lo + j;
        }
    }
    return { bestStart, bestEnd, bestCost };
}

} // namespace speechscript
