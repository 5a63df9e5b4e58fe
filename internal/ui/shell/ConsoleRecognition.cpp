/*
 * Joins the control window's region and speaker-language choices to the live room, the display and
 * the shell. The constructor builds RegionControls and SourceLanguageChange with this object as
 * their port; attach then connects the widgets' handlers to them. Their calls come back through
 * the port methods, which mostly forward to the joint, the display or the shell. SpeakerMoves does
 * the same for the subtitle windows and keeps one piece of state, the noted speaker rectangle. The
 * parts are held as plain pointers, so what they point to has to outlive this object.
 */
#include "internal/ui/shell/ConsoleRecognition.h"

#include "internal/core/Required.h"
#include "internal/ui/display/HideRules.h"
#include "internal/ui/display/SubtitleGeometry.h"
#include "internal/ui/display/SubtitleStyles.h"
#include "internal/ui/display/SubtitleWindows.h"
#include "internal/ui/look/PopupCard.h"
#include "internal/ui/shell/ControlWindow.h"
#include "internal/ui/display/DisplayJoin.h"
#include "toolkit/layouts/GridLayout.h"
#include "toolkit/layouts/Make.h"
#include "toolkit/MainThread.h"
#include "toolkit/Text.h"
#include "toolkit/dialogs/Dialogs.h"
#include "toolkit/widget/Button.h"
#include "toolkit/widget/Label.h"
#include "toolkit/widget/RadioGroup.h"
#include "toolkit/widget/Separator.h"

namespace ui {

ConsoleRecognition::ConsoleRecognition(ConsoleRecognitionParts parts)
    : m_parts(std::move(parts))
{
    TOOLKIT_ASSERT_MAIN_THREAD();
    // Context, joint, console and display are used without a check, here and in the port methods,
    // so they are needed as much as the shell is.
    auto& ctx = *m_parts.context;
    auto& road = m_parts.joint->translation();
    auto control = m_parts.joint->recognition().control;

    RegionControlsParts r;
    r.queue = &ctx.queue();
    r.tasks = &ctx.tasks();
    r.clock = &ctx.clock();
    r.diag = m_parts.diag;
    r.prefs = m_parts.prefs;
    r.regions = &ctx.regions();
    // The region controls get only a plain pointer to this seam. It is a member declared before
    // m_region, so this object's share of the controls is released first.
    m_regionSeam = std::make_unique<ToolkitSelectSeam<ASRSelectPort>>(m_parts.console->regionSelect);
    r.select = m_regionSeam.get();
    // Checked once here because setStatus, log and the other forwarding methods use the shell
    // without looking.
    core::required(m_parts.shell, "the console's recognition choices: the shell");
    r.port = this;
    r.probe = m_parts.probe ? m_parts.probe : httpsRegionProbe(ctx);
    r.translator = &road.provider;
    // Captures the meeting pointer itself, not this object, and asks for the domain at each call,
    // so the hint follows the current meeting. Without a meeting the hint is empty.
    r.domainHint = [meeting = m_parts.meeting] {
        return meeting ? meeting->currentMeetingDomain().TranslationHint : std::string();
    };
    r.translatorConfigPath = m_parts.translatorConfigPath;
    r.environment = ctx.environment();
    r.hosts = &ctx.hosts();
    // Without an engine setup the controls start from a default-constructed region.
    m_region = RegionControls::create(std::move(r), m_parts.engines ? m_parts.engines->region : dashscope::Region());

    // Made before the source-language change, which keeps a plain pointer to it. Members are
    // destroyed in reverse order, so m_source goes before m_moves; keep their declarations in that
    // order.
    m_moves = std::make_unique<SpeakerMoves>(*m_parts.display, m_parts.windowCtl);
    SourceLanguageParts s;
    s.queue = &ctx.queue();
    s.diag = m_parts.diag;
    s.prefs = m_parts.prefs;
    s.languages = &road.languages;
    // A plain pointer: the local shared pointer ends with this constructor, so the joint's own
    // share has to keep the control alive.
    s.recognition = control.get();
    s.windowOps = &m_parts.display->windowOps();
    s.windows = m_moves.get();
    s.console = this;
    m_source = std::make_unique<SourceLanguageChange>(std::move(s));
}

std::string ConsoleRecognition::committedText() const { return m_parts.joint->text().sourceCommitted(); }

std::string ConsoleRecognition::liveText() const { return m_parts.joint->text().sourceLive(); }

std::string ConsoleRecognition::sourceEntryText() const { return m_parts.console->sourceEntry->text(); }

void ConsoleRecognition::confirm(const std::string& title, const std::string& message, std::function<void(bool)> answer)
{
    // The choice arrives through the callback, not as a return value, so the caller has to put
    // what follows it into the answer function.
    auto dialog = toolkit::newConfirm(title, message, std::move(answer), *m_parts.window, "确定", "取消");
    dialog->show();
}

void ConsoleRecognition::selectSpeaker(const std::string& label) { m_parts.console->sourceLanguageSelect->setSelected(label); }

void ConsoleRecognition::setStatus(const std::string& text) { m_parts.shell->setStatus(text); }

void ConsoleRecognition::applySubtitleStyle() { m_parts.display->styles().applySubtitleStyle(); }

void ConsoleRecognition::clearInputHistory() { m_parts.shell->clearInputHistory(); }

void ConsoleRecognition::setSourceWindowTitle() { m_parts.display->windows().setSourceWindowTitle(); }

void ConsoleRecognition::debounceTranslation() { m_parts.joint->debounceTranslation(); }

void ConsoleRecognition::applyMeetingDomainRecognition()
{
    // Without a meeting selection a speaker change leaves the recognition terms alone.
    if (m_parts.meeting)
        m_parts.meeting->applyMeetingDomainRecognition();
}

void ConsoleRecognition::log(const std::string& text) { m_parts.shell->log(text); }

std::optional<RegionProviderRow> ConsoleRecognition::findProviderRow(std::string_view provider,
    std::string_view region) const
{
    return m_parts.shell->findProviderRow(provider, region);
}

void ConsoleRecognition::applyRemoteASRProviderConfig(std::string_view region, bool notice)
{
    m_parts.shell->applyRemoteASRProviderConfig(region, notice);
}

bool ConsoleRecognition::asrRunning() const { return m_parts.joint->recognition().control->asrRunning(); }

std::string ConsoleRecognition::engineID() const { return m_parts.joint->recognition().control->engineID(); }

void ConsoleRecognition::stopASR() { m_parts.joint->recognition().control->stopASR(); }

void ConsoleRecognition::updateEngineStatusLabel() { m_parts.joint->recognition().control->updateEngineStatusLabel(); }

// The subtitle windows, their geometry and hide rules as the speaker
// change's window operation moves them; it runs on the worker.
bool ConsoleRecognition::SpeakerMoves::speakerWindowExists() const { return m_d.windows().speakerWindow() != nullptr; }

bool ConsoleRecognition::SpeakerMoves::subtitleWindowsShown() const { return m_d.windows().projectionVisible(); }

bool ConsoleRecognition::SpeakerMoves::speakerWindowHidden() const { return m_d.hideRules().speakerWindowHidden(); }

bool ConsoleRecognition::SpeakerMoves::handOverHiddenSourceSlot(std::string_view next, std::string_view previous)
{
    return m_d.geometry().handOverHiddenSourceSlot(next, previous);
}

void ConsoleRecognition::SpeakerMoves::resyncLanguageWindows() { m_d.windows().resyncLanguageWindows(); }

void ConsoleRecognition::SpeakerMoves::syncLanguageWindows() { m_d.windows().syncLanguageWindows(); }

bool ConsoleRecognition::SpeakerMoves::isLanguageWindowShown(std::string_view l) const
{
    return m_d.geometry().isLanguageWindowShown(l);
}

bool ConsoleRecognition::SpeakerMoves::storeSpeakerSlotForLanguage(std::string_view l)
{
    return m_d.geometry().storeSpeakerSlotForLanguage(l);
}

void ConsoleRecognition::SpeakerMoves::noteSpeakerRectangle()
{
    // Leaves exactly one entry, whatever was noted before. A window at 100, 50 with an outer size
    // of 400 by 120 is noted as { 100, 50, 400, 120 }.
    m_noted.clear();
    PixelRect rect;
    auto* speaker = m_d.windows().speakerWindow();
    if (speaker && m_ctl) {
        auto pos = m_ctl->GetPosition(speaker);
        auto size = m_ctl->GetOuterSize(speaker);
        // Both readings are needed: if either fails, the whole rectangle stays at its default
        // instead of mixing a real position with an unknown size.
        if (pos && size)
            rect = PixelRect { pos->x, pos->y, size->width, size->height };
    }
    m_noted.push_back(rect);
}

bool ConsoleRecognition::SpeakerMoves::moveSpeakerWindowToLanguageSlot(std::string_view l)
{
    return m_d.geometry().moveSpeakerWindowToLanguageSlot(l);
}

void ConsoleRecognition::SpeakerMoves::moveSpeakerWindowToFreeSpot(std::string_view reason)
{
    // Uses the rectangle from the last noteSpeakerRectangle call, so that has to run before the
    // window moves. If it never ran, the list passed on is empty.
    m_d.geometry().moveSpeakerWindowToFreeSpot(reason, m_noted);
}

ConsoleRecognition::~ConsoleRecognition()
{
    // The card's buttons capture this object, so the card is taken down before the members they
    // use are gone.
    if (m_card)
        m_card->hide();
}

void ConsoleRecognition::attach()
{
    TOOLKIT_ASSERT_MAIN_THREAD();
    auto& c = *m_parts.console;
    // Both handlers capture this object and use m_source, so the control window must not fire them
    // after this object is destroyed.
    c.setSourceLanguageChangeHandler([this](const std::string& label) { m_source->confirmSourceLanguageChange(label); });
    c.switchRecognitionLanguageButton->setTapHandler([this] { m_source->switchRecognitionLanguage(); });
    // The engines are known now: the select is as wide as the longest of them.
    c.fitEngineSelectPlaceholder();
    m_region->attach();
}

void ConsoleRecognition::showSwitchCard(const std::vector<std::string>& candidates,
    std::function<void(const std::string&)> chosen)
{
    TOOLKIT_ASSERT_MAIN_THREAD();
    // A second request replaces the card on screen, so two sets of buttons never compete for
    // m_card.
    if (m_card)
        m_card->hide();
    toolkit::TextStyle bold;
    bold.bold = true;
    auto title = toolkit::Label::make("切换识别语言");
    title->setAlignment(toolkit::TextAlign::Center);
    title->setStyle(bold);
    auto radio = toolkit::RadioGroup::make(candidates);
    // With a choice required and the first candidate preselected, the confirm button has a
    // language to pass on even if the user picks nothing.
    radio->setRequired(true);
    // The list must not be empty: front() on an empty vector is undefined, so the caller has to
    // deal with having no candidates.
    radio->setSelected(candidates.front());
    auto ok = toolkit::Button::make("确定");
    ok->setImportance(toolkit::Importance::Success);
    // m_card does not hold this card yet. The handler reads the member when tapped, by which time
    // showModalCard's result is stored there.
    auto cancel = newDismissButton("取消", [this] {
        if (m_card)
            m_card->hide();
    });
    ok->setTapHandler([this, radio, chosen = std::move(chosen)] {
        // The choice is copied and the card hidden before the callback runs, so a callback that
        // shows another card does not get it hidden by this handler.
        const std::string choice = radio->selected();
        if (m_card)
            m_card->hide();
        chosen(choice);
    });
    auto content = toolkit::newVBox({ title, toolkit::Separator::make(),
        toolkit::Label::make("请选择新的识别语言（来自已勾选目标语言）"), radio, toolkit::newGrid(2, { ok, cancel }) });
    m_card = showModalCard(*m_parts.window, content, 360);
}

} // namespace ui
