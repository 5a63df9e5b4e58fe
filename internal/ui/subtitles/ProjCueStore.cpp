/*
 * Keeps, per language, the finished cues and the one live preview from which the audience text is
 * built. A source commit hands out an utterance id; translations of it arrive as previews and are
 * then promoted to locked cues, where repeats of earlier cues are merged or stripped. An
 * operator's override for an utterance and language takes precedence over both previews and
 * promotions. One mutex guards the tables, and helpers whose names end in Locked expect it to be
 * held already. The free functions hold the text rules for normalising, comparing and joining
 * cues.
 */
#include "internal/ui/subtitles/ProjCueStore.h"

#include <algorithm>

#include "internal/core/Strings.h"
#include "internal/core/Utf8.h"
#include "internal/translate/Languages.h"
#include "internal/textfix/TextAccumulation.h"
#include "internal/translate/TextHelpers.h"
#include "internal/ui/runtime/Trimmed.h"

namespace ui {

namespace {

std::string normalizeForLang(std::string_view language, std::string_view text)
{
    return normalizeProjectionCueText(normalizeProjectionDisplayTextForLang(language, text));
}

std::int64_t wholeMillis(core::Duration d)
{
    // Cuts off the fraction: 1999.9 ms counts as 1999.
    return std::chrono::duration_cast<std::chrono::milliseconds>(d).count();
}

} // namespace

std::string normalizeProjectionDisplayTextForLang(std::string_view language, std::string_view text)
{
    std::string t = trimmed(text);
    if (t.empty())
        return t;
    std::string code = translate::NormalizeLanguage(language);
    // These languages keep their full-width marks; for others the marks are swapped one for one,
    // with no space added, so "a，b" becomes "a,b".
    if (code == "ja" || code == "ko" || code == "zh")
        return t;
    std::string out;
    out.reserve(t.size());
    for (char32_t r : core::utf8::runes(t)) {
        switch (r) {
        case 0x3001:
        case 0xFF0C:
            r = ',';
            break;
        case 0x3002:
        case 0xFF0E:
            r = '.';
            break;
        case 0xFF01:
            r = '!';
            break;
        case 0xFF1A:
            r = ':';
            break;
        case 0xFF1B:
            r = ';';
            break;
        case 0xFF1F:
            r = '?';
            break;
        default:
            break;
        }
        core::utf8::append(out, r);
    }
    return trimmed(out);
}

std::string normalizeProjectionCueText(std::string_view text)
{
    std::string out;
    bool pendingSpace = false;
    for (char32_t r : core::utf8::runes(text)) {
        if (core::isSpace(r)) {
            // A space is written only once another character follows, so runs collapse and both
            // ends are trimmed: "  a \n b " becomes "a b".
            pendingSpace = !out.empty();
            continue;
        }
        if (pendingSpace)
            out += ' ';
        pendingSpace = false;
        core::utf8::append(out, r);
    }
    return out;
}

std::string trimCueTailPunctuation(std::string_view text)
{
    static constexpr std::u32string_view marks = U"。！？.!?，,、；;：:\"'\u201D\u2019）)]】>";
    std::u32string r = core::utf8::runes(core::trimSpace(text));
    // Spaces are stripped along with the marks, so "ok ! )" shrinks to "ok". Text made of nothing
    // but marks becomes empty.
    while (!r.empty() && (core::isSpace(r.back()) || marks.find(r.back()) != std::u32string_view::npos))
        r.pop_back();
    return trimmed(core::utf8::fromRunes(r));
}

std::string normalizeCueCompare(std::string_view text)
{
    // The result is a key for comparison, not for display: "Hello,  World!" becomes "hello,
    // world". Inner punctuation still counts.
    return normalizeProjectionCueText(trimCueTailPunctuation(core::toLower(normalizeProjectionCueText(text))));
}

// Decides whether `next` is another version of `previous` and which of the two to keep. The tests
// run on the comparison keys, but the text returned is the trimmed original. False means they are
// separate cues.
std::pair<std::string, bool> coalesceAdjacentCueText(std::string_view previous, std::string_view next,
    std::chrono::nanoseconds elapsed)
{
    std::string p = trimmed(previous);
    std::string n = trimmed(next);
    if (p.empty() || n.empty())
        return { "", false };
    std::string a = normalizeCueCompare(p);
    std::string b = normalizeCueCompare(n);
    if (a.empty() || b.empty())
        return { "", false };
    std::size_t la = core::utf8::runeCount(a);
    std::size_t lb = core::utf8::runeCount(b);
    // Equal keys differ only in case, spacing or closing marks. The longer original wins, so
    // "Hello." stays over "hello"; on a tie the newer one is taken.
    if (a == b)
        return { core::utf8::runeCount(n) < core::utf8::runeCount(p) ? p : n, true };
    // The next cue extends the previous one by at most 18 characters: keys of 10 and 28 merge
    // here, 10 and 29 do not. The prefix test comes first, so the subtraction cannot wrap.
    if (b.starts_with(a) && lb - la < 19)
        return { n, true };
    // The next cue is the previous one cut short by up to 10 characters, so the fuller text stays.
    if (a.starts_with(b) && la - lb <= 10)
        return { p, true };
    // The last chance for near-repeats: either the timing rule calls it a rapid repeat, or the
    // keys share at least 12 leading characters and 90% of the shorter key. With a shorter key of
    // 20, 18 shared characters pass and 17 do not.
    if (!textfix::shouldSuppressRapidAudienceCommit(p, n, elapsed)) {
        std::size_t shared = textfix::computeNormalizedSharedPrefixLen(a, b);
        std::size_t m = std::min(la, lb);
        if (m < 14 || shared < 12 || double(shared) / double(m) < 0.9)
            return { "", false };
    }
    return { lb < la ? p : n, true };
}

bool monotonicPreviewAccept(std::uint64_t previousID, std::uint64_t newID, std::string_view previousText,
    std::string_view newText)
{
    auto prev = core::trimSpace(previousText);
    auto next = core::trimSpace(newText);
    if (next.empty())
        return false;
    // Another utterance replaces the preview outright. Within one utterance the text may only
    // grow: "Hel" to "Hello" is accepted, "Hello" to "Help" is not, which keeps shown words from
    // changing.
    if (previousID != newID)
        return true;
    if (prev.empty())
        return true;
    return next.size() > prev.size() && next.starts_with(prev);
}

std::string stripLeadingDuplicateOfRecentCues(const std::vector<ProjCueStore::ProjLockedCue>& list,
    std::string_view text)
{
    std::string t = trimmed(text);
    std::size_t seen = 0;
    // Looks at the five newest cues, newest first. Cues of five characters or fewer are skipped as
    // too short to match on, yet still count towards the five.
    for (auto it = list.rbegin(); it != list.rend() && seen < 5; ++it, ++seen) {
        std::string cue = trimmed(it->Text);
        if (core::utf8::runeCount(cue) <= 5)
            continue;
        // The first cue that matches decides. An empty tail means `text` adds nothing new, and
        // lockCueLocked then stores no cue.
        if (auto tail = textfix::computeNormalizedForwardTail(cue, t))
            return trimmed(*tail);
        if (auto tail = textfix::computeLenientForwardTail(cue, t))
            return trimmed(*tail);
    }
    return t;
}

// Joins from scratch what JoinedCueWindow maintains step by step. The skipping of empty cues and
// direct repeats has to stay the same in both, or their texts would differ.
std::string joinFollowReadCues(const std::vector<ProjCueStore::ProjLockedCue>& list, std::int64_t limit)
{
    if (limit <= 0)
        limit = 200;
    std::size_t from = list.size() > std::size_t(limit) ? list.size() - std::size_t(limit) : 0;
    std::string joined;
    std::string last;
    bool any = false;
    for (std::size_t i = from; i < list.size(); ++i) {
        std::string t = trimmed(list[i].Text);
        if (t.empty() || (any && t == last))
            continue;
        textfix::appendRecognizedChunk(joined, t);
        last = std::move(t);
        any = true;
    }
    return trimmed(joined);
}

// The pointer is into the list, so it must not be used after a cue is added or removed.
ProjLockedCue* ProjCueStore::LanguageCues::find(std::uint64_t id)
{
    auto it = at.find(id);
    return it == at.end() ? nullptr : &list[it->second];
}

void ProjCueStore::LanguageCues::append(ProjLockedCue cue, std::int64_t limit)
{
    // The index is recorded before the push, while size() is still the new cue's position and the
    // cue has not been moved from.
    at[cue.UtteranceID] = list.size();
    list.push_back(std::move(cue));
    window.appended(list, limit);
}

void ProjCueStore::LanguageCues::insert(std::size_t pos, ProjLockedCue cue, std::int64_t limit)
{
    // Going through append at the end lets the joined window grow by one cue instead of being
    // rebuilt.
    if (pos >= list.size()) {
        append(std::move(cue), limit);
        return;
    }
    list.insert(list.begin() + std::ptrdiff_t(pos), std::move(cue));
    // Each cue from here on moved up by one, so its index entry is rewritten.
    for (std::size_t i = pos; i < list.size(); ++i)
        at[list[i].UtteranceID] = i;
    window.invalidate();
}

void ProjCueStore::LanguageCues::erase(std::size_t pos)
{
    // The id is read from the list, so its index entry has to go before the cue does.
    at.erase(list[pos].UtteranceID);
    list.erase(list.begin() + std::ptrdiff_t(pos));
    for (std::size_t i = pos; i < list.size(); ++i)
        at[list[i].UtteranceID] = i;
    window.invalidate();
}

void ProjCueStore::assertUIThread() const
{
    // Without a thread checker the assertion is skipped.
    if (m_uiThread)
        ST_ASSERT_ON_THREAD(*m_uiThread, "a cue store UI-side call");
}

ProjCueStore::ProjCueStore(std::int64_t maxCues, core::Clock& clock, const core::ThreadChecker* uiThread)
    : m_clock(clock)
    , m_uiThread(uiThread)
    , m_maxCues(maxCues < 1 ? 200 : maxCues)
{
}

std::shared_ptr<ProjCueStore> NewProjCueStore(std::int64_t maxCues, core::Clock& clock,
    const core::ThreadChecker* uiThread)
{
    return std::make_shared<ProjCueStore>(maxCues, clock, uiThread);
}

void ProjCueStore::SetMaxCues(std::int64_t n)
{
    assertUIThread();
    std::lock_guard lock(m_mu);
    // No cue is deleted. The new limit differs from the one the windows were joined with, so they
    // are joined again on the next read, and raising the limit brings older cues back.
    m_maxCues = n <= 0 ? 200 : n;
}

std::uint64_t ProjCueStore::OnSourceCommit(std::string_view text, bool hasSentenceEnd, std::string_view language)
{
    return recordUtterance(text, UtteranceRecord { .HasSentenceEnd = hasSentenceEnd, .Language = std::string(language) });
}

std::uint64_t ProjCueStore::OnScriptCommit(std::string_view text)
{
    return recordUtterance(text, UtteranceRecord { .HasSentenceEnd = true, .Script = true });
}

std::uint64_t ProjCueStore::recordUtterance(std::string_view text, UtteranceRecord record)
{
    assertUIThread();
    std::string t = trimmed(text);
    // Blank text creates no utterance; the caller gets the latest id instead, which is 0 when none
    // has been committed yet.
    if (t.empty())
        return m_counter.load();
    // The id is taken under the lock, so a concurrent Reset can never wipe
    // the record of an id it did not see.
    std::lock_guard lock(m_mu);
    // Ids start at 1, which leaves 0 free to mean "no utterance" in the other methods.
    std::uint64_t id = m_counter.fetch_add(1) + 1;
    record.Source = std::move(t);
    record.CommittedAt = m_clock.now();
    m_utterances[id] = std::move(record);
    return id;
}

bool ProjCueStore::IsScriptUtterance(std::uint64_t id) const
{
    std::lock_guard lock(m_mu);
    auto it = m_utterances.find(id);
    return it != m_utterances.end() && it->second.Script;
}

std::string ProjCueStore::UtteranceLanguage(std::uint64_t id) const
{
    if (id == 0)
        return {};
    std::lock_guard lock(m_mu);
    auto it = m_utterances.find(id);
    return it == m_utterances.end() ? std::string() : it->second.Language;
}

std::string ProjCueStore::SourceForUtterance(std::uint64_t id) const
{
    if (id == 0)
        return {};
    std::lock_guard lock(m_mu);
    auto it = m_utterances.find(id);
    return it == m_utterances.end() ? std::string() : trimmed(it->second.Source);
}

bool ProjCueStore::overrideLocked(const std::string& language, std::uint64_t id, CueOverride* out) const
{
    auto lang = m_overrides.find(language);
    if (lang == m_overrides.end())
        return false;
    auto it = lang->second.find(id);
    if (it == lang->second.end())
        return false;
    // Written only when an override exists, so callers must check the result first.
    if (out)
        *out = it->second;
    return true;
}

void ProjCueStore::removePreviewOfLocked(const std::string& language, std::uint64_t id)
{
    auto it = m_previewByLang.find(language);
    // The id check protects the preview of another utterance that has since taken this language's
    // single slot.
    if (it != m_previewByLang.end() && it->second.UtteranceID == id)
        m_previewByLang.erase(it);
}

std::string ProjCueStore::joinedLocked(const std::string& language) const
{
    auto it = m_lockedByLang.find(language);
    // Reading can rebuild the cached window, so even this const path needs the lock held.
    return it == m_lockedByLang.end() ? std::string() : it->second.window.text(it->second.list, m_maxCues);
}

// The locked text with the live preview joined on behind it; either one alone when the other is
// empty.
std::string ProjCueStore::followReadDisplayLocked(const std::string& language) const
{
    std::string joined = joinedLocked(language);
    std::string live;
    if (auto it = m_previewByLang.find(language); it != m_previewByLang.end())
        live = trimmed(it->second.Text);
    if (live.empty())
        return joined;
    if (joined.empty())
        return live;
    return textfix::JoinRecognizedChunk(joined, live);
}

std::string ProjCueStore::SetPreview(std::string_view rawLanguage, std::uint64_t id, std::string_view text)
{
    std::string language = trimmed(rawLanguage);
    std::string norm = normalizeForLang(language, text);
    std::lock_guard lock(m_mu);
    // Input that cannot be used changes nothing, but the caller still gets the current display
    // text.
    if (language.empty() || id == 0 || norm.empty())
        return followReadDisplayLocked(language);
    // Once an operator has set or hidden this cue, streamed text for it is ignored.
    if (overrideLocked(language, id))
        return followReadDisplayLocked(language);
    ProjPreviewCue prev;
    if (auto it = m_previewByLang.find(language); it != m_previewByLang.end())
        prev = it->second;
    if (monotonicPreviewAccept(prev.UtteranceID, id, prev.Text, norm)) {
        auto now = m_clock.now();
        m_previewByLang[language] = ProjPreviewCue { id, norm, now };
        // Only the first accepted preview is timed; PreviewLatencyMS reads this value, so later
        // ones must not overwrite it.
        if (auto u = m_utterances.find(id); u != m_utterances.end() && !u->second.FirstPreviewAt)
            u->second.FirstPreviewAt = now;
    }
    return followReadDisplayLocked(language);
}

std::string ProjCueStore::PromoteCue(std::string_view rawLanguage, std::uint64_t id, std::string_view text)
{
    std::string language = trimmed(rawLanguage);
    {
        std::lock_guard lock(m_mu);
        if (language.empty() || id == 0)
            return followReadDisplayLocked(language);
        // A non-blank preview of the same utterance is locked in preference to the `text` passed
        // in, so the locked cue continues what was on screen.
        std::string source(text);
        if (auto it = m_previewByLang.find(language);
            it != m_previewByLang.end() && it->second.UtteranceID == id && !core::trimSpace(it->second.Text).empty())
            source = it->second.Text;
        std::string norm = normalizeForLang(language, source);
        if (norm.empty())
            return followReadDisplayLocked(language);
        // Filler is not locked, and its preview is removed so that it does not linger as live
        // text.
        if (translate::isLikelyFillerUtterance(norm) || translate::isLikelyFillerSequence(norm)) {
            removePreviewOfLocked(language, id);
            return followReadDisplayLocked(language);
        }
        lockCueLocked(language, id, norm);
        removePreviewOfLocked(language, id);
    }
    // The block above has released the lock by now, because FollowReadDisplayText takes it itself.
    return FollowReadDisplayText(language);
}

// The order of the cases matters: an override wins, then a cue already locked for this id is
// replaced, then a near-repeat merges into the last cue, and only then is new text appended.
void ProjCueStore::lockCueLocked(const std::string& language, std::uint64_t id, const std::string& text)
{
    CueOverride ov;
    if (overrideLocked(language, id, &ov)) {
        placeOverrideLocked(language, id, ov.text, ov.hide);
        return;
    }
    auto now = m_clock.now();
    LanguageCues& cues = m_lockedByLang[language];
    CueList& list = cues.list;
    if (ProjLockedCue* cue = cues.find(id)) {
        cue->Text = text;
        cue->LockedAt = now;
        cues.changed(std::size_t(cue - list.data()));
        return;
    }
    if (!list.empty()) {
        ProjLockedCue& last = list.back();
        // A last cue without a lock time counts as locked just now.
        core::Duration elapsed = last.LockedAt ? now - *last.LockedAt : core::Duration::zero();
        auto [merged, ok] = coalesceAdjacentCueText(last.Text, text, elapsed);
        if (ok) {
            // The merged cue takes over the newer id, so the older one no longer has a locked cue
            // and HasLockedCue turns false for it.
            cues.at.erase(last.UtteranceID);
            cues.at[id] = list.size() - 1;
            last = ProjLockedCue { id, std::move(merged), now };
            cues.changed(list.size() - 1);
            return;
        }
    }
    std::string rest = stripLeadingDuplicateOfRecentCues(list, text);
    // The recent cues already contain the whole text, so this id gets no cue of its own.
    if (rest.empty())
        return;
    cues.append(ProjLockedCue { id, std::move(rest), now }, m_maxCues);
}

void ProjCueStore::placeOverrideLocked(const std::string& language, std::uint64_t id, const std::string& text,
    bool hide)
{
    LanguageCues& cues = m_lockedByLang[language];
    CueList& list = cues.list;
    if (ProjLockedCue* cue = cues.find(id)) {
        const std::size_t pos = std::size_t(cue - list.data());
        if (hide) {
            cues.erase(pos);
        } else {
            cue->Text = text;
            cue->LockedAt = m_clock.now();
            cues.changed(pos);
        }
        return;
    }
    // There is nothing to remove yet. The stored override makes a later promotion of this id end
    // here too.
    if (hide)
        return;
    // Before the run of cues with higher ids at the end of the list.
    std::size_t pos = list.size();
    // With ids 1, 2, 5, 6 and a new id 4, this stops at position 2, between 2 and 5.
    while (pos > 0 && list[pos - 1].UtteranceID > id)
        --pos;
    cues.insert(pos, ProjLockedCue { id, text, m_clock.now() }, m_maxCues);
}

bool ProjCueStore::ClearPreview(std::string_view language)
{
    std::lock_guard lock(m_mu);
    // The language is looked up as given here, as in the display getters below, whereas cues are
    // stored under the trimmed name.
    auto it = m_previewByLang.find(language);
    if (it == m_previewByLang.end())
        return false;
    m_previewByLang.erase(it);
    return true;
}

void ProjCueStore::SetCueOverride(std::string_view rawLanguage, std::uint64_t id, std::string_view rawText, bool hide)
{
    std::string language = trimmed(rawLanguage);
    std::string text = trimmed(rawText);
    // Blank text is accepted only together with `hide`; it cannot be used to blank out a cue.
    if (language.empty() || id == 0 || (!hide && text.empty()))
        return;
    std::lock_guard lock(m_mu);
    // Stored even when the utterance has no cue yet, so that it also governs previews and
    // promotions that arrive later.
    m_overrides[language][id] = CueOverride { text, hide };
    removePreviewOfLocked(language, id);
    placeOverrideLocked(language, id, text, hide);
}

bool ProjCueStore::HasLockedCue(std::string_view rawLanguage, std::uint64_t id) const
{
    std::string language = trimmed(rawLanguage);
    if (language.empty() || id == 0)
        return false;
    std::lock_guard lock(m_mu);
    auto it = m_lockedByLang.find(language);
    return it != m_lockedByLang.end() && it->second.at.contains(id);
}

std::pair<std::string, std::string> ProjCueStore::DisplayParts(std::string_view language) const
{
    // Both parts are read under one lock, so a cue being promoted cannot show up in both or in
    // neither.
    std::lock_guard lock(m_mu);
    std::string lang(language);
    std::string live;
    if (auto it = m_previewByLang.find(lang); it != m_previewByLang.end())
        live = trimmed(it->second.Text);
    return { joinedLocked(lang), live };
}

std::string ProjCueStore::ProjectionText(std::string_view language) const
{
    std::lock_guard lock(m_mu);
    return joinedLocked(std::string(language));
}

std::string ProjCueStore::FollowReadDisplayText(std::string_view language) const
{
    std::lock_guard lock(m_mu);
    return followReadDisplayLocked(std::string(language));
}

// Covers the whole list, not just the newest m_maxCues that NewestCueTexts returns. Direct repeats
// are left out by the same rule as in the join.
std::vector<std::string> ProjCueStore::LockedCueTexts(std::string_view language) const
{
    std::lock_guard lock(m_mu);
    std::vector<std::string> out;
    auto it = m_lockedByLang.find(language);
    if (it == m_lockedByLang.end())
        return out;
    for (const auto& cue : it->second.list) {
        std::string t = trimmed(cue.Text);
        if (t.empty() || (!out.empty() && out.back() == t))
            continue;
        out.push_back(std::move(t));
    }
    return out;
}

std::vector<std::string> ProjCueStore::NewestCueTexts(std::string_view language) const
{
    std::lock_guard lock(m_mu);
    auto it = m_lockedByLang.find(language);
    if (it == m_lockedByLang.end())
        return {};
    return it->second.window.takenTexts(it->second.list, m_maxCues);
}

std::optional<std::int64_t> ProjCueStore::PreviewLatencyMS(std::uint64_t id) const
{
    if (id == 0)
        return std::nullopt;
    std::lock_guard lock(m_mu);
    auto it = m_utterances.find(id);
    if (it == m_utterances.end() || !it->second.FirstPreviewAt)
        return std::nullopt;
    // Measured from the source commit to the first preview accepted in whichever language came
    // first.
    return wholeMillis(*it->second.FirstPreviewAt - it->second.CommittedAt);
}

std::optional<std::int64_t> ProjCueStore::SentenceEndLatencyMS(std::uint64_t id) const
{
    if (id == 0)
        return std::nullopt;
    std::lock_guard lock(m_mu);
    auto it = m_utterances.find(id);
    if (it == m_utterances.end() || !it->second.HasSentenceEnd)
        return std::nullopt;
    // The first language in map order that holds a timed cue for this id supplies the lock time.
    // Utterances committed without a sentence end were turned away above.
    for (const auto& [lang, cues] : m_lockedByLang) {
        auto at = cues.at.find(id);
        if (at != cues.at.end() && cues.list[at->second].LockedAt)
            return wholeMillis(*cues.list[at->second].LockedAt - it->second.CommittedAt);
    }
    return std::nullopt;
}

void ProjCueStore::Reset()
{
    assertUIThread();
    std::lock_guard lock(m_mu);
    // Ids begin again at 1, so each table keyed by id has to be emptied in the same locked step;
    // an override left behind would apply to a new utterance. The cue limit is kept.
    m_counter.store(0);
    m_utterances.clear();
    m_lockedByLang.clear();
    m_previewByLang.clear();
    m_overrides.clear();
}

} // namespace ui
