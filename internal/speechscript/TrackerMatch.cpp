#include <algorithm>
#include <cmath>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "internal/core/Utf8.h"
#include "internal/speechscript/Align.h"
#include "internal/speechscript/Normalize.h"
#include "internal/speechscript/Tracker.h"

namespace speechscript {

namespace {

constexpr int QueryCut = 400;

struct Window {
    int behind, ahead;
    double minScore;
};

Window windowFor(int n)
{
    if (n <= 3)
        return { 4, 24, 1.0 };
    return { 30, std::max(300, 4 * n), n <= 7 ? 0.85 : 0.8 };
}

// Orders the positions of `ref`'s trigrams by trigram, positions ascending
// among equals, in time linear in the text: each rune gets its rank among
// the distinct runes (so ranks order as runes do), and three stable counting
// passes order the positions by the third, second and first rank. On a long
// script what the passes move and read comes from beyond the caches, so it
// is kept small: only positions move, the ranks are read from an array of
// `Rank` (the narrowest that holds them), and nothing is written per
// trigram, the last pass's buckets being the runs of each first rune. Gives
// where each rank's run starts in `positions`, with the end last.
template<class Rank>
std::vector<int> orderTrigrams(std::u32string_view ref, std::span<const std::uint16_t> bmpRank,
    std::span<const char32_t> astral, std::size_t ranks, std::vector<int>& positions)
{
    const int size = static_cast<int>(ref.size());
    const int count = std::max(0, size - 2);
    std::vector<Rank> rank(ref.size());
    std::vector<int> tally(ranks, 0);
    const auto astralBase = ranks - astral.size();
    for (int i = 0; i < size; ++i) {
        const char32_t r = ref[i];
        rank[i] = static_cast<Rank>(r < 0x10000
                ? bmpRank[r]
                : astralBase + static_cast<std::size_t>(std::lower_bound(astral.begin(), astral.end(), r) - astral.begin()));
        ++tally[rank[i]];
    }
    // Where each rank's run starts when the positions are ordered by the
    // rank `digit` runes on: every rank's tally less the runes no trigram
    // has in that place.
    std::vector<int> bucket(ranks);
    auto startBuckets = [&](int digit) {
        std::copy(tally.begin(), tally.end(), bucket.begin());
        for (int i = 0; i < std::min(digit, size); ++i)
            --bucket[rank[i]];
        for (int i = count + digit; i < size; ++i)
            --bucket[rank[i]];
        int sum = 0;
        for (auto& b : bucket)
            sum += std::exchange(b, sum);
    };
    positions.resize(static_cast<std::size_t>(count));
    std::vector<int> other(positions.size());
    startBuckets(2);
    for (int i = 0; i < count; ++i)
        other[bucket[rank[i + 2]]++] = i;
    startBuckets(1);
    for (int p : other)
        positions[bucket[rank[p + 1]]++] = p;
    startBuckets(0);
    std::vector<int> starts(bucket);
    starts.push_back(count);
    for (int p : positions)
        other[bucket[rank[p]]++] = p;
    positions.swap(other);
    return starts;
}

int distanceFrom(int s, int anchor) { return s >= anchor ? s - anchor : 3 * (anchor - s); }

} // namespace

double skipScoreFor(std::u32string_view q)
{
    const auto n = q.size();
    const bool cjk = mostlyCJKRunes(q);
    if (n >= (cjk ? 16u : 48u))
        return 0.8;
    if (n < (cjk ? 10u : 30u))
        return 0.9;
    return 0.85;
}

double globalScoreFor(std::u32string_view q) { return std::min(0.85, skipScoreFor(q)); }

std::u32string Tracker::normalize(std::u32string_view runes) const
{
    return normalizeWithPosMode(runes, m_r.names).runes;
}

TrackMatch Tracker::Match(std::string_view text) const
{
    std::lock_guard lock(m_mu);
    const auto runes = core::utf8::runes(text);
    auto m = matchRunesLocked(normalize(runes), true, 0, 0);
    if (m.ok)
        return m;
    return matchTrimmedLocked(runes);
}

// `prune` only lets hopeless alignments stop early: a match scoring below it
// is of no use to the caller, whatever it would have been.
TrackMatch Tracker::matchRunesLocked(std::u32string_view q, bool global, double floor, double prune) const
{
    const Reference& r = m_r;
    if (q.size() < 2 || r.size() == 0)
        return {};
    if (q.size() > QueryCut)
        q = q.substr(q.size() - QueryCut);
    const int n = static_cast<int>(q.size());
    const auto win = windowFor(n);
    const int lo = std::max(0, m_cursor - win.behind);
    const int hi = std::min(r.size(), m_cursor + win.ahead);
    double required = std::max(win.minScore, floor);
    auto a = alignSemiGlobal(m_rows, q, r.ref, lo, hi, m_cursor, r.isStart, costLimitFor(std::max(required, prune), n));
    int s = a.start, e = a.end, cost = a.cost;
    double score = alignScore(cost, n);
    if (required > score) {
        if (n < 8 || !global)
            return {};
        required = std::max(globalScoreFor(q), floor);
        auto g = globalAlignLocked(q, costLimitFor(std::max(required, prune), n));
        s = g.start;
        e = g.end;
        cost = g.cost;
        score = alignScore(cost, n);
        if (required > score)
            return {};
    }
    if (s >= e)
        return {};
    if (s >= expectedLimitLocked() && score < skipScoreFor(q))
        return {};
    return { true, s, e, r.unitOf[(s + e - 1) / 2], score, allShownLocked(s, e) };
}

bool Tracker::allShownLocked(int start, int end) const
{
    for (int u = m_r.unitOf[start]; u <= m_r.unitOf[end - 1]; ++u)
        if (m_r.hasText[u] && !m_units[u].manual)
            return false;
    return true;
}

int Tracker::expectedLimitLocked() const
{
    const Reference& r = m_r;
    if (r.size() == 0)
        return 0;
    const int p = m_cursor < r.size() ? m_cursor : r.size() - 1;
    int u = r.unitOf[p];
    const int count = r.unitCount();
    if (r.starts[u] < m_cursor && u + 1 < count)
        ++u;
    while (m_units[u].done && u + 1 < count)
        ++u;
    return r.ends[u];
}

const Tracker::Grams& Tracker::gramsLocked() const
{
    if (m_grams)
        return *m_grams;
    auto g = std::make_unique<Grams>();
    // Runes of the Basic Multilingual Plane are ranked in a table, the few
    // others sorted on their own.
    std::vector<std::uint16_t> bmpRank(0x10000, 0);
    std::vector<char32_t> astral;
    for (char32_t r : m_r.ref) {
        if (r >= 0x10000)
            astral.push_back(r);
        else if (!bmpRank[r]) {
            bmpRank[r] = 1;
            g->alphabet.push_back(r);
        }
    }
    std::sort(g->alphabet.begin(), g->alphabet.end());
    std::sort(astral.begin(), astral.end());
    astral.erase(std::unique(astral.begin(), astral.end()), astral.end());
    for (std::size_t i = 0; i < g->alphabet.size(); ++i)
        bmpRank[g->alphabet[i]] = static_cast<std::uint16_t>(i);
    g->alphabet.insert(g->alphabet.end(), astral.begin(), astral.end());
    const auto ranks = g->alphabet.size();
    g->starts = ranks <= 0x10000 ? orderTrigrams<std::uint16_t>(m_r.ref, bmpRank, astral, ranks, g->positions)
                                 : orderTrigrams<std::uint32_t>(m_r.ref, bmpRank, astral, ranks, g->positions);
    m_grams = std::move(g);
    return *m_grams;
}

Tracker::Found Tracker::globalAlignLocked(std::u32string_view q, int maxCost) const
{
    const Reference& r = m_r;
    const int n = static_cast<int>(q.size());
    if (n <= 2 || r.size() <= 4 * n + 2000) {
        auto a = alignSemiGlobal(m_rows, q, r.ref, 0, r.size(), m_cursor, r.isStart, maxCost);
        return { a.start, a.end, a.cost };
    }
    const Grams& g = gramsLocked();
    std::vector<int> votes(static_cast<std::size_t>(r.size() / 16) + 1, 0);
    // A trigram's positions are found among its first rune's run by the
    // two runes after it.
    auto rest = [&r](int p) { return std::pair { r.ref[p + 1], r.ref[p + 2] }; };
    for (int i = 0; i + 2 < n; ++i) {
        auto first = std::lower_bound(g.alphabet.begin(), g.alphabet.end(), q[i]);
        if (first == g.alphabet.end() || *first != q[i])
            continue;
        const auto k = first - g.alphabet.begin();
        const std::span<const int> run(g.positions.data() + g.starts[k], g.positions.data() + g.starts[k + 1]);
        for (int p : std::ranges::equal_range(run, std::pair { q[i + 1], q[i + 2] }, {}, rest)) {
            int d = p - i;
            ++votes[d < 0 ? 0 : d / 16];
        }
    }
    const int threshold = std::max(2, (n - 2) / 5);
    struct Candidate {
        int votes, bin;
    };
    std::vector<Candidate> cands;
    const int bins = static_cast<int>(votes.size());
    for (int b = 0; b < bins; ++b) {
        int sum = votes[b] + (b > 0 ? votes[b - 1] : 0) + (b + 1 < bins ? votes[b + 1] : 0);
        if (sum < threshold)
            continue;
        auto at = std::find_if(cands.begin(), cands.end(), [&](const Candidate& c) { return c.votes < sum; });
        cands.insert(at, { sum, b });
        if (cands.size() > 3)
            cands.resize(3);
    }
    Found best { 0, 0, 10 * n };
    int bestDist = 0;
    for (const auto& c : cands) {
        const int lo = std::max(0, 16 * c.bin - 56);
        const int hi = std::min(r.size(), 16 * c.bin + n + n / 4 + 72);
        // A candidate that cannot at least tie the best so far stops early.
        auto a = alignSemiGlobal(m_rows, q, r.ref, lo, hi, m_cursor, r.isStart, std::min(maxCost, best.cost));
        if (a.start >= a.end)
            continue;
        int dist = distanceFrom(a.start, m_cursor);
        if (a.cost < best.cost || (a.cost == best.cost && dist < bestDist)) {
            best = { a.start, a.end, a.cost };
            bestDist = dist;
        }
    }
    return best;
}

TrackMatch Tracker::matchTrimmedLocked(std::u32string_view text) const
{
    std::vector<std::u32string> words;
    int total = 0;
    for (std::size_t i = 0; i < text.size();) {
        if (!normRune(text[i])) {
            ++i;
            continue;
        }
        std::size_t j = i;
        while (j < text.size() && normRune(text[j]))
            ++j;
        auto w = normalize(text.substr(i, j - i));
        if (!w.empty()) {
            total += static_cast<int>(w.size());
            words.push_back(std::move(w));
        }
        i = j;
    }
    const int w = static_cast<int>(words.size());
    TrackMatch best;
    int bestD = 0;
    std::u32string joined;
    std::vector<int> before(static_cast<std::size_t>(w) + 1, 0);
    for (int x = 0; x < w; ++x)
        before[x + 1] = before[x] + static_cast<int>(words[x].size());
    // Past the query cut, every k that keeps more than the cut for one l
    // aligns the same last runes as the first such k, and could only tie it
    // with a shorter d, which never wins.
    std::vector<std::uint8_t> cutTried(static_cast<std::size_t>(w) + 1, 0);
    for (int k = 0; k < w && k <= 8; ++k) {
        for (int l = w; l > k && w - l <= 8; --l) {
            if (k == 0 && l == w)
                continue;
            const int d = before[l] - before[k];
            if (d < 8 || d < 0.6 * total)
                continue;
            if (d > QueryCut) {
                if (cutTried[l])
                    continue;
                cutTried[l] = 1;
            }
            joined.clear();
            for (int x = k; x < l; ++x)
                joined += words[x];
            auto m = matchRunesLocked(joined, false, 0.9, best.ok ? best.score : 0);
            if (m.ok && (!best.ok || m.score > best.score || (m.score == best.score && d > bestD))) {
                best = m;
                bestD = d;
            }
        }
    }
    return best;
}

std::pair<int, double> Tracker::NearUnit(std::string_view text) const
{
    std::lock_guard lock(m_mu);
    const Reference& r = m_r;
    auto q = normalize(core::utf8::runes(text));
    if (q.empty() || r.size() == 0)
        return { -1, 0 };
    const int n = static_cast<int>(q.size());
    const int lo = std::max(0, m_cursor - 300);
    const int u = std::min(r.unitOf[std::min(m_cursor, r.size() - 1)] + 3, r.unitCount() - 1);
    const int hi = std::min(r.size(), std::max(m_cursor + 300, r.ends[u]));
    auto a = alignSemiGlobal(m_rows, q, r.ref, lo, hi, m_cursor, r.isStart);
    if (a.start >= a.end)
        return { -1, 0 };
    return { r.unitOf[(a.start + a.end - 1) / 2], std::max(0.0, alignScore(a.cost, n)) };
}

double Tracker::NearScore(std::string_view text) const { return NearUnit(text).second; }

std::pair<bool, double> Tracker::UnitProgress(std::string_view text, int unit, double expected) const
{
    std::lock_guard lock(m_mu);
    if (!validUnit(unit))
        return { false, 0 };
    const Reference& r = m_r;
    const int S = r.starts[unit], E = r.ends[unit], L = E - S;
    std::u32string q = normalize(core::utf8::runes(text));
    if (L == 0 || q.size() < 4)
        return { false, 0 };
    std::u32string_view kept = q;
    if (static_cast<int>(kept.size()) > L)
        kept = kept.substr(kept.size() - L);
    const int n = static_cast<int>(kept.size());
    const double need = n >= 8 ? 0.5 : 0.75;
    // The anchor only breaks ties, and one outside the unit orders the starts
    // as its nearest edge does; clamping keeps a fraction far outside 0..1
    // (or NaN) from overflowing the conversion.
    double into = expected * L;
    into = std::isnan(into) ? 0 : std::clamp(into, 0.0, static_cast<double>(L));
    const int anchor = S + static_cast<int>(into);
    auto a = alignSemiGlobal(m_rows, kept, r.ref, S, E, anchor, r.isStart, costLimitFor(need, n));
    if (a.start < a.end && alignScore(a.cost, n) >= need)
        return { true, static_cast<double>(a.end - S) / L };
    return { false, 0 };
}

} // namespace speechscript
