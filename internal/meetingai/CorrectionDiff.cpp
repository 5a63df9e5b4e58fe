#include "internal/meetingai/CorrectionDiff.h"

#include <algorithm>
#include <cstdint>

#include "internal/core/Utf8.h"
#include "internal/meetingai/Tokens.h"

namespace meetingai {

namespace {

constexpr std::size_t maxFragmentRunes = 60;

struct Span {
    std::size_t ai, aj, bi, bj;
};

bool anyLatin(const std::vector<Token>& t, std::size_t from, std::size_t to)
{
    for (std::size_t i = from; i < to; ++i) {
        if (t[i].latin)
            return true;
    }
    return false;
}

// Suffix table of longest common token subsequences over A[p..n) and
// B[p..m): the common prefix of p tokens is matched one to one by the walk
// anyway, so it needs no rows. Values never exceed the shorter side, which
// the cell limit keeps below 2^16.
class LcsTable {
public:
    LcsTable(const std::vector<Token>& a, const std::vector<Token>& b, std::size_t p)
        : m_p(p)
        , m_cols(b.size() - p + 1)
        , m_cells((a.size() - p + 1) * m_cols, 0)
    {
        for (std::size_t i = a.size(); i-- > p;) {
            for (std::size_t j = b.size(); j-- > p;) {
                at(i, j) = a[i] == b[j] ? static_cast<std::uint16_t>(at(i + 1, j + 1) + 1) : std::max(at(i + 1, j), at(i, j + 1));
            }
        }
    }

    std::uint16_t operator()(std::size_t i, std::size_t j) const { return m_cells[(i - m_p) * m_cols + (j - m_p)]; }

private:
    std::uint16_t& at(std::size_t i, std::size_t j) { return m_cells[(i - m_p) * m_cols + (j - m_p)]; }

    std::size_t m_p;
    std::size_t m_cols;
    std::vector<std::uint16_t> m_cells;
};

} // namespace

std::vector<CorrectionFragment> DiffCorrection(std::string_view produced, std::string_view corrected)
{
    const std::vector<Token> a = tokenize(produced);
    const std::vector<Token> b = tokenize(corrected);
    const std::size_t n = a.size();
    const std::size_t m = b.size();

    std::size_t p = 0;
    while (p < n && p < m && a[p] == b[p])
        ++p;
    if (p == n && p == m)
        return {};
    if ((n - p + 1) > maxCorrectionDiffCells / (m - p + 1))
        return {};
    const LcsTable lcs(a, b, p);

    std::vector<Span> spans;
    bool open = false;
    Span current {};
    std::size_t i = p, j = p;
    auto close = [&] {
        if (!open)
            return;
        current.aj = i;
        current.bj = j;
        spans.push_back(current);
        open = false;
    };
    for (;;) {
        if (i == n && j == m) {
            close();
            break;
        }
        if (i < n && j < m && a[i] == b[j]) {
            close();
            ++i;
            ++j;
            continue;
        }
        if (!open) {
            current.ai = i;
            current.bi = j;
            open = true;
        }
        // On a tie the corrected side advances.
        if (j == m)
            ++i;
        else if (i == n)
            ++j;
        else if (lcs(i + 1, j) > lcs(i, j + 1))
            ++i;
        else
            ++j;
    }

    std::vector<CorrectionFragment> out;
    for (Span s : spans) {
        // A one-character change in CJK text says little on its own: take
        // one neighbour on each side.
        if (s.bj - s.bi < 2 && !anyLatin(a, s.ai, s.aj) && !anyLatin(b, s.bi, s.bj)) {
            if (s.ai > 0 && s.bi > 0 && !a[s.ai - 1].latin && !b[s.bi - 1].latin) {
                --s.ai;
                --s.bi;
            }
            if (s.aj < n && s.bj < m && !a[s.aj].latin && !b[s.bj].latin) {
                ++s.aj;
                ++s.bj;
            }
        }
        CorrectionFragment f { joinTokens(a, s.ai, s.aj), joinTokens(b, s.bi, s.bj) };
        if (f.Misheard != f.Correct && core::utf8::runeCount(f.Misheard) <= maxFragmentRunes
            && core::utf8::runeCount(f.Correct) <= maxFragmentRunes)
            out.push_back(std::move(f));
    }
    return out;
}

} // namespace meetingai
