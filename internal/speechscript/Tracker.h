#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "internal/speechscript/Align.h"
#include "internal/speechscript/Script.h"
#include "internal/speechscript/TrackMatch.h"

// Follows the speaker through the script of one language. The script's text
// in that language is one normalised rune sequence (the reference) with a map
// back to units and to the script's own wording; a cursor marks where the
// speaker is expected next, and each unit records whether it is finished and
// whether it was shown.
//
// Every operation takes the tracker's own mutex, except Units and Lang, which
// read only what never changes after construction. Callers that hold the
// script-mode manager's lock take it first; the tracker never calls out while
// holding its mutex.
namespace speechscript {

class Tracker {
public:
    // None when the script is absent or does not list `lang`.
    static std::unique_ptr<Tracker> NewTracker(const Script* script, std::string_view lang);
    // A tracker for the changed script (units appended or edited) that keeps
    // this one's progress; none when NewTracker gives none.
    std::unique_ptr<Tracker> Rebuild(const Script* script) const;

    void Reset();
    const std::string& Lang() const { return m_lang; }
    int Position() const;
    int Cursor() const;
    bool Done(int unit) const;
    void SetPosition(int unit);
    std::pair<int, int> UnitRange(int unit) const;
    // The units a match covers after edge snapping; (-1, -1) when the match
    // does not fit this tracker.
    std::pair<int, int> Units(const TrackMatch& m) const;
    // Applies a final result; gives the units it completed, ascending.
    std::vector<int> Apply(const TrackMatch& m);
    void MarkShown(int unit);
    void ShownElsewhere(int unit);
    // The script's own wording under a match.
    std::string Text(const TrackMatch& m) const;

    TrackMatch Match(std::string_view text) const;
    // The unit a text resembles most near the cursor and how well; (-1, 0)
    // when nothing aligns.
    std::pair<int, double> NearUnit(std::string_view text) const;
    double NearScore(std::string_view text) const;
    // How far into `unit` (0..1 by normalised runes) the text reaches.
    std::pair<bool, double> UnitProgress(std::string_view text, int unit, double expected) const;

private:
    // What never changes after construction.
    struct Reference {
        bool names = false;
        std::u32string ref;
        std::vector<int> unitOf;
        std::vector<std::u32string> orig;
        std::vector<int> origPos;
        std::vector<int> starts, ends;
        std::vector<std::uint8_t> isStart;
        std::vector<std::uint8_t> hasText;

        int size() const { return static_cast<int>(ref.size()); }
        int unitCount() const { return static_cast<int>(starts.size()); }
        bool empty(int u) const { return starts[u] == ends[u]; }
    };
    struct UnitState {
        bool done = false;
        bool manual = false;
    };
    // Positions sorted by the trigram starting there, built on first use of
    // the whole-script search.
    struct Grams {
        std::vector<char32_t> alphabet; // the reference's distinct runes, ascending
        std::vector<int> starts;        // alphabet.size() + 1: where each rune's trigrams start in positions
        std::vector<int> positions;     // ascending within each trigram
    };
    struct Span {
        int start = 0, end = 0, first = -1, last = -1;
        bool usable = false;
    };

    Tracker(std::string lang, Reference r);

    bool validUnit(int u) const { return u >= 0 && u < m_r.unitCount(); }
    bool fits(const TrackMatch& m) const;
    Span span(const TrackMatch& m) const;
    double coveredShare(int u) const;
    int positionLocked() const;
    void resetLocked();

    TrackMatch matchRunesLocked(std::u32string_view q, bool global, double floor, double prune) const;
    TrackMatch matchTrimmedLocked(std::u32string_view text) const;
    struct Found {
        int start, end, cost;
    };
    Found globalAlignLocked(std::u32string_view q, int maxCost) const;
    int expectedLimitLocked() const;
    const Grams& gramsLocked() const;
    bool allShownLocked(int start, int end) const;
    std::u32string normalize(std::u32string_view runes) const;

    const std::string m_lang;
    const Reference m_r;

    mutable std::mutex m_mu;
    std::vector<std::uint8_t> m_covered;
    int m_cursor = 0;
    std::vector<UnitState> m_units;
    mutable std::unique_ptr<Grams> m_grams;
    // The alignments' working rows, reused by every call under m_mu.
    mutable AlignRows m_rows;
};

} // namespace speechscript
