/*
 * Holds the recognised source text of a meeting and cuts the shorter windows from it. A commit
 * changes the committed text, the history and the last segment, then publishes a snapshot for
 * other threads, and last recomputes the views from the committed text. A recognised sentence also
 * moves the text for translation along, while the two script paths leave it as it was.
 */
#include "internal/ui/recognition/CommittedSourceText.h"

#include "internal/core/Strings.h"
#include "internal/core/Utf8.h"

namespace ui {

namespace {

std::string cutWindow(std::string_view text, int n) { return textfix::trimTrailingTextWindowPreferBoundary(text, n); }

} // namespace

std::string stripZeroWidthSpace(std::string_view text)
{
    return core::replaceAll(text, "\u200B", "");
}

CommittedSourceText::CommittedSourceText()
{
    // Stored at once so that snapshot() does not hand out a null pointer before the first commit.
    m_snapshot.store(std::make_shared<const std::string>());
}

void CommittedSourceText::publish()
{
    // A fresh string each time: a reader still holding an earlier snapshot keeps its text
    // unchanged.
    m_snapshot.store(std::make_shared<const std::string>(m_committed));
}

void CommittedSourceText::recomputeViews()
{
    m_visible = cutWindow(m_committed, visibleWindow);
    m_translationView = stripZeroWidthSpace(cutWindow(m_committed, translationWindow));
}

std::string CommittedSourceText::tail(int runes) const
{
    return stripZeroWidthSpace(cutWindow(m_committed, runes));
}

std::string CommittedSourceText::visibleNow() const
{
    return cutWindow(m_committed, visibleWindow);
}

void CommittedSourceText::commitSentence(const std::string& sentence)
{
    // English clauses need the space the recogniser trimmed off at the cut.
    m_committed = textfix::joinClauses(cutWindow(m_committed, committedWindow), sentence);
    // Appended in place: the history grows with the meeting. The join reads
    // only the last character before the sentence.
    std::size_t lastWidth = 0;
    if (!m_history.empty())
        core::utf8::decodeLast(m_history, lastWidth);
    const std::string_view last = std::string_view(m_history).substr(m_history.size() - lastWidth);
    // Only what the join adds behind the last character is appended. If "k" and "We" join to "k
    // We", substr(1) leaves " We".
    m_history += textfix::joinClauses(last, sentence).substr(last.size());
    m_lastSegment = sentence;
    publish();
    recomputeViews();
    m_forTranslation = m_translationView;
}

void CommittedSourceText::commitScript(const std::string& sentence, std::string_view joined)
{
    // Here the cut comes after the append, whereas commitSentence cuts first and joins the whole
    // sentence on.
    m_committed = cutWindow(m_committed + std::string(joined), committedWindow);
    m_history += joined;
    m_lastSegment = sentence;
    publish();
    recomputeViews();
}

void CommittedSourceText::appendRevealed(std::string_view text)
{
    m_committed = cutWindow(m_committed + std::string(text), committedWindow);
    m_history += text;
    m_lastSegment += text;
    publish();
    recomputeViews();
}

void CommittedSourceText::clear()
{
    m_committed.clear();
    m_visible.clear();
    m_translationView.clear();
    m_forTranslation.clear();
    m_history.clear();
    m_lastSegment.clear();
    publish();
}

void CommittedSourceText::replace(std::string visible, std::string committed, std::string history,
    std::string translationView)
{
    m_visible = std::move(visible);
    m_committed = std::move(committed);
    m_history = std::move(history);
    m_translationView = std::move(translationView);
    // Taken from the new committed text, not from the view passed in. The last segment is left
    // alone.
    m_forTranslation = stripZeroWidthSpace(cutWindow(m_committed, translationWindow));
    publish();
}

} // namespace ui
