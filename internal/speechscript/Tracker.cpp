/*
 * Builds the normalised reference of one script language and keeps the progress made through it.
 * NewTracker joins the units' normalised text into one sequence, where parallel arrays lead each
 * rune back to its unit and to its place in the original wording. Apply takes a match over that
 * sequence, marks its runes covered, moves the cursor and finishes units, while MarkShown and
 * ShownElsewhere record progress without a match. Cursor, coverage and unit states are shared
 * under the mutex, and methods ending in Locked expect it to be held. Units and Text read only the
 * fixed reference.
 */
#include "internal/speechscript/Tracker.h"

#include <algorithm>

#include "internal/core/Strings.h"
#include "internal/core/Unicode.h"
#include "internal/core/Utf8.h"
#include "internal/speechscript/Normalize.h"

#include <unicode/uchar.h>

namespace speechscript {

namespace {

bool namesModeFor(std::string_view lang) { return lang == "日语"; }

bool joinsWithoutSpace(std::string_view lang)
{
    return lang == "中文" || lang == "日语" || lang == "粤语";
}

bool opensText(char32_t r)
{
    auto t = u_charType(static_cast<UChar32>(r));
    return t == U_START_PUNCTUATION || t == U_INITIAL_PUNCTUATION;
}

bool closesText(char32_t r) { return core::isPunct(r) && !opensText(r); }

} // namespace

Tracker::Tracker(std::string lang, Reference r)
    : m_lang(std::move(lang))
    , m_r(std::move(r))
{
    // No lock is needed here, since no other thread can hold the tracker yet; m_r must already be
    // set because its sizes shape the progress arrays.
    resetLocked();
}

std::unique_ptr<Tracker> Tracker::NewTracker(const Script* script, std::string_view lang)
{
    if (!script || std::find(script->Langs.begin(), script->Langs.end(), lang) == script->Langs.end())
        return nullptr;
    Reference r;
    r.names = namesModeFor(lang);
    const auto key = std::string(lang);
    const std::size_t units = script->Units.size();
    // The script's runes first: normalising keeps at most as many, so the
    // reference is sized once instead of growing by copies.
    r.orig.reserve(units);
    std::size_t runes = 0;
    for (const auto& unit : script->Units) {
        auto it = unit.Text.find(key);
        r.orig.push_back(it == unit.Text.end() ? std::u32string() : core::utf8::runes(it->second));
        runes += r.orig.back().size();
    }
    r.ref.reserve(runes);
    r.unitOf.reserve(runes);
    r.origPos.reserve(runes);
    r.starts.reserve(units);
    r.ends.reserve(units);
    r.hasText.reserve(units);
    for (std::size_t u = 0; u < units; ++u) {
        r.starts.push_back(r.size());
        // Taken from the original wording, so a unit whose text normalises to nothing still has
        // text, though starts and ends coincide.
        r.hasText.push_back(!r.orig[u].empty());
        auto norm = normalizeWithPosMode(r.orig[u], r.names);
        r.ref += norm.runes;
        r.unitOf.insert(r.unitOf.end(), norm.runes.size(), static_cast<int>(u));
        r.origPos.insert(r.origPos.end(), norm.pos.begin(), norm.pos.end());
        r.ends.push_back(r.size());
    }
    // One slot more than there are runes, because empty units at the end of the script start at
    // r.size().
    r.isStart.assign(r.ref.size() + 1, 0);
    for (int s : r.starts)
        r.isStart[s] = 1;
    return std::unique_ptr<Tracker>(new Tracker(std::string(lang), std::move(r)));
}

std::unique_ptr<Tracker> Tracker::Rebuild(const Script* script) const
{
    auto t = NewTracker(script, m_lang);
    if (!t)
        return t;
    std::lock_guard lock(m_mu);
    const Reference& o = m_r;
    const Reference& n = t->m_r;
    // Progress carries over by unit index, so a script with fewer units than before begins afresh.
    if (n.unitCount() < o.unitCount() || o.unitCount() == 0)
        return t;
    auto map = [&](int p) {
        if (p <= 0)
            return 0;
        if (p >= o.size())
            return n.ends[o.unitCount() - 1];
        int u = o.unitOf[p];
        int off = p - o.starts[u];
        // The offset into the unit is kept but capped at its new length: with a unit at 20 cut
        // from 10 runes to 6, old position 28 becomes 26, the unit's end.
        return n.starts[u] + std::min(off, n.ends[u] - n.starts[u]);
    };
    t->m_cursor = map(m_cursor);
    for (int u = 0; u < o.unitCount(); ++u)
        t->m_units[u] = m_units[u];
    for (int j = 0; j < o.size(); ++j) {
        if (!m_covered[j])
            continue;
        int c = map(j);
        // A capped position can land on the first rune of the next unit, which must not count as
        // covered.
        if (c < n.size() && n.unitOf[c] == o.unitOf[j])
            t->m_covered[c] = 1;
    }
    return t;
}

void Tracker::resetLocked()
{
    m_covered.assign(m_r.ref.size(), 0);
    m_cursor = 0;
    m_units.assign(m_r.starts.size(), UnitState {});
}

void Tracker::Reset()
{
    std::lock_guard lock(m_mu);
    resetLocked();
}

int Tracker::positionLocked() const
{
    const Reference& r = m_r;
    if (r.size() == 0)
        return 0;
    if (m_cursor < r.size()) {
        int u = r.unitOf[m_cursor];
        // Empty units own no rune, so unitOf never yields them. Those sharing the cursor's
        // position are reached by walking back to the earliest one not done, stopping at a done
        // one.
        for (int v = u - 1; v >= 0 && r.empty(v) && r.starts[v] == m_cursor; --v) {
            if (m_units[v].done)
                break;
            u = v;
        }
        return u;
    }
    // Past the last rune the same walk runs over the empty units that close the script; without an
    // unfinished one, the owner of the last rune is the position.
    int reached = -1;
    for (int v = r.unitCount() - 1; v >= 0 && r.empty(v) && r.starts[v] == r.size(); --v) {
        if (m_units[v].done)
            break;
        reached = v;
    }
    return reached >= 0 ? reached : r.unitOf[r.size() - 1];
}

int Tracker::Position() const
{
    std::lock_guard lock(m_mu);
    return positionLocked();
}

int Tracker::Cursor() const
{
    std::lock_guard lock(m_mu);
    return m_cursor;
}

bool Tracker::Done(int unit) const
{
    std::lock_guard lock(m_mu);
    return validUnit(unit) && m_units[unit].done;
}

void Tracker::SetPosition(int unit)
{
    std::lock_guard lock(m_mu);
    if (validUnit(unit))
        m_cursor = m_r.starts[unit];
}

std::pair<int, int> Tracker::UnitRange(int unit) const
{
    if (!validUnit(unit))
        return { 0, 0 };
    return { m_r.starts[unit], m_r.ends[unit] };
}

// Guards the indexing by start and end - 1, and turns away an empty span.
bool Tracker::fits(const TrackMatch& m) const
{
    return m.ok && m.start >= 0 && m.start < m.end && m.end <= m_r.size();
}

Tracker::Span Tracker::span(const TrackMatch& m) const
{
    if (!fits(m))
        return {};
    const Reference& r = m_r;
    Span s { m.start, m.end, r.unitOf[m.start], r.unitOf[m.end - 1], true };
    // A match touching only the last two runes of its first unit is moved to the next unit with
    // runes. With units 0..10 and 10..30, a match 8..25 becomes 10..25, while 7..25 stays.
    if (s.first < s.last && s.start >= r.ends[s.first] - 2) {
        s.first = r.unitOf[r.ends[s.first]];
        s.start = r.starts[s.first];
    }
    // The same at the other end: 3..12 becomes 3..10. The test uses the already moved first unit,
    // so at least one unit always remains.
    if (s.first < s.last && r.starts[s.last] + 2 >= s.end) {
        s.last = r.unitOf[r.starts[s.last] - 1];
        s.end = r.ends[s.last];
    }
    return s;
}

std::pair<int, int> Tracker::Units(const TrackMatch& m) const
{
    auto s = span(m);
    if (!s.usable)
        return { -1, -1 };
    return { s.first, s.last };
}

double Tracker::coveredShare(int u) const
{
    int a = m_r.starts[u], b = m_r.ends[u];
    if (a == b)
        return 0;
    auto n = std::count(m_covered.begin() + a, m_covered.begin() + b, std::uint8_t { 1 });
    return static_cast<double>(n) / (b - a);
}

std::vector<int> Tracker::Apply(const TrackMatch& m)
{
    std::lock_guard lock(m_mu);
    std::vector<int> completed;
    if (!fits(m))
        return completed;
    const Reference& r = m_r;
    // Read before the cursor moves, as the loop over skipped units starts from the old position.
    const int prior = positionLocked();
    std::fill(m_covered.begin() + m.start, m_covered.begin() + m.end, std::uint8_t { 1 });
    // The cursor goes back only when the match starts more than 60 runes behind it. From 200, a
    // match 150..170 leaves it alone, but 130..150 sets it to 150.
    if (m_cursor < m.end || m.start < m_cursor - 60)
        m_cursor = m.end;
    const int first = r.unitOf[m.start];
    const int last = r.unitOf[m.end - 1];
    // Units jumped over are finished too if earlier matches covered at least half of them; empty
    // ones have share 0 and stay open.
    for (int u = std::min(first, prior); u < first; ++u) {
        if (!m_units[u].done && coveredShare(u) >= 0.5) {
            m_units[u].done = true;
            completed.push_back(u);
        }
    }
    for (int u = first; u <= last; ++u) {
        if (m_units[u].done || r.empty(u))
            continue;
        int len = r.ends[u] - r.starts[u];
        // The runes that may be missing at a unit's end: an eighth of its length, between 1 and 4,
        // so 20 runes allow 2 and 40 allow 4.
        int tail = std::min(std::max(1, len / 8), 4);
        if (m.end >= r.ends[u] - tail && coveredShare(u) >= 0.5) {
            m_units[u].done = true;
            completed.push_back(u);
        }
    }
    return completed;
}

void Tracker::MarkShown(int unit)
{
    std::lock_guard lock(m_mu);
    if (!validUnit(unit))
        return;
    // Moves the cursor to the unit's end even if that is backwards, unlike ShownElsewhere, which
    // only advances it, and no further than the unit's start.
    m_cursor = m_r.ends[unit];
    m_units[unit] = { true, true };
    std::fill(m_covered.begin() + m_r.starts[unit], m_covered.begin() + m_r.ends[unit], std::uint8_t { 1 });
}

void Tracker::ShownElsewhere(int unit)
{
    std::lock_guard lock(m_mu);
    if (!validUnit(unit))
        return;
    m_cursor = std::max(m_cursor, m_r.starts[unit]);
    m_units[unit] = { true, true };
    std::fill(m_covered.begin() + m_r.starts[unit], m_covered.begin() + m_r.ends[unit], std::uint8_t { 1 });
}

std::string Tracker::Text(const TrackMatch& m) const
{
    auto s = span(m);
    if (!s.usable)
        return {};
    const Reference& r = m_r;
    const std::string_view sep = joinsWithoutSpace(m_lang) ? "" : " ";
    std::string out;
    for (int u = s.first; u <= s.last; ++u) {
        if (!r.hasText[u])
            continue;
        std::u32string_view o = r.orig[u];
        std::size_t from = 0, to = o.size();
        if (u == s.first) {
            from = static_cast<std::size_t>(r.origPos[s.start]);
            // Normalised positions point at kept runes, so adjoining opening marks before the
            // span, and closing ones after it, are taken in separately.
            while (from > 0 && opensText(o[from - 1]))
                --from;
        }
        if (u == s.last) {
            to = static_cast<std::size_t>(r.origPos[s.end - 1]) + 1;
            while (to < o.size() && closesText(o[to]))
                ++to;
        }
        if (from >= to)
            continue;
        auto piece = core::trimSpace(o.substr(from, to - from));
        if (piece.empty())
            continue;
        if (!out.empty())
            out += sep;
        out += core::utf8::fromRunes(piece);
    }
    return out;
}

} // namespace speechscript
