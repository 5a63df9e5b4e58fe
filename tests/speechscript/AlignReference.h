/*
 * Aligns two sentence lists by dynamic programming over prefixes: D[i][j] is the lowest cost found
 * for pairing the first i source sentences with the first j target ones. Each reached cell is
 * extended by six moves, priced by a fixed penalty, a length mismatch and an anchor cost. The
 * chosen moves are then walked back from the far corner to give the steps in order.
 */
#pragma once

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "internal/core/Strings.h"
#include "internal/speechscript/Normalize.h"
#include "internal/speechscript/ParagraphScript.h"

// The sentence alignment written the plain way: joined texts and anchor sets
// made again for every candidate move. The tests hold the fast alignment to
// it step for step, and the benchmarks measure both.
namespace speechscript::fixtures {

inline std::vector<AlignStep> alignSentenceListsPlain(
    const std::vector<std::string>& src, const std::vector<std::string>& tgt)
{
    struct Move {
        int p, q;
        double penalty;
    };
    // Order matters: a later move replaces an earlier result only when strictly cheaper, and
    // `chosen` stores indexes into this table.
    static constexpr Move moves[] = { { 1, 1, 0.0 }, { 1, 2, 0.6 }, { 2, 1, 0.6 }, { 2, 2, 1.4 }, { 1, 3, 1.6 }, { 3, 1, 1.6 } };
    int n = static_cast<int>(src.size());
    int m = static_cast<int>(tgt.size());
    if (n == 0 || m == 0)
        return {};
    if (n == 1 || m == 1)
        return { AlignStep { 0, n, 0, m } };
    auto total = [](const std::vector<std::string>& v, int from, int to) {
        int sum = 0;
        for (int k = from; k < to; ++k)
            sum += NormLen(v[static_cast<std::size_t>(k)]);
        return sum;
    };
    auto joined = [](const std::vector<std::string>& v, int from, int to) {
        return core::join(std::vector<std::string>(v.begin() + from, v.begin() + to), " ");
    };
    int A = total(src, 0, n);
    int B = total(tgt, 0, m);
    // Expected target length per unit of source length; 1 when either side normalises to nothing.
    double r = A > 0 && B > 0 ? static_cast<double>(B) / static_cast<double>(A) : 1;
    constexpr double inf = std::numeric_limits<double>::infinity();
    std::vector<std::vector<double>> D(static_cast<std::size_t>(n) + 1, std::vector<double>(static_cast<std::size_t>(m) + 1, inf));
    std::vector<std::vector<int>> chosen(static_cast<std::size_t>(n) + 1, std::vector<int>(static_cast<std::size_t>(m) + 1, -1));
    D[0][0] = 0;
    for (int i = 0; i <= n; ++i) {
        for (int j = 0; j <= m; ++j) {
            if (D[i][j] == inf)
                continue;
            for (int k = 0; k < 6; ++k) {
                const auto& mv = moves[k];
                if (i + mv.p > n || j + mv.q > m)
                    continue;
                double a = total(src, i, i + mv.p);
                double b = total(tgt, j, j + mv.q);
                // With r = 2, a = 10 and b = 42 this is 3 * log(44 / 22), about 2.08; b = 20 costs
                // 0. The added 2 keeps the logarithm finite for empty text.
                double length = 3 * std::abs(std::log((b + 2) / (a * r + 2)));
                double anchor = anchorCost(joined(src, i, i + mv.p), joined(tgt, j, j + mv.q));
                // Floating-point sums depend on their grouping, so regrouping these terms could
                // turn a tie into a win.
                double candidate = mv.penalty + (length + D[i][j]) + anchor;
                if (candidate < D[i + mv.p][j + mv.q]) {
                    D[i + mv.p][j + mv.q] = candidate;
                    chosen[i + mv.p][j + mv.q] = k;
                }
            }
        }
    }
    // No move pairs more than three sentences with one, so 2 against 7 never reaches the corner
    // and becomes a single step.
    if (chosen[n][m] < 0)
        return { AlignStep { 0, n, 0, m } };
    std::vector<AlignStep> steps;
    for (int i = n, j = m; i > 0 || j > 0;) {
        const auto& mv = moves[chosen[i][j]];
        steps.insert(steps.begin(), AlignStep { i - mv.p, i, j - mv.q, j });
        i -= mv.p;
        j -= mv.q;
    }
    return steps;
}

} // namespace speechscript::fixtures
