/*
 * Finds where recognised text falls in a script by approximate alignment. The constructor joins
 * the normalised units into one rune string, and positions throughout are indexes into it. match()
 * tries a window round the cursor, then the whole script, then the text with words trimmed from
 * its ends; nearUnit() and unitProgress() ask narrower questions of the same align(). Cursor and
 * unit flags come in with each call through State.
 */
#pragma once

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "internal/core/Utf8.h"
#include "internal/speechscript/Normalize.h"
#include "internal/speechscript/Script.h"
#include "internal/speechscript/TrackMatch.h"

// A plain transcription of tracker matching: every alignment runs to its
// last row over freshly allocated rows, the trimmed search tries every word
// range, nothing is cached. The tracker's state is given with each call.
// Tests hold the tracker's shortcuts to its answers.
namespace speechscript::plain {

// `cursor` is a position in the joined reference; `done` and `manual` are indexed by unit and need
// an entry for each one.
struct State {
    int cursor = 0;
    std::vector<bool> done, manual;
};

// The half-open range [s, e) of the reference and its cost, ten per plain edit. Equal ends mean
// nothing was matched.
struct Aligned {
    int s, e, cost;
};

// Matches all of `q` against any stretch of ref[lo, hi). Each cell carries its cost and the
// position where its path began, so no walk back is needed.
inline Aligned align(const std::u32string& q, const std::u32string& ref, int lo, int hi, int anchor,
    const std::vector<bool>& isStart)
{
    const int n = static_cast<int>(q.size()), m = hi - lo;
    if (m <= 0 || n == 0)
        return { lo, lo, 10 * n };
    struct Cell {
        int c, s;
    };
    // On equal cost the incumbent stays, unless only the challenger begins at a unit start.
    auto choose = [&](Cell inc, Cell ch) {
        return (ch.c < inc.c || (ch.c == inc.c && isStart[ch.s] && !isStart[inc.s])) ? ch : inc;
    };
    std::vector<Cell> prev(m + 1), cur(m + 1), gap(m + 1);
    // A match may begin anywhere in the window at no cost.
    for (int j = 0; j <= m; ++j)
        prev[j] = { 0, lo + j };
    for (int i = 1; i <= n; ++i) {
        cur[0] = { 10 * i, lo };
        // Dearer than opening a gap in column 1, which costs at most 10 * n + 17, so no gap
        // continues from outside the window.
        gap[0] = { 2 * (10 * n + 10), lo };
        for (int j = 1; j <= m; ++j) {
            Cell diag { prev[j - 1].c + (q[i - 1] == ref[lo + j - 1] ? 0 : 10), prev[j - 1].s };
            Cell vert { prev[j].c + 10, prev[j].s };
            Cell best = choose(diag, vert);
            best = choose(best, { cur[j - 1].c + 10, cur[j - 1].s });
            // A run of k skipped reference runes costs 15 + 2k here against 10k singly: "abcd" in
            // "abxxcd" costs 19, while one skipped rune stays at 10.
            gap[j] = choose({ cur[j - 1].c + 17, cur[j - 1].s }, { gap[j - 1].c + 2, gap[j - 1].s });
            cur[j] = choose(best, gap[j]);
        }
        std::swap(prev, cur);
    }
    int bc = 10 * n + 10, bd = 0, bs = lo, be = lo;
    for (int j = 1; j <= m; ++j) {
        int s = prev[j].s;
        // Distance before the anchor counts three times: with the anchor at 10, a start at 16 (6)
        // beats one at 7 (9), but one at 9 (3) beats both. On a full tie the earlier end stays.
        int d = s >= anchor ? s - anchor : 3 * (anchor - s);
        if (prev[j].c < bc || (prev[j].c == bc && d < bd)) {
            bc = prev[j].c;
            bd = d;
            bs = s;
            be = lo + j;
        }
    }
    return { bs, be, bc };
}

class Tracker {
public:
    Tracker(const Script& script, const std::string& lang) : m_names(lang == "日语")
    {
        for (std::size_t u = 0; u < script.Units.size(); ++u) {
            starts.push_back(static_cast<int>(ref.size()));
            auto it = script.Units[u].Text.find(lang);
            auto runes = it == script.Units[u].Text.end() ? std::u32string() : core::utf8::runes(it->second);
            // Taken before normalising, so a unit of nothing but dropped characters has text yet
            // an empty range.
            hasText.push_back(!runes.empty());
            auto norm = normalizeWithPosMode(runes, m_names).runes;
            ref += norm;
            unitOf.insert(unitOf.end(), norm.size(), static_cast<int>(u));
            ends.push_back(static_cast<int>(ref.size()));
        }
        // One entry more than there are runes, because an empty last unit starts at ref.size().
        isStart.assign(ref.size() + 1, false);
        for (int s : starts)
            isStart[s] = true;
    }

    TrackMatch match(const std::string& text, const State& st) const
    {
        auto runes = core::utf8::runes(text);
        auto m = matchRunes(normalizeWithPosMode(runes, m_names).runes, true, 0, st);
        return m.ok ? m : matchTrimmed(runes, st);
    }

    std::pair<int, double> nearUnit(const std::string& text, const State& st) const
    {
        auto q = normalizeWithPosMode(core::utf8::runes(text), m_names).runes;
        const int len = static_cast<int>(ref.size());
        if (q.empty() || len == 0)
            return { -1, 0 };
        int lo = std::max(0, st.cursor - 300);
        // The window reaches at least to the end of the third unit after the cursor's, or of the
        // last unit.
        int u = std::min(unitOf[std::min(st.cursor, len - 1)] + 3, static_cast<int>(starts.size()) - 1);
        int hi = std::min(len, std::max(st.cursor + 300, ends[u]));
        auto a = align(q, ref, lo, hi, st.cursor, isStart);
        if (a.s >= a.e)
            return { -1, 0 };
        // The unit is the one holding the middle rune of the match.
        return { unitOf[(a.s + a.e - 1) / 2], std::max(0.0, 1 - (a.cost / 10.0) / static_cast<double>(q.size())) };
    }

    std::pair<bool, double> unitProgress(const std::string& text, int unit, double f) const
    {
        if (unit < 0 || unit >= static_cast<int>(starts.size()))
            return { false, 0 };
        int S = starts[unit], E = ends[unit], L = E - S;
        auto q = normalizeWithPosMode(core::utf8::runes(text), m_names).runes;
        if (L == 0 || q.size() < 4)
            return { false, 0 };
        // Keeps the newest runes when more was said than the unit holds.
        if (static_cast<int>(q.size()) > L)
            q = q.substr(q.size() - L);
        const int n = static_cast<int>(q.size());
        // `f` places the anchor as a fraction of the unit: S = 100, L = 40 and f = 0.5 give 120.
        auto a = align(q, ref, S, E, S + static_cast<int>(f * L), isStart);
        double score = 1 - (a.cost / 10.0) / n;
        // Four to seven runes need 0.75, so one edit in four runes still passes.
        if (a.s < a.e && score >= (n >= 8 ? 0.5 : 0.75))
            return { true, static_cast<double>(a.e - S) / L };
        return { false, 0 };
    }

    std::u32string ref;
    std::vector<int> unitOf, starts, ends;
    std::vector<bool> isStart, hasText;

private:
    TrackMatch matchRunes(std::u32string q, bool global, double floor, const State& st) const
    {
        const int len = static_cast<int>(ref.size());
        if (q.size() < 2 || len == 0)
            return {};
        if (q.size() > 400)
            q = q.substr(q.size() - 400);
        const int n = static_cast<int>(q.size());
        // Two or three runes must match exactly and close to the cursor. At seven, one plain edit
        // scores 0.857 and passes 0.85; at six it scores 0.833 and fails.
        int behind = n <= 3 ? 4 : 30;
        int ahead = n <= 3 ? 24 : std::max(300, 4 * n);
        double minScore = n <= 3 ? 1.0 : n <= 7 ? 0.85 : 0.8;
        int lo = std::max(0, st.cursor - behind), hi = std::min(len, st.cursor + ahead);
        double required = std::max(minScore, floor);
        auto a = align(q, ref, lo, hi, st.cursor, isStart);
        double score = 1 - (a.cost / 10.0) / n;
        if (required > score) {
            if (n < 8 || !global)
                return {};
            a = globalAlign(q, st);
            // A match from the whole script is held to its own threshold, never below `floor`.
            required = std::max(globalScoreFor(q), floor);
            score = 1 - (a.cost / 10.0) / n;
            if (required > score)
                return {};
        }
        if (a.s >= a.e)
            return {};
        // A start at or past the expected stretch needs the higher proof asked for skipping text.
        if (a.s >= expectedLimit(st) && score < skipScoreFor(q))
            return {};
        bool shown = true;
        // One touched unit that has text and is not manual is enough to clear `shown`.
        for (int u = unitOf[a.s]; u <= unitOf[a.e - 1]; ++u)
            if (hasText[u] && !st.manual[u])
                shown = false;
        return { true, a.s, a.e, unitOf[(a.s + a.e - 1) / 2], score, shown };
    }

    // The limit is the end of the cursor's unit, or of the next once the cursor is inside, moved
    // on over done units. With units of 10 runes, cursor 0 gives 10, cursor 4 gives 20, and 30 if
    // unit 1 is done.
    int expectedLimit(const State& st) const
    {
        const int len = static_cast<int>(ref.size()), count = static_cast<int>(starts.size());
        if (len == 0)
            return 0;
        int u = unitOf[st.cursor < len ? st.cursor : len - 1];
        int limit = ends[u];
        if (starts[u] < st.cursor && u + 1 < count)
            limit = ends[++u];
        while (st.done[u] && u + 1 < count)
            limit = ends[++u];
        return limit;
    }

    // Long references are not aligned in full: shared three-rune sequences vote for likely starts,
    // and the best three places are aligned.
    Aligned globalAlign(const std::u32string& q, const State& st) const
    {
        const int n = static_cast<int>(q.size()), len = static_cast<int>(ref.size());
        if (n <= 2 || len <= 4 * n + 2000)
            return align(q, ref, 0, len, st.cursor, isStart);
        if (grams.empty())
            for (int i = 0; i + 2 < len; ++i)
                grams[ref.substr(i, 3)].push_back(i);
        std::vector<int> votes(len / 16 + 1, 0);
        for (int i = 0; i + 2 < n; ++i) {
            auto it = grams.find(q.substr(i, 3));
            if (it == grams.end())
                continue;
            for (int p : it->second) {
                // Where the query would begin if this sequence lines up: p = 1000 and i = 8 give
                // 992, bin 62.
                int d = p - i;
                votes[d < 0 ? 0 : d / 16]++;
            }
        }
        const int T = std::max(2, (n - 2) / 5);
        std::vector<std::pair<int, int>> cands; // (sum, bin)
        const int bins = static_cast<int>(votes.size());
        for (int b = 0; b < bins; ++b) {
            // Neighbouring bins are added because skipped or extra runes spread one match over a
            // bin border.
            int sum = votes[b] + (b > 0 ? votes[b - 1] : 0) + (b + 1 < bins ? votes[b + 1] : 0);
            if (sum < T)
                continue;
            // Keeps sums in falling order, the lower bin first among equals.
            std::size_t at = 0;
            while (at < cands.size() && cands[at].first >= sum)
                ++at;
            cands.insert(cands.begin() + static_cast<long>(at), { sum, b });
            if (cands.size() > 3)
                cands.resize(3);
        }
        Aligned best { 0, 0, 10 * n };
        int bestDist = 0;
        for (auto [sum, b] : cands) {
            // Bin 62 with n = 40 gives the window 936 to 1114, leaving slack on both sides.
            int lo = std::max(0, 16 * b - 56), hi = std::min(len, 16 * b + n + n / 4 + 72);
            auto a = align(q, ref, lo, hi, st.cursor, isStart);
            if (a.s >= a.e)
                continue;
            int d = a.s >= st.cursor ? a.s - st.cursor : 3 * (st.cursor - a.s);
            if (a.cost < best.cost || (a.cost == best.cost && d < bestDist)) {
                best = a;
                bestDist = d;
            }
        }
        return best;
    }

    TrackMatch matchTrimmed(const std::u32string& text, const State& st) const
    {
        std::vector<std::u32string> words;
        int total = 0;
        std::u32string cur;
        auto flush = [&] {
            // Words are normalised one by one, and those that leave nothing are not counted.
            auto w = normalizeWithPosMode(cur, m_names).runes;
            if (!w.empty()) {
                total += static_cast<int>(w.size());
                words.push_back(w);
            }
            cur.clear();
        };
        for (char32_t r : text) {
            if (normRune(r))
                cur += r;
            else if (!cur.empty())
                flush();
        }
        if (!cur.empty())
            flush();
        const int w = static_cast<int>(words.size());
        TrackMatch best;
        int bestD = 0;
        for (int k = 0; k < w && k <= 8; ++k)
            for (int l = w; l > k && w - l <= 8; --l) {
                // match() has already tried the full text.
                if (k == 0 && l == w)
                    continue;
                std::u32string joined;
                for (int x = k; x < l; ++x)
                    joined += words[x];
                int d = static_cast<int>(joined.size());
                // Of 20 runes in all, at least 12 must remain.
                if (d < 8 || d < 0.6 * total)
                    continue;
                auto m = matchRunes(joined, false, 0.9, st);
                // Ties go to the longer range, then to the one tried first.
                if (m.ok && (!best.ok || m.score > best.score || (m.score == best.score && d > bestD))) {
                    best = m;
                    bestD = d;
                }
            }
        return best;
    }

    bool m_names;
    // Each three-rune sequence with its start positions in `ref`, filled by the first search that
    // needs it.
    mutable std::map<std::u32string, std::vector<int>> grams;
};

} // namespace speechscript::plain
