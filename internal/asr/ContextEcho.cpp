/*
 * Removes from recognised text the parts that merely repeat the context given to the recogniser:
 * headings, the scene description and lists of hot words. stripEcho applies these removals in that
 * order, then cuts a half-read heading from the end of an interim text and tidies the punctuation
 * left at the edges. Text in which nothing was found comes back exactly as it was.
 * filterQwenResultEcho uses this on a whole result and divides a cleaned interim again into its
 * stable and its provisional part.
 */
#include "internal/asr/ContextEcho.h"

#include <algorithm>
#include <array>

#include "internal/core/Strings.h"
#include "internal/core/Unicode.h"
#include "internal/core/Utf8.h"

namespace asr {

namespace {

// The headings with which the engines' prompts introduce the term list, in
// the order they are removed.
constexpr std::array<std::string_view, 2> echoHeadings { "本场会议的专有名词", "热词/专有名词参考" };
constexpr std::string_view sceneLabel = "会议场景：";

// Whether every character of `s` is one for which pred holds.
template<class Pred>
bool allRunes(std::string_view s, Pred pred)
{
    // Trimming stops at the first character that fails pred, so nothing left means that none
    // failed; an empty text gives true.
    return core::trimLeftFunc(s, pred).empty();
}

bool hasLetterOrDigit(std::string_view s)
{
    return !allRunes(s, [](char32_t r) { return !core::isLetterOrDigit(r); });
}

struct HotwordMatch {
    std::string_view word;
    std::size_t index; // position in the hot-word list
};

// Hot-word run scanning over one text. Only the listed words that occur in
// the text can start a run, so the per-position test stays short.
class HotwordScanner {
public:
    // Keeps views and a reference, so the text and the list must outlive the scanner.
    HotwordScanner(std::string_view text, const std::vector<std::string>& hotwords)
        : m_text(text)
        , m_hotwords(hotwords)
    {
        for (std::size_t i = 0; i < hotwords.size(); ++i) {
            // An empty word would be found in any text and match with length zero, and the loop in
            // stripHotwordRuns would not advance.
            if (!hotwords[i].empty() && text.find(hotwords[i]) != std::string_view::npos)
                m_present.push_back({ hotwords[i], i });
        }
    }

    bool anyPresent() const { return !m_present.empty(); }

    // The longest hot word starting at `pos`; among equal ones the first listed.
    const HotwordMatch* longestAt(std::size_t pos) const
    {
        std::string_view rest = m_text.substr(pos);
        const HotwordMatch* best = nullptr;
        for (const auto& m : m_present) {
            if (rest.starts_with(m.word) && (!best || m.word.size() > best->word.size()))
                best = &m;
        }
        return best;
    }

    // Whether `rest` is a proper beginning of some hot word (the recogniser
    // is still reading the word out).
    bool isProperBeginning(std::string_view rest) const
    {
        if (rest.empty())
            return false;
        // Goes through the full list, not m_present: a word cut off by the end of the text need
        // not occur in it.
        return std::any_of(m_hotwords.begin(), m_hotwords.end(),
            [&](const std::string& w) { return rest.size() < w.size() && std::string_view(w).starts_with(rest); });
    }

    // The end of the separators after `pos`.
    std::size_t skipSeparators(std::size_t pos) const
    {
        // Works by lengths: in "A, B" with pos 1, ", B" is trimmed to "B", so the result is 4 - 1
        // = 3.
        return m_text.size() - core::trimLeftFunc(m_text.substr(pos), isEchoSeparator).size();
    }

private:
    std::string_view m_text;
    const std::vector<std::string>& m_hotwords;
    std::vector<HotwordMatch> m_present;
};

struct EchoResult {
    std::string text;
    bool changed = false;
};

void removeHeadings(std::string& text, bool& changed)
{
    for (std::string_view heading : echoHeadings) {
        for (std::size_t p; (p = text.find(heading)) != std::string::npos;) {
            // The heading goes together with the rest of its sentence: "好的。热词/专有名词参考：A、B。继续"
            // becomes "好的。继续". Without a full stop, the text is cut to its end.
            std::size_t end = echoSentenceEnd(text, p + heading.size());
            text.erase(p, end - p);
            changed = true;
        }
    }
}

// The scene must not be empty, or its prefix would match after any label; stripEcho checks this
// first.
void removeScene(std::string& text, std::string_view scene, bool interim, bool& changed)
{
    const std::string_view prefix = core::utf8::firstRunes(scene, 6);
    const std::size_t sceneRunes = core::utf8::runeCount(scene);

    for (std::size_t from = 0, p; (p = text.find(sceneLabel, from)) != std::string::npos;) {
        std::size_t after = p + sceneLabel.size();
        std::string_view rest = std::string_view(text).substr(after);
        if (rest.starts_with(prefix)) {
            text.erase(p, echoSentenceEnd(text, after) - p);
            changed = true;
            from = p;
            continue;
        }
        // Holds for an empty rest too, so a label at the very end is cut before any of the scene
        // has arrived.
        if (interim && scene.starts_with(rest)) {
            text.erase(p);
            changed = true;
            break;
        }
        from = after;
    }

    for (std::string_view label : { std::string_view("场景："), std::string_view("场景:") }) {
        for (std::size_t from = 0, p; (p = text.find(label, from)) != std::string::npos;) {
            std::size_t after = p + label.size();
            std::string_view rest = std::string_view(text).substr(after);
            std::size_t clause = echoClauseStart(text, p);
            if (rest.starts_with(prefix)) {
                // A scene of 200 characters or more takes the rest of the text with it instead of
                // ending at the next full stop.
                std::size_t end = sceneRunes >= 200 ? text.size() : echoSentenceEnd(text, after);
                text.erase(clause, end - clause);
                changed = true;
                from = clause;
                continue;
            }
            // Unlike above, a bare label at the end stays: at least one character of the scene
            // must follow it.
            if (interim && after < text.size() && scene.starts_with(rest)) {
                text.erase(clause);
                changed = true;
                break;
            }
            from = after;
        }
    }

    // Without a label the scene must appear in full and have at least 8 characters. This comes
    // after the label searches, which need the scene still in place behind the label.
    if (sceneRunes > 7 && text.find(scene) != std::string::npos) {
        text = core::replaceAll(text, scene, "");
        changed = true;
    }
}

// A heading being read back while the interim grows: its longest leading
// part that ends the text.
void cutPartialHeadingAtEnd(std::string& text, std::string_view label, std::size_t minRunes, bool& changed)
{
    const std::size_t labelRunes = core::utf8::runeCount(label);
    // Starts one short of the full label. With minRunes 4, "好的本场会议的" ends with the first 5 of the
    // heading's 9 characters and becomes "好的".
    for (std::size_t n = labelRunes - 1; n >= minRunes && n > 0; --n) {
        std::string_view part = core::utf8::firstRunes(label, n);
        if (std::string_view(text).ends_with(part)) {
            text.resize(text.size() - part.size());
            changed = true;
            return;
        }
    }
}

EchoResult stripEcho(std::string_view input, const ASREchoContext* context, bool interim)
{
    EchoResult r { std::string(input), false };
    if (input.empty())
        return r;
    std::string& text = r.text;
    removeHeadings(text, r.changed);
    if (context) {
        std::string_view scene = core::trimSpace(context->scene);
        if (!scene.empty())
            removeScene(text, scene, interim, r.changed);
        auto [stripped, hotwordsChanged] = stripHotwordRuns(text, context->hotwords, interim);
        if (hotwordsChanged) {
            text = std::move(stripped);
            r.changed = true;
        }
    }
    if (interim) {
        // Once something was removed, a single heading character at the end is enough; otherwise 4
        // are needed, so that ordinary words are less likely to be cut. Fixed before the cuts, so
        // one cut does not loosen the next.
        const std::size_t minRunes = r.changed ? 1 : 4;
        for (std::string_view heading : echoHeadings)
            cutPartialHeadingAtEnd(text, heading, minRunes, r.changed);
        cutPartialHeadingAtEnd(text, sceneLabel, minRunes, r.changed);
    }
    if (!r.changed)
        return { std::string(input), false };
    // The left side loses sentence marks as well, the right side just separators, so a closing
    // full stop stays: "。，好的。、" becomes "好的。".
    std::string_view rest = core::trimRightFunc(core::trimLeftFunc(text, isEchoTrimPunct), isEchoSeparator);
    r.text = hasLetterOrDigit(rest) ? std::string(rest) : std::string();
    return r;
}

} // namespace

bool isEchoSeparator(char32_t r)
{
    switch (r) {
    case U',':
    case U'/':
    case U';':
    case U'|':
    case U'、':
    case U'，':
    case U'；':
        return true;
    default:
        return core::isSpace(r);
    }
}

bool isEchoTrimPunct(char32_t r)
{
    switch (r) {
    case U'。':
    case U'.':
    case U'：':
    case U':':
    case U'！':
    case U'!':
    case U'？':
    case U'?':
    case U'…':
        return true;
    default:
        return isEchoSeparator(r);
    }
}

// Gives the position after the mark, or the text's size when there is none. An ASCII point counts
// wherever it stands: "v1.2。" from offset 0 gives 3.
std::size_t echoSentenceEnd(std::string_view text, std::size_t offset)
{
    if (offset >= text.size())
        return text.size();
    std::size_t best = text.size();
    for (std::string_view mark : { std::string_view("。"), std::string_view(".") }) {
        std::size_t p = text.find(mark, offset);
        if (p != std::string_view::npos)
            best = std::min(best, p + mark.size());
    }
    return best;
}

std::size_t echoClauseStart(std::string_view text, std::size_t offset)
{
    std::string_view before = text.substr(0, std::min(offset, text.size()));
    std::size_t best = 0;
    for (std::string_view mark : { "。", "！", "？", "!", "?", "\n", "\r" }) {
        std::size_t p = before.rfind(mark);
        if (p != std::string_view::npos)
            best = std::max(best, p + mark.size());
    }
    return best;
}

// Looks for runs of hot words joined by separators. Four words make an echo, or three that follow
// the order of the list: with Foo, Bar, Baz listed, "Foo、Bar、Baz。好" becomes "好", while
// "Foo、Baz、Bar" stays. Shorter runs count just in an interim text that holds nothing else but
// punctuation.
std::pair<std::string, bool> stripHotwordRuns(std::string_view text, const std::vector<std::string>& hotwords, bool interim)
{
    if (hotwords.empty() || text.empty())
        return { std::string(text), false };
    HotwordScanner scan(text, hotwords);
    if (!scan.anyPresent())
        return { std::string(text), false };

    std::string out;
    out.reserve(text.size());
    bool changed = false;
    std::size_t pos = 0;
    while (pos < text.size()) {
        const HotwordMatch* first = scan.longestAt(pos);
        if (!first) {
            std::size_t w;
            core::utf8::decode(text.substr(pos), w);
            out.append(text.substr(pos, w));
            pos += w;
            continue;
        }

        std::size_t words = 1;
        bool listOrder = true;
        std::size_t lastIndex = first->index;
        std::size_t end = pos + first->word.size();
        bool reachesEnd = false;
        for (;;) {
            std::size_t next = scan.skipSeparators(end);
            if (next == end)
                break;
            if (next == text.size()) {
                reachesEnd = interim;
                break;
            }
            // Tested before a full match, because the last word may still grow into a longer one;
            // it then marks the run as open but is not counted in words.
            if (interim && scan.isProperBeginning(text.substr(next))) {
                reachesEnd = true;
                break;
            }
            const HotwordMatch* m = scan.longestAt(next);
            if (!m)
                break;
            ++words;
            listOrder = listOrder && m->index == lastIndex + 1;
            lastIndex = m->index;
            end = next + m->word.size();
        }

        bool echo = words >= 4 || (words >= 3 && listOrder);
        // Looks at what was kept so far and at what follows the run. With Foo listed, the interim
        // "Foo、" is dropped, but "Foo" alone stays, as no separator shows that a list goes on.
        if (!echo && interim && (words >= 2 || reachesEnd)) {
            std::string_view after = reachesEnd ? std::string_view() : text.substr(end);
            echo = allRunes(out, isEchoTrimPunct) && allRunes(after, isEchoTrimPunct);
        }
        if (!echo) {
            // Copies one word, not the whole run, so the scan can find a run starting right behind
            // it: with Foo, Bar, Baz, Qux listed, "FooBar、Baz、Qux" leaves "Foo".
            out.append(first->word);
            pos += first->word.size();
            continue;
        }
        changed = true;
        if (reachesEnd) {
            pos = text.size();
            continue;
        }
        pos = end;
        if (pos < text.size()) {
            // Takes one mark after the run along, so that the list's own full stop does not stay
            // behind.
            std::size_t w;
            if (isEchoTrimPunct(core::utf8::decode(text.substr(pos), w)))
                pos += w;
        }
    }
    if (!changed)
        return { std::string(text), false };
    return { std::move(out), true };
}

std::string stripASRContextEcho(std::string_view text, const ASREchoContext* context, bool interim)
{
    return stripEcho(text, context, interim).text;
}

std::pair<bool, QwenRealtimeResult> filterQwenResultEcho(const ASREchoContext* context, const QwenRealtimeResult& result)
{
    // An echo can begin in Text and go on in Stash, so an interim is cleaned as one piece.
    std::string whole = result.IsFinal ? result.Text : result.Text + result.Stash;
    EchoResult cleaned = stripEcho(whole, context, !result.IsFinal);
    if (!cleaned.changed)
        return { true, result };
    // False tells the caller that nothing but echo was in the result; the result returned with it
    // is the uncleaned one.
    if (cleaned.text.empty())
        return { false, result };
    QwenRealtimeResult out = result;
    if (result.IsFinal) {
        out.Text = std::move(cleaned.text);
        out.Stash.clear();
        return { true, std::move(out) };
    }
    // Cleaned by the rules for final text. With Foo, Bar, Baz listed, Text "Foo、Bar、Baz。好" and
    // Stash "的" give "好的" as a whole and "好" here, which leaves "的" as the Stash.
    std::string stable = stripASRContextEcho(result.Text, context, false);
    if (std::string_view(cleaned.text).starts_with(stable)) {
        out.Stash = cleaned.text.substr(stable.size());
        out.Text = std::move(stable);
    } else {
        // The two cleanings can disagree: Text "Foo、Bar" alone is no echo, but with Stash "、Baz。好"
        // the whole becomes "好". The whole then wins and goes into Text.
        out.Text = std::move(cleaned.text);
        out.Stash.clear();
    }
    return { true, std::move(out) };
}

} // namespace asr
