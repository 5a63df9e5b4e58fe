/*
 * Shows the translation controls of the main window and the pop-up for ticking target languages.
 * The widgets pass user actions to m_controls, which holds this panel as its port and answers
 * through the setters below; calls that concern other parts of the console are forwarded to the
 * neighbours, or dropped when there are none. Ticks in the pop-up change only the picker's working
 * set until they are confirmed. The main window is held weakly, so the actions that need it do
 * nothing once it is gone.
 */
#include "internal/ui/console/TranslationPanel.h"

#include "internal/ui/look/ControlWidgets.h"
#include "internal/ui/look/IconResources.h"
#include "internal/ui/look/PopupCard.h"
#include "internal/ui/translation/TranslationRoad.h"
#include "internal/ui/translation/TranslatorProvider.h"
#include "toolkit/Layouts.h"
#include "toolkit/Shapes.h"
#include "toolkit/widget/Scroll.h"

namespace ui {

namespace {

// A box whose minimum height is at least `height`.
std::shared_ptr<toolkit::Container> atLeastHigh(toolkit::ObjectPtr o, float height)
{
    // A stack is as high as its highest child, so the empty spacer sets the lower limit without
    // hiding the content.
    auto floor = toolkit::Spacer::make();
    floor->setMinSize({ 0, height });
    return toolkit::newStack({ floor, std::move(o) });
}

} // namespace

// m_controls receives this panel before the widgets exist; they are created in the body.
// showCurrentState then gives them their first real content, so call it after construction. The
// widget handlers capture this and must not run after the panel is gone.
TranslationPanel::TranslationPanel(TranslationRoad& road, StringPreferenceStore* prefs, UITaskQueue& queue,
    std::shared_ptr<toolkit::Window> mainWindow, TranslationPanelPort* neighbours, IconLoader* icons)
    : m_queue(queue)
    , m_main(mainWindow)
    , m_neighbours(neighbours)
    , m_controls(road, *this, prefs)
{
    assertUIThread();
    m_multiSelect = toolkit::Button::makeWithIcon("多选", "menu-drop-down", [this] { showTargetLanguagePicker(); });

    toolkit::TextStyle bold;
    bold.bold = true;
    // Starts with exactly one empty segment, because setSelectedTargetsLabel rewrites the first
    // segment and relies on its being there.
    m_summary = toolkit::RichText::make({ { "", bold, toolkit::sizes::SubHeadingText, toolkit::colors::Foreground } });
    m_summary->setTruncation(toolkit::TextTruncation::Ellipsis);

    IconSource iconSource(icons);
    m_toggle = newIconButton("", buttonIconWithFallback("emoji_globe_original_style.svg", "mail-send", *iconSource),
        [this] { m_controls.toggleTranslation(); });

    m_provider = toolkit::Select::make({});
    m_provider->setPlaceholder(std::string(translatorProviderPlaceholder));
    m_provider->setChangeHandler([this](const std::string& label) { m_controls.onTranslatorProviderSelected(label); });
}

TranslationPanel::~TranslationPanel()
{
    if (!m_popup)
        return;
    // Detached before hiding, because the handler captures this and the canvas may keep the pop-up
    // longer than the panel lives.
    m_popup->onHidden = nullptr;
    // The pop-up lives on the main window's canvas: take it down while that
    // window is still there.
    if (m_main.lock() && m_popup->shown())
        m_popup->hide();
}

// The three refreshes compute their state in m_controls, which hands the results back through the
// setters of this class.
void TranslationPanel::showCurrentState()
{
    assertUIThread();
    m_controls.refreshTranslationToggleButton();
    m_controls.refreshTranslatorProviderOptions();
    m_controls.refreshSelectedTargetsLabel();
}

// A pop-up dismissed by a tap beside it stays in m_popup, so a non-null pointer alone does not
// mean that it is visible.
bool TranslationPanel::pickerShown() const { return m_popup && m_popup->shown(); }

std::shared_ptr<toolkit::Container> TranslationPanel::buildPicker()
{
    auto& picker = m_controls.picker();
    const auto& labels = picker.labels();
    const int n = static_cast<int>(labels.size());
    const int columns = TargetLanguagePicker::columnsFor(n);
    std::vector<std::vector<toolkit::ObjectPtr>> perColumn(static_cast<std::size_t>(columns));
    // Drops the boxes of an earlier pop-up; the first new one is measured further down.
    m_boxes.clear();
    for (int k = 0; k < n; ++k) {
        const std::string label = labels[static_cast<std::size_t>(k)];
        auto box = toolkit::Check::make(label);
        // The tick is set before the handler is attached, so filling the box does not write back
        // into the picker. The handler holds its own copy of the label.
        box->setChecked(picker.checked(label));
        box->setChangeHandler([this, label](bool on) { m_controls.picker().setChecked(label, on); });
        m_boxes.push_back(box);
        perColumn[static_cast<std::size_t>(TargetLanguagePicker::columnOf(k, columns))].push_back(box);
    }
    std::vector<toolkit::ObjectPtr> columnBoxes;
    for (auto& col : perColumn)
        columnBoxes.push_back(newTightVBox(TargetLanguagePicker::boxSpacing, std::move(col)));
    auto scroll = toolkit::Scroll::make(toolkit::newGrid(columns, std::move(columnBoxes)));
    // The height of one real box is the measure for the scroll area's minimum; with no languages
    // there is no box and 0 is passed.
    const float firstBox = m_boxes.empty() ? 0 : m_boxes.front()->minSize().height;

    auto confirm = toolkit::Button::make("确定", [this] {
        // Confirming installs the working set; the picker then closes.
        m_controls.confirmTargetLanguagePicker();
        // Has to follow the confirmation: hiding closes the picker, which drops the ticks that
        // were not yet installed.
        hideTargetLanguagePicker();
    });
    confirm->setImportance(toolkit::Importance::Success);

    const auto& c = TargetLanguagePicker::background;
    auto backing = std::make_shared<toolkit::Rectangle>(toolkit::Color { c[0], c[1], c[2], c[3] });
    auto body = toolkit::newPadded({ toolkit::newBorder(nullptr, confirm, nullptr, nullptr,
        { atLeastHigh(scroll, TargetLanguagePicker::scrollMinHeight(n, firstBox)) }) });
    // The coloured rectangle comes first so that it lies behind the body.
    return toolkit::newStack({ backing, body });
}

void TranslationPanel::showTargetLanguagePicker()
{
    assertUIThread();
    // A second press of the button closes the pop-up, and its unconfirmed ticks go with it.
    if (pickerShown()) {
        hideTargetLanguagePicker();
        return;
    }
    auto main = m_main.lock();
    if (!main)
        return;
    // The working set must be open before buildPicker reads the ticks from it. The test is needed
    // because the call toggles: on an open picker it would close it.
    if (!m_controls.picker().isOpen())
        m_controls.toggleTargetLanguagePicker();
    auto content = buildPicker();
    m_popup = toolkit::PopUp::make(content, main->canvas());
    // However the pop-up goes (a tap beside it, Escape, "多选" again), the
    // ticks that were not confirmed are dropped.
    m_popup->onHidden = [this] { m_controls.picker().close(); };
    // Places the pop-up under the button, left edges aligned. A button at (40, 100) with a height
    // of 36 gives x 40 and y 136 plus the gap.
    const auto at = m_multiSelect->absolutePosition();
    m_popup->showAtPosition({ at.x, at.y + m_multiSelect->size().height + TargetLanguagePicker::gapBelowButton });
}

void TranslationPanel::hideTargetLanguagePicker()
{
    assertUIThread();
    // m_popup is emptied before hide() runs, so anything called back from there already sees the
    // picker as not shown.
    if (auto popup = std::exchange(m_popup, nullptr); popup && popup->shown())
        popup->hide();
    // Also covers a pop-up that is absent or already hidden. After a real hide() the onHidden
    // handler has closed the picker too, so close() can be called twice in a row.
    m_controls.picker().close();
    m_boxes.clear();
}

void TranslationPanel::setTranslationToggle(const std::string& caption, bool highImportance)
{
    assertUIThread();
    m_toggle->setText(caption);
    m_toggle->setImportance(highImportance ? toolkit::Importance::High : toolkit::Importance::Medium);
}

void TranslationPanel::setSelectedTargetsLabel(const std::string& text)
{
    assertUIThread();
    // Works on a copy of the segments and changes only the text, which keeps the bold style and
    // size set in the constructor.
    auto segments = m_summary->segments();
    segments.front().text = text;
    m_summary->setSegments(std::move(segments));
    m_summary->refresh();
}

void TranslationPanel::refreshHideTranslationButton()
{
    if (m_neighbours)
        m_neighbours->refreshHideTranslationButton();
}

void TranslationPanel::refreshVoiceOutputPanel()
{
    if (m_neighbours)
        m_neighbours->refreshVoiceOutputPanel();
}

void TranslationPanel::setSourceWindowTitle()
{
    if (m_neighbours)
        m_neighbours->setSourceWindowTitle();
}

void TranslationPanel::syncLanguageWindows()
{
    if (m_neighbours)
        m_neighbours->syncLanguageWindows();
}

// Without neighbours recognition counts as not running.
bool TranslationPanel::recognitionRunning() const { return m_neighbours && m_neighbours->recognitionRunning(); }

void TranslationPanel::stopASR()
{
    if (m_neighbours)
        m_neighbours->stopASR();
}

void TranslationPanel::updateStartStopButtons()
{
    if (m_neighbours)
        m_neighbours->updateStartStopButtons();
}

void TranslationPanel::showLightInformation(const std::string& title, const std::string& message)
{
    assertUIThread();
    // The ui:: prefix is needed: inside the class the plain name finds this method, not the free
    // function that takes the window.
    if (auto main = m_main.lock())
        ui::showLightInformation(*main, title, message);
}

void TranslationPanel::setProviderOptions(const std::vector<std::string>& entries, const std::string& selected)
{
    assertUIThread();
    // The options go in before the selection, which has to be one of them. It is set quietly so
    // that a refresh is not taken for a choice by the user.
    m_provider->setOptions(entries);
    m_provider->setSelectedQuietly(selected);
    m_provider->refresh();
}

void TranslationPanel::updateEngineStatusLabel()
{
    if (m_neighbours)
        m_neighbours->updateEngineStatusLabel();
}

std::string TranslationPanel::meetingTranslationHint() const
{
    // An empty hint stands for no neighbours.
    return m_neighbours ? m_neighbours->meetingTranslationHint() : std::string();
}

} // namespace ui
