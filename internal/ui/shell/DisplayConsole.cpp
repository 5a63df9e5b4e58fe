/*
 * Builds the background image window and the manager of the style settings windows out of the
 * shell's parts, then ties the control window's widgets to them. Control runs from a button's tap
 * handler into the display's geometry, styles, options or settings windows; a style change comes
 * back through a listener that redraws the transparency button. The handlers hold references to
 * the display and to the settings manager, so both must outlive the last tap. At quit the close
 * methods hide or close the windows, and the destructor then detaches the picture from the
 * display.
 */
#include "internal/ui/shell/DisplayConsole.h"

#include "internal/core/Strings.h"
#include "internal/ui/display/ProjectionSwitches.h"
#include "internal/ui/display/SubtitleStyles.h"
#include "internal/ui/display/SubtitleWindows.h"
#include "internal/ui/app/AppContext.h"
#include "internal/ui/shell/ControlWindow.h"
#include "internal/ui/display/DisplayJoin.h"
#include "toolkit/MainThread.h"
#include "toolkit/Window.h"

namespace ui {

DisplayConsole::DisplayConsole(DisplayConsoleParts parts)
    : m_parts(std::move(parts))
{
    TOOLKIT_ASSERT_MAIN_THREAD();
    DisplayJoin& d = *m_parts.display;
    AppContext& ctx = *m_parts.context;
    BackgroundImageParts bc;
    bc.prefs = m_parts.prefs;
    bc.ctl = m_parts.ctl;
    bc.clock = &ctx.clock();
    bc.status = m_parts.status;
    bc.ui = &ctx.queue();
    // Like the clock, queue and tasks around it, this is a plain pointer into the display or the
    // context, so both must outlive the background image window.
    bc.windowSetup = &d.options();
    bc.openFile = toolkitOpenFile(m_parts.main);
    bc.icons = m_parts.icons;
    bc.tasks = &ctx.tasks();
    bc.reading.drawer = drawerBesideProgram();
    bc.reading.clock = &ctx.clock();
    m_background = createBackgroundImageWindow(*m_parts.app, std::move(bc), &ctx.windowLabels());
    // The display keeps only a raw pointer here, which is why the destructor has to set it back to
    // null before the object goes.
    d.attachBackgroundImage(m_background.get());

    m_styleWindows = std::make_unique<StyleSettingsWindows>(*m_parts.app, m_parts.main, d.styles(), d.overrides(),
        nullptr, m_parts.icons);
}

DisplayConsole::~DisplayConsole()
{
    TOOLKIT_ASSERT_MAIN_THREAD();
    m_styleWindows.reset();
    // The display keeps the picture's toolkit window for its late tasks;
    // nothing reaches this object once it is detached.
    m_parts.display->attachBackgroundImage(nullptr);
    // The host or its toolkit window may be missing, and a window already closed is not closed
    // twice. The host is reached through m_background, so the reset comes last.
    if (auto* host = m_background->host())
        if (auto* w = host->toolkitWindow(); w && !w->closed())
            w->close();
    m_background.reset();
}

void DisplayConsole::place(ControlWindow& c)
{
    TOOLKIT_ASSERT_MAIN_THREAD();
    placeDisplayControls(c);
    m_background->useControls({ c.backgroundWindowButton, c.chooseBackgroundButton, c.clearBackgroundButton,
        c.backgroundModeSelect, c.backgroundImageLabel });
    // The handlers capture the manager itself, not the unique_ptr, so it must stay the same object
    // while these buttons can be tapped.
    auto& s = *m_styleWindows;
    c.displayStyleButton->setTapHandler([&s] { s.toggleDisplayStyleWindow(); });
    c.subtitleSettingsButton->setTapHandler([&s] { s.toggleSubtitleSettingsWindow(); });
    c.colorSettingsButton->setTapHandler([&s] { s.toggleColorSettingsWindow(); });
}

void DisplayConsole::placeDisplayControls(ControlWindow& c)
{
    DisplayJoin& d = *m_parts.display;
    auto& p = d.controls();
    c.projectionToggle = wrapRoundedButton(p.projectionButton, ProjectionButtonFill, 9);
    c.hideSourceCheck = p.hideSpeakerCheck;
    c.hideTranslationButton = p.hideTranslationButton;
    c.clearScreenButton = p.clearButton;
    c.singleWindowToggle = p.singleWindowButton;
    c.singleWindowSettingsButton = p.singleWindowSettingsButton;

    c.savePositionsButton->setTapHandler([&d] { d.geometry().saveAllWindowPositions(); });
    c.resetOverlayButton->setTapHandler([&d] { d.geometry().resetOverlayWindows(); });
    c.transparencyButton->setTapHandler([&d] { d.styles().toggleWindowTransparency(); });
    // Held weakly: a button's own tap handler must not keep it alive.
    std::weak_ptr<toolkit::Button> topMost = c.topMostButton;
    // A strong copy makes no cycle here, because it goes to the listener on the styles and not
    // into the button's own handler.
    auto transparency = c.transparencyButton;
    auto caption = [](const std::shared_ptr<toolkit::Button>& b, const SubtitleStyles::Caption& cap) {
        b->setText(cap.text);
        b->setImportance(cap.high ? toolkit::Importance::High : toolkit::Importance::Medium);
    };
    // Captures the display and the preference store but not this object, so a tap depends on those
    // two alone.
    c.topMostButton->setTapHandler([&d, prefs = m_parts.prefs, topMost, caption] {
        // Lives on the stack for one tap: toggleWindowTopMost calls back through it for the
        // status, the stored choice, the button and the windows, and must not keep it after
        // returning.
        struct Side final : TopMostPort {
            DisplayJoin& d;
            StringPreferenceStore* prefs;
            std::weak_ptr<toolkit::Button> button;
            decltype(caption) captionOf;
            Side(DisplayJoin& d_, StringPreferenceStore* p, std::weak_ptr<toolkit::Button> b, decltype(caption) c)
                : d(d_)
                , prefs(p)
                , button(std::move(b))
                , captionOf(c)
            {
            }
            void setStatus(const std::string& s) override { d.status().setStatusText(s); }
            void savePreference(bool on) override { prefs->SetBool("ui.overlay_top_most", on); }
            void refreshButton() override
            {
                // Does nothing once the button is gone; otherwise the caption is asked of the
                // styles at that moment, so it shows their current state.
                if (auto b = button.lock())
                    captionOf(b, d.styles().topMostCaption());
            }
            void applySingleWindow() override { d.singleWindow().applyAlwaysOnTop(); }
            // No longer under the subtitle windows' top-most layer: brought
            // back in front of them.
            void raiseControlWindow() override { d.windows().raiseAfterSaveDialog(); }
        } side(d, prefs, topMost, caption);
        d.options().toggleWindowTopMost(side);
    });
    // The transparency tap only toggles the style; its new caption arrives through this listener.
    // The top-most button is redrawn by refreshButton instead, so other changes are ignored here.
    m_transparencyListener = d.styles().addListener([&d, transparency, caption](StyleChange change) {
        if (change == StyleChange::Transparency)
            caption(transparency, d.styles().transparencyCaption());
    });
}

void DisplayConsole::closeBackgroundImageWindow()
{
    TOOLKIT_ASSERT_MAIN_THREAD();
    // A window that is not showing is left alone, and its state is not saved again.
    if (!m_background->visible())
        return;
    m_background->saveBackgroundImageWindowState();
    // Hidden only, after its state was saved; the toolkit window itself is closed in the
    // destructor.
    if (auto* host = m_background->host())
        host->hide();
}

void DisplayConsole::closeSettingsWindows()
{
    TOOLKIT_ASSERT_MAIN_THREAD();
    // The manager stays alive after this, so the handlers set in place() still refer to a valid
    // object.
    m_styleWindows->closeWindows();
}

} // namespace ui
