#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "internal/core/Result.h"
#include "internal/speechscript/Block.h"
#include "internal/speechscript/Script.h"
#include "internal/speechscript/Sentences.h"

// Scripts written as paragraphs, one language after the other, and the
// sentence alignment that cuts a group of translated paragraphs into units.
// The alignment is shared with the analysed script and the rule splitter.
// Pure functions over read-only tables, safe from any thread.
namespace speechscript {

inline const core::Error ErrNoSpeechText { "稿子里没有找到正文" };

// Reference sentences [s0, s1) aligned with other-language sentences [t0, t1).
struct AlignStep {
    int s0 = 0, s1 = 0, t0 = 0, t1 = 0;
    friend bool operator==(const AlignStep&, const AlignStep&) = default;
};

// Numbers and capitalised words of a text, lower-cased, stop words removed.
std::set<std::string> anchorTokens(std::string_view text);

// The anchor term of the alignment cost of two texts.
double anchorCost(std::string_view a, std::string_view b);

// The cells the sentence alignments of one reading may fill, one per pair
// of positions in the two lists. A script's alignments fill a few million at
// most (a whole speech of 2,000 sentences aligned with its translation as
// one group fills four); without a bound, a file of long paragraphs would
// cost time and memory with the square of its size.
inline constexpr std::uint64_t MaxAlignCells = 16u << 20;

class AlignBudget {
public:
    explicit AlignBudget(std::uint64_t cells = MaxAlignCells)
        : m_left(cells)
    {
    }
    // Takes `cells` when that many are left.
    bool take(std::uint64_t cells)
    {
        if (cells > m_left)
            return false;
        m_left -= cells;
        return true;
    }

private:
    std::uint64_t m_left;
};

// The monotone alignment of two sentence lists: steps in reading order that
// cover both lists. A pair whose table would pass what is left of `budget`
// is not aligned: one step covers both lists, as when no path of moves
// reaches their ends.
std::vector<AlignStep> alignSentenceLists(const std::vector<std::string>& src, const std::vector<std::string>& tgt,
    AlignBudget& budget);
// The same with a budget of its own.
std::vector<AlignStep> alignSentenceLists(const std::vector<std::string>& src, const std::vector<std::string>& tgt);

// The sentences joined as the language writes them.
std::string joinSentences(const std::vector<std::string>& sentences, std::string_view lang);

// The units of one paragraph group: texts[i] is in langs[i], langs[0] is the
// reference. Every reference sentence belongs to exactly one unit, in order.
std::vector<std::map<std::string, std::string>> alignParagraphGroup(
    const std::vector<std::string>& texts, const std::vector<std::string>& langs, AlignBudget& budget);
// The same with a budget of its own.
std::vector<std::map<std::string, std::string>> alignParagraphGroup(
    const std::vector<std::string>& texts, const std::vector<std::string>& langs);

// The paragraph reading of a whole document; its alignments share one
// budget.
core::Result<Script> buildParagraphScript(const std::vector<Block>& blocks, const std::stop_token& stop = {});

} // namespace speechscript
