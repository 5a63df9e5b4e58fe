/*
 * Carries out the operator's switches over the subtitle windows: it changes the rule or mode,
 * saves it where a preference exists, refreshes the buttons and leaves showing and hiding to
 * window operations. The windows and the operation port are used without a null test and must be
 * set; the other parts may be absent. State used from more than one thread, the saved-visible flag
 * and the last speaker-hidden state, is atomic.
 */
#include "internal/ui/display/ProjectionSwitches.h"

#include "internal/core/Format.h"
#include "internal/core/Strings.h"

namespace ui {

// The saved flag is only remembered here and takes effect in restoreProjectionAfterLogin. The
// speaker state is seeded so that the first unforced refresh posts nothing unless something
// changed.
ProjectionSwitches::ProjectionSwitches(ProjectionSwitchesParts deps)
    : m_deps(std::move(deps))
{
    if (m_deps.prefs)
        m_savedVisible.store(m_deps.prefs->BoolWithFallback("ui.proj_window_visible", false));
    if (m_deps.hide)
        m_speakerHidden.store(m_deps.hide->speakerWindowHidden());
}

std::vector<std::string> ProjectionSwitches::targets() const
{
    return m_deps.live ? m_deps.live->targets() : std::vector<std::string> {};
}

void ProjectionSwitches::toggleProjectionWindows()
{
    m_deps.windowOps->Enqueue("proj_window_toggle", [this] {
        SubtitleWindows& w = *m_deps.windows;
        // Visibility is read inside the operation, not at the tap, so a second quick tap acts on
        // what the first one left. The preference then stores the visibility actually reached.
        if (w.projectionVisible())
            w.hideShownWindows(true);
        else
            w.showProjectionWindows("toggle");
        if (m_deps.prefs)
            m_deps.prefs->SetBool("ui.proj_window_visible", w.projectionVisible());
        w.refreshProjectionButton();
    });
}

void ProjectionSwitches::toggleSingleWindowMode()
{
    (void)m_deps.windowOps->Do("single_window_mode_toggle", [this] {
        if (!m_deps.single)
            return;
        SubtitleWindows& w = *m_deps.windows;
        const bool wasOn = m_deps.single->Enabled();
        const bool visible = w.projectionVisible();
        // Windows are hidden under the old mode and shown again under the new one, so the mode
        // changes while none is up. A hidden projection stays hidden.
        if (visible)
            w.hideShownWindows(false);
        m_deps.single->SetEnabled(!wasOn);
        if (visible)
            w.showProjectionWindows("single_window_mode_toggle");
    });
    // Comes after the operation, because the caption reads the mode that the operation changes.
    if (m_buttons)
        m_buttons->refreshSingleWindowModeButton();
}

void ProjectionSwitches::setSourceWindowHidden(bool hide)
{
    // A false result from the rules ends the call: nothing is saved, logged or posted.
    if (!m_deps.hide || !m_deps.hide->setHideSpeaker(hide))
        return;
    if (m_deps.prefs)
        m_deps.prefs->SetBool("ui.proj_hide_source", hide);
    diag("proj_hide_source hide=%t", hide);
    refreshSpeakerHidden("proj_hide_source", true);
}

// Compares the rules' current answer with the last one and posts an operation only on a
// difference, or always with force. The exchange reads and replaces the old state in one step, so
// two threads can't both claim the same change.
void ProjectionSwitches::refreshSpeakerHidden(const std::string& reason, bool force)
{
    const bool hidden = m_deps.hide && m_deps.hide->speakerWindowHidden();
    const bool was = m_speakerHidden.exchange(hidden);
    if (was == hidden && !force)
        return;
    diag("speaker_hidden reason=%s hidden=%t", reason, hidden);
    m_deps.windowOps->Enqueue("speaker_hidden:" + reason,
        [this, was, hidden] { m_deps.windows->applySpeakerWindowHidden(was, hidden); });
}

// Saves the whole list of hidden labels, not just the changed one. The button is refreshed at
// once, while the windows follow in the posted operation.
void ProjectionSwitches::setTranslationWindowHidden(const std::string& label, bool hide)
{
    if (!m_deps.hide)
        return;
    std::vector<std::string> sorted = m_deps.hide->setTranslationHidden(label, hide);
    if (m_deps.prefs)
        m_deps.prefs->SetString("ui.proj_hidden_trans_langs", joinHiddenLabels(sorted));
    diag("proj_hide_translation lang=%q hide=%t hidden=%v", label, hide, diagList(sorted));
    if (m_buttons)
        m_buttons->refreshHideTranslationButton();
    m_deps.windowOps->Enqueue("proj_hide_translation:" + label, [this] { m_deps.windows->syncLanguageWindows(); });
}

void ProjectionSwitches::setButtons(ProjectionButtonsPort* buttons)
{
    m_buttons = buttons;
}

// Counts hidden languages among the current targets only: with targets A and B, and B and C
// hidden, the result is 1 and the caption ends in "(1)".
int ProjectionSwitches::hiddenTranslationCount() const
{
    if (!m_deps.hide)
        return 0;
    int n = 0;
    for (const std::string& lang : targets())
        if (m_deps.hide->translationLanguageHidden(lang))
            ++n;
    return n;
}

std::string ProjectionSwitches::hideTranslationCaption() const
{
    int n = hiddenTranslationCount();
    return n > 0 ? core::sprintf("隐藏译文窗口(%d)", n) : std::string("隐藏译文窗口");
}

// Empties texts directly on the calling thread and leaves window visibility alone.
void ProjectionSwitches::clearScreen()
{
    if (m_deps.live)
        m_deps.live->clearSourceBox();
    m_deps.windows->showSpeakerText("", "");
    if (m_deps.single)
        m_deps.single->ClearSource();
    if (m_deps.live)
        m_deps.live->clearLiveText();
    if (m_deps.status)
        m_deps.status->setStatusText("状态：已清屏");
}

void ProjectionSwitches::restoreProjectionAfterLogin()
{
    SubtitleWindows& w = *m_deps.windows;
    // The saved switch counts for the first login only.
    const bool wanted = w.projectionVisible() || m_savedVisible.exchange(false);
    // If the projection isn't wanted, or there is no speaker window to show, it is marked as not
    // visible.
    if (wanted && w.speakerToolkitWindow())
        (void)m_deps.windowOps->Do("show_projection_windows:after_login",
            [&w] { w.showProjectionWindows("after_login"); });
    else
        w.setProjectionVisible(false);

    if (m_deps.background && m_deps.background->wantedAfterLogin()) {
        m_deps.background->showAfterLogin();
    } else if (m_deps.background) {
        m_deps.background->clearMarkAfterLogin();
    }

    // The options are applied even without a status line, which is needed only to report a
    // failure.
    if (m_deps.windowOptions)
        if (core::Result<> r = m_deps.windowOptions->applyAllWindowOptions(); !r && m_deps.status)
            m_deps.status->setStatusText("状态：翻译框窗口选项应用失败 - " + r.error().message());
}

} // namespace ui
