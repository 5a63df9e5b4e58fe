/*
 * Decides which front of a growing interim text can be committed before the sentence ends, and
 * what remains to show as live text. Each interim is added to a history of snapshots; the front
 * they all share is cut at a word boundary and must pass length, spacing and veto checks. Once the
 * recogniser changes text that was already committed, early commits stop until Reset and the
 * committed front is removed by approximate matching. Final returns the uncommitted rest and
 * clears the state for the next sentence.
 */
#include "internal/asr/AzurePreCommitter.h"

#include <algorithm>
#include <vector>

#include <unicode/uchar.h>

#include "internal/core/Strings.h"
#include "internal/core/Unicode.h"
#include "internal/core/Utf8.h"

namespace asr {

namespace {

using namespace std::chrono_literals;

constexpr core::Duration stableAge = 700ms;
constexpr core::Duration commitSpacing = 2500ms;

// Marks that carry a letter's meaning; enclosing marks do not.
bool isPreCommitMark(char32_t r)
{
    auto type = u_charType(static_cast<UChar32>(r));
    return type == U_NON_SPACING_MARK || type == U_COMBINING_SPACING_MARK;
}

bool keptByPreCommitNorm(char32_t r) { return core::isLetter(r) || core::isDecimalDigit(r) || isPreCommitMark(r); }

std::string_view afterRunes(std::string_view s, std::size_t n) { return s.substr(core::utf8::firstRunes(s, n).size()); }

} // namespace

std::u32string preCommitNorm(std::string_view text)
{
    std::u32string out;
    for (char32_t r : core::utf8::runes(text)) {
        if (keptByPreCommitNorm(r))
            out.push_back(core::toLowerRune(r));
    }
    return out;
}

// Spaces and punctuation do not count: "hello, you" has 8 characters here, enough for mostly CJK
// text but far too few otherwise.
bool preCommitLongEnough(std::string_view text)
{
    std::size_t n = preCommitNorm(text).size();
    return core::mostlyCJK(text) ? n > 7 : n > 31;
}

std::size_t wordBoundaryCut(std::u32string_view common, std::u32string_view full)
{
    if (common.empty())
        return 0;
    // The prefix is clean if it is the whole text or a space follows it. Otherwise "hello wor" out
    // of "hello world" is cut back to length 5, just before the space.
    if (common.size() >= full.size() || core::isSpace(full[common.size()]))
        return common.size();
    // An unfinished word is never committed.
    for (std::size_t i = common.size(); i-- > 0;) {
        if (core::isSpace(common[i]))
            return i;
    }
    // Chinese and Japanese are written without spaces, so a prefix with no space that ends in Han
    // or kana is taken whole; other scripts wait for a space.
    return core::isHanOrKana(common.back()) ? common.size() : 0;
}

std::string stripCommittedApprox(std::string_view text, std::string_view committed)
{
    std::u32string c = preCommitNorm(committed);
    if (c.empty())
        return std::string(core::trimSpace(text));

    std::u32string runes = core::utf8::runes(text);
    std::u32string kept;
    // For each kept character, the position just after it in the original text, so that a length
    // in normalised characters can be turned back into a cut in the text.
    std::vector<std::size_t> ends;
    for (std::size_t i = 0; i < runes.size(); ++i) {
        if (keptByPreCommitNorm(runes[i])) {
            kept.push_back(core::toLowerRune(runes[i]));
            ends.push_back(i + 1);
        }
    }
    // Limits the search to a front somewhat longer than the committed one: 10 committed characters
    // give a window of at most 10 + 5 + 4 = 19.
    const std::size_t w = std::min(kept.size(), c.size() + c.size() / 2 + 4);

    // Edit distance between all of c and each prefix of the first w kept
    // characters: one row per character of c, one column per prefix length.
    std::vector<std::size_t> row(w + 1), next(w + 1);
    for (std::size_t j = 0; j <= w; ++j)
        row[j] = j;
    for (std::size_t i = 1; i <= c.size(); ++i) {
        next[0] = i;
        for (std::size_t j = 1; j <= w; ++j) {
            std::size_t substitute = row[j - 1] + (c[i - 1] == kept[j - 1] ? 0 : 1);
            next[j] = std::min({ row[j] + 1, next[j - 1] + 1, substitute });
        }
        std::swap(row, next);
    }
    // Only a prefix that matches better than the empty one is cut off: a
    // text unrelated to the committed front stays whole. Among equal
    // distances the longest prefix wins.
    std::size_t best = 0;
    // With "abc" committed and the text "abd x", the distances for prefix lengths 0 to 4 are 3, 2,
    // 1, 1, 2. Length 3 wins the tie, "abd" is cut off and "x" remains.
    for (std::size_t j = 1; j <= w; ++j) {
        if (row[j] < row[0] && (best == 0 || row[j] <= row[best]))
            best = j;
    }
    if (best == 0)
        return std::string(core::trimSpace(text));

    std::u32string_view rest = std::u32string_view(runes).substr(ends[best - 1]);
    while (!rest.empty() && (core::isSpace(rest.front()) || core::isPunct(rest.front())))
        rest.remove_prefix(1);
    return core::utf8::fromRunes(rest);
}

AzurePreCommitter::InterimResult AzurePreCommitter::Interim(std::string_view rawText, core::TimePoint now, const Veto& veto)
{
    std::string_view text = core::trimSpace(rawText);
    m_history.push_back({ now, std::string(text) });
    // Keep the newest snapshot that is at least 700 ms old as the oldest one.
    std::size_t oldEnough = m_history.size();
    // Of snapshots aged 1500, 800, 300 and 0 ms, the one aged 800 becomes the oldest. If none is
    // old enough, all stay and the text does not yet count as stable.
    for (std::size_t i = m_history.size(); i-- > 0;) {
        if (now - m_history[i].at >= stableAge) {
            oldEnough = i;
            break;
        }
    }
    if (oldEnough < m_history.size())
        m_history.erase(m_history.begin(), m_history.begin() + static_cast<std::ptrdiff_t>(oldEnough));

    // The flag stays set until Reset, even if a later interim starts with the committed text
    // again.
    if (!m_committed.empty() && !m_broken && !text.starts_with(m_committed))
        m_broken = true;

    std::string live;
    if (m_committed.empty())
        live = text;
    else if (!m_broken)
        live = core::trimSpace(text.substr(m_committed.size()));
    else
        live = stripCommittedApprox(text, m_committed);
    m_lastLive = live;

    bool stable = now - m_history.front().at >= stableAge;
    bool spaced = !m_lastCommit || now - *m_lastCommit >= commitSpacing;
    if (m_broken || !stable || !spaced)
        return { {}, std::move(live) };

    std::u32string full = core::utf8::runes(text);
    std::size_t common = full.size();
    for (const auto& snap : m_history) {
        std::u32string other = core::utf8::runes(snap.text);
        // The shared length can only shrink from snapshot to snapshot. Passing both ends of the
        // other text keeps the comparison inside a shorter snapshot.
        auto mismatch = std::mismatch(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(common), other.begin(), other.end());
        common = static_cast<std::size_t>(mismatch.first - full.begin());
    }
    std::u32string_view fullView(full);
    std::size_t cut = wordBoundaryCut(fullView.substr(0, common), fullView);
    // Both lengths are in characters, not bytes; a cut that does not reach past the committed
    // front brings nothing new.
    if (cut <= core::utf8::runeCount(m_committed))
        return { {}, std::move(live) };

    std::string_view candidate = core::utf8::firstRunes(text, cut);
    if (!candidate.starts_with(m_committed))
        return { {}, std::move(live) };
    std::string newPart(core::trimSpace(candidate.substr(m_committed.size())));
    // The length rule looks at the new part alone, while the veto sees the whole front. A refusal
    // leaves the committed text and the commit time alone, so the next interim can try again at
    // once.
    if (!preCommitLongEnough(newPart) || (veto && !veto(candidate)))
        return { {}, std::move(live) };

    m_committed = candidate;
    m_lastCommit = now;
    m_lastLive = core::trimSpace(afterRunes(text, cut));
    return { std::move(newPart), m_lastLive };
}

std::string AzurePreCommitter::Final(std::string_view rawText)
{
    std::string text(core::trimSpace(rawText));
    std::string result;
    if (m_committed.empty()) {
        result = std::move(text);
    } else {
        result = stripCommittedApprox(text, m_committed);
        // When the match swallows the whole final text, or that text is empty, the last live part
        // is returned, so words shown but never committed are not lost.
        if (result.empty())
            result = m_lastLive;
    }
    // Must come after the result is taken, because it clears the committed text and the last live
    // part.
    Reset();
    return result;
}

void AzurePreCommitter::Reset()
{
    m_committed.clear();
    m_lastCommit.reset();
    m_broken = false;
    m_history.clear();
    m_lastLive.clear();
}

} // namespace asr
