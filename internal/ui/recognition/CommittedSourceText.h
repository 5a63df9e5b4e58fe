#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <string_view>

#include "internal/textfix/TextAccumulation.h"

// The committed source text of the meeting and the windows cut from it: the
// committed text (the last few thousand characters: what stays committed),
// the history (the whole meeting, grown in place), what the source box
// shows, the view translation reads and the last sentence committed.
//
// Threads: UI thread, except snapshot(), which any thread may read (each
// change of the committed text publishes a new one).
namespace ui {

// U+200B removed.
std::string stripZeroWidthSpace(std::string_view text);

class CommittedSourceText {
public:
    static constexpr int committedWindow = textfix::committedTextWindow;
    static constexpr int translationWindow = textfix::translationTextWindow;
    static constexpr int visibleWindow = 800;
    static constexpr int duplicateWindow = 240;

    CommittedSourceText();
    CommittedSourceText(const CommittedSourceText&) = delete;
    CommittedSourceText& operator=(const CommittedSourceText&) = delete;

    // A recognised sentence: joined onto the committed text (English
    // clauses get back the space the recogniser trimmed off at the cut),
    // appended to the history, the last segment; the views follow, and the
    // text for translation becomes the translation view.
    void commitSentence(const std::string& sentence);
    // A pushed script unit: `joined` (with the space script mode puts in
    // front) goes on as it is; `sentence` becomes the last segment.
    void commitScript(const std::string& sentence, std::string_view joined);
    // Script text revealed later for a unit already pushed, appended as it is.
    void appendRevealed(std::string_view text);
    // Everything empty.
    void clear();
    // A manual edit of the source box: the committed text and its views
    // replaced; the text for translation follows the committed text.
    void replace(std::string visible, std::string committed, std::string history, std::string translationView);
    void setForTranslation(std::string text) { m_forTranslation = std::move(text); }

    // The last `runes` characters of the committed text, cut at a boundary
    // where one is near, without U+200B.
    std::string tail(int runes) const;
    // What the source box shows of the committed text.
    std::string visibleNow() const;

    const std::string& committed() const { return m_committed; }
    const std::string& history() const { return m_history; }
    const std::string& visible() const { return m_visible; }
    const std::string& translationView() const { return m_translationView; }
    const std::string& forTranslation() const { return m_forTranslation; }
    const std::string& lastSegment() const { return m_lastSegment; }
    // Any thread: the committed text as last published.
    std::shared_ptr<const std::string> snapshot() const { return m_snapshot.load(); }

private:
    void publish();
    // The source box's text and the translation view from the committed text.
    void recomputeViews();

    std::string m_committed;
    std::string m_history;
    std::string m_visible;
    std::string m_translationView;
    std::string m_forTranslation;
    std::string m_lastSegment;
    std::atomic<std::shared_ptr<const std::string>> m_snapshot;
};

} // namespace ui
