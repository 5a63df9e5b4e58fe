/*
 * Keeps the joined text of the newest cues up to date as a list grows, so that an append need not
 * join the whole window again. Each cue that contributes text is remembered with the offset where
 * its text starts, which lets the oldest be cut off the front. When the bookkeeping no longer
 * matches the list, the window is only marked stale, and the next read rebuilds it.
 */
#include "internal/ui/subtitles/JoinedCueWindow.h"

#include "internal/core/Strings.h"
#include "internal/textfix/TextAccumulation.h"

namespace ui {

std::size_t joinLimit(std::int64_t limit) { return limit <= 0 ? 200 : std::size_t(limit); }

std::string_view JoinedCueWindow::lastTakenText(const std::vector<ProjLockedCue>& list) const
{
    return core::trimSpace(list[m_taken.back().cue].Text);
}

void JoinedCueWindow::take(const std::vector<ProjLockedCue>& list, std::size_t cue)
{
    std::string_view t = core::trimSpace(list[cue].Text);
    if (t.empty() || (!m_taken.empty() && t == lastTakenText(list)))
        return;
    textfix::appendRecognizedChunk(m_text, t);
    // The offset is counted back from the end, so a separator the join puts before the cue belongs
    // to the older text and leaves with it.
    m_taken.push_back({ cue, m_text.size() - t.size() });
}

// With cues "a", "a", "b" and a limit of 2, dropping cue 0 moves its entry to cue 1 and the text
// still starts with "a".
void JoinedCueWindow::dropOldest(const std::vector<ProjLockedCue>& list)
{
    const std::size_t oldest = m_from++;
    if (m_taken.empty() || m_taken.front().cue != oldest)
        return;
    // The cues up to the next one taken were left out as empty or as
    // repeats of this one: the first repeat takes its place, and the text
    // stays as it is.
    const std::size_t next = m_taken.size() > 1 ? m_taken[1].cue : m_end;
    for (std::size_t q = oldest + 1; q < next; ++q) {
        if (!core::trimSpace(list[q].Text).empty()) {
            m_taken.front().cue = q;
            return;
        }
    }
    m_taken.pop_front();
    if (m_taken.empty()) {
        m_text.clear();
        return;
    }
    const std::size_t cut = m_taken.front().at;
    m_text.erase(0, cut);
    // Offsets are relative to the start of m_text, so they shift by what was erased.
    for (Taken& t : m_taken)
        t.at -= cut;
}

void JoinedCueWindow::appended(const std::vector<ProjLockedCue>& list, std::int64_t limit)
{
    const std::size_t n = joinLimit(limit);
    // The window must have ended exactly one cue before the new end; otherwise a change was
    // missed. The first append also lands here, as nothing has been joined yet.
    if (!m_valid || n != m_limit || list.empty() || m_end + 1 != list.size()) {
        m_valid = false;
        return;
    }
    take(list, list.size() - 1);
    // Set before dropping, because dropOldest uses m_end as the bound of its search for repeats.
    m_end = list.size();
    while (m_end - m_from > n)
        dropOldest(list);
}

void JoinedCueWindow::ensure(const std::vector<ProjLockedCue>& list, std::size_t limit)
{
    if (m_valid && m_limit == limit && m_end == list.size())
        return;
    m_text.clear();
    m_taken.clear();
    m_limit = limit;
    m_end = list.size();
    m_from = m_end > limit ? m_end - limit : 0;
    for (std::size_t i = m_from; i < m_end; ++i)
        take(list, i);
    m_valid = true;
}

// The reference is to the window's own buffer and holds only until the window next changes.
const std::string& JoinedCueWindow::text(const std::vector<ProjLockedCue>& list, std::int64_t limit)
{
    ensure(list, joinLimit(limit));
    return m_text;
}

std::vector<std::string> JoinedCueWindow::takenTexts(const std::vector<ProjLockedCue>& list, std::int64_t limit)
{
    ensure(list, joinLimit(limit));
    std::vector<std::string> out;
    out.reserve(m_taken.size());
    for (const Taken& t : m_taken)
        out.emplace_back(core::trimSpace(list[t.cue].Text));
    return out;
}

} // namespace ui
