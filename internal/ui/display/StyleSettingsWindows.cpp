/*
 * Builds the subtitle look's settings windows and the buttons that open them, with SubtitleStyles
 * as the one state they share. A widget's handler writes to the look; the look's listeners then
 * run, and Controls::sync updates the widgets of each open window, so widgets never address one
 * another. Each opening makes new widgets through newControls, and the window's close handler owns
 * them and drops their subscription. Handlers hold a raw pointer to this object, so its destructor
 * closes the windows first. Custom colours go through showColorPickerDialog, which finds its
 * parent window from the tapped button.
 */
#include "internal/ui/display/StyleSettingsWindows.h"

#include <algorithm>
#include <cmath>

#include "internal/ui/display/LangStyleWindow.h"
#include "internal/ui/look/ColorSwatch.h"
#include "internal/ui/look/IconResources.h"
#include "toolkit/Application.h"
#include "toolkit/Layouts.h"
#include "toolkit/Window.h"
#include "toolkit/dialogs/ColorPicker.h"
#include "toolkit/layouts/Make.h"
#include "toolkit/widget/Label.h"
#include "toolkit/widget/Scroll.h"
#include "toolkit/widget/Select.h"
#include "toolkit/widget/Separator.h"
#include "toolkit/widget/Slider.h"

namespace ui {

namespace {

// The least width and height a settings window is given while it hosts a colour picker; the main
// window is exempt.
constexpr float ColorPickerMinSide = 560;

// One colour row of the look as its swatches set and show it.
class StyleColorRow final : public SwatchRowPort {
public:
    StyleColorRow(SubtitleStyles& styles, ColorRow row)
        : m_styles(styles)
        , m_row(row)
    {
    }
    void choose(RGBA colour) override { m_styles.chooseColor(m_row, colour); }
    // Read from the look at each call, with no copy kept here, so swatches redrawn after a change
    // made elsewhere show the current colour.
    RGBA chosen() const override { return m_styles.color(m_row); }

private:
    SubtitleStyles& m_styles;
    ColorRow m_row;
};

// Both pointers refer to string literals, so the struct can be copied and returned freely.
struct PickerText {
    const char* title;
    const char* message;
};

// Background leaves the switch and shares the final return, which also gives any value outside the
// listed cases a usable text.
PickerText pickerText(ColorRow row)
{
    switch (row) {
    case ColorRow::Committed:
        return { "定稿文字颜色", "选择已定稿/已确认文字颜色（原文投屏与翻译窗口共用）" };
    case ColorRow::Live:
        return { "进行中文字颜色", "选择识别中/预览中文字颜色（原文投屏与翻译窗口共用）" };
    case ColorRow::Background:
        break;
    }
    return { "背景颜色", "选择原文投屏与翻译窗口的背景颜色" };
}

// Sets text and emphasis together, so a toggle button's look cannot lag behind its wording.
void setCaption(toolkit::Button& b, const SubtitleStyles::Caption& c)
{
    b.setText(c.text);
    b.setImportance(c.high ? toolkit::Importance::High : toolkit::Importance::Medium);
}

// Compares by object identity, not by content. The visitor returns nothing, so it cannot end the
// walk early and records the match in a flag instead.
bool holds(toolkit::Window& w, const toolkit::ObjectPtr& anchor)
{
    bool found = false;
    w.canvas().walk([&](const toolkit::ObjectPtr& o, toolkit::Position) {
        if (o == anchor)
            found = true;
    });
    return found;
}

} // namespace

// The widgets of one settings window. Each follows the look's changes
// until its window closes.
struct StyleSettingsWindows::Controls {
    // Set by newControls before the listener is added; sync relies on it being non-null.
    SubtitleStyles* styles = nullptr;
    // Reset when the window closes, which ends the calls to sync even if something still holds the
    // widgets.
    core::Subscription listener;
    // True while sync writes to the widgets. The slider handlers check it, so a value coming from
    // the look is not sent back to it as a user's change.
    bool syncing = false;

    std::shared_ptr<toolkit::Label> sizeLabel, linesLabel;
    std::shared_ptr<toolkit::Slider> sizeSlider, linesSlider;
    std::shared_ptr<toolkit::Select> modeSelect, fontSelect;
    struct Row {
        ColorRow row;
        std::shared_ptr<toolkit::Label> label;
        std::shared_ptr<toolkit::Button> custom;
        std::vector<std::shared_ptr<ColorSwatch>> swatches;
        std::shared_ptr<toolkit::Container> grid;
    };
    std::vector<Row> rows;
    std::shared_ptr<toolkit::Button> shadowButton, shadowColorButton, langStyleButton;

    const Row& row(ColorRow r) const { return rows[static_cast<int>(r)]; }

    // Updates only the widgets that the change concerns. It needs no null checks because
    // newControls makes the full set of widgets for every window, including those its layout
    // leaves out.
    void sync(StyleChange change)
    {
        syncing = true;
        auto s = styles->state();
        switch (change) {
        // The change does not say which row it concerns, so all rows are redrawn.
        case StyleChange::Color:
            for (auto& r : rows) {
                r.label->setText(styles->colorRowLabel(r.row));
                refreshSwatches(r.swatches);
            }
            break;
        case StyleChange::Shadow:
            setCaption(*shadowButton, styles->shadowCaption());
            break;
        case StyleChange::TextSize:
            sizeLabel->setText(styles->textSizeLabel());
            sizeSlider->setValue(s.textSize);
            break;
        case StyleChange::VisibleLines:
            linesLabel->setText(styles->visibleLinesLabel());
            linesSlider->setValue(s.visibleLines);
            break;
        // Replaces only the choices; the selected label is handled by the DisplayFont case.
        case StyleChange::FontLabels:
            fontSelect->setOptions(styles->fontLabels());
            break;
        case StyleChange::DisplayFont:
            fontSelect->setSelectedQuietly(styles->displayFontLabel());
            break;
        case StyleChange::DisplayMode:
            modeSelect->setSelectedQuietly(Label(styles->selectedDisplayMode()));
            break;
        // No widget here shows the transparency. Its button belongs to StyleSettingsWindows, whose
        // own listener refreshes the caption.
        case StyleChange::Transparency:
            break;
        }
        syncing = false;
    }
};

StyleSettingsWindows::StyleSettingsWindows(toolkit::Application& app, std::shared_ptr<toolkit::Window> mainWindow,
    SubtitleStyles& styles, LangStyleOverrides& overrides, StyleSettingsPort* owner, IconLoader* icons)
    : m_app(app)
    , m_icons(icons)
    , m_main(mainWindow)
    , m_styles(styles)
    , m_overrides(overrides)
    , m_owner(owner)
    , m_displayStyle(mainWindow)
    , m_subtitleSettings(mainWindow)
    , m_colorSettings(mainWindow)
    , m_langStyle(mainWindow)
    , m_singleWindow(mainWindow)
{
    // The one look-wide listener, independent of any open window: the transparency button sits
    // outside the settings windows and has to follow changes while they are all closed.
    m_listener = m_styles.addListener([this](StyleChange c) {
        if (c == StyleChange::Transparency)
            refreshTransparencyButton();
    });
}

StyleSettingsWindows::~StyleSettingsWindows()
{
    // The windows' controls follow the look: they close while it is here.
    closeWindows();
}

void StyleSettingsWindows::closeWindows()
{
    for (auto* m : { &m_langStyle, &m_displayStyle, &m_subtitleSettings, &m_colorSettings, &m_singleWindow })
        m->closeWindow();
}

// Goes through the same SubtitleStyles calls as the drop-downs' handlers, so a start-up selection
// takes the same path as a user's. The owner's mode wins; without an owner or an answer from it,
// the look's selected mode is used. The mode is applied before the font.
void StyleSettingsWindows::startSelections()
{
    std::optional<DisplayMode> asked = m_owner ? m_owner->displayMode() : std::nullopt;
    DisplayMode mode = asked ? *asked : m_styles.selectedDisplayMode();
    m_styles.onDisplayModeSelected(mode == DisplayMode::FollowRead ? "跟读" : "投屏");
    m_styles.onDisplayFontSelected(m_styles.initialDisplayFontLabel());
}

// Makes a full set of widgets preset from the look, then subscribes it. The widgets' handlers get
// only a weak pointer to the set: a shared one would form a cycle (set, slider, handler, set) and
// keep the set alive after its window is gone.
std::shared_ptr<StyleSettingsWindows::Controls> StyleSettingsWindows::newControls()
{
    auto c = std::make_shared<Controls>();
    c->styles = &m_styles;
    auto s = m_styles.state();
    std::weak_ptr<Controls> weak = c;

    c->sizeLabel = toolkit::Label::make(m_styles.textSizeLabel());
    c->sizeSlider = toolkit::Slider::make(18, 96, 1);
    // The value is set before the handler exists, so opening a window does not write the size back
    // to the look. The lines slider below follows the same order.
    c->sizeSlider->setValue(s.textSize);
    c->sizeSlider->setChangeHandler([this, weak](double v) {
        if (auto c = weak.lock(); c && !c->syncing)
            m_styles.setTextSize(v);
    });
    c->linesLabel = toolkit::Label::make(m_styles.visibleLinesLabel());
    c->linesSlider = toolkit::Slider::make(1, 8, 1);
    c->linesSlider->setValue(s.visibleLines);
    c->linesSlider->setChangeHandler([this, weak](double v) {
        if (auto c = weak.lock(); c && !c->syncing)
            m_styles.setVisibleLines(v);
    });

    c->modeSelect = toolkit::Select::make(DisplayModeOptions());
    // The selects have no syncing check in their handlers; they rely on the quiet setter here and
    // in sync.
    c->modeSelect->setSelectedQuietly(Label(m_styles.selectedDisplayMode()));
    c->modeSelect->setChangeHandler([this](const std::string& label) { m_styles.onDisplayModeSelected(label); });

    c->fontSelect = toolkit::Select::make(m_styles.fontLabels());
    c->fontSelect->setSelectedQuietly(m_styles.displayFontLabel());
    c->fontSelect->setChangeHandler([this](const std::string& label) { m_styles.onDisplayFontSelected(label); });

    for (ColorRow row : { ColorRow::Committed, ColorRow::Live, ColorRow::Background }) {
        Controls::Row r;
        r.row = row;
        r.label = toolkit::Label::make(m_styles.colorRowLabel(row));
        std::vector<toolkit::ObjectPtr> cells;
        // One port serves all swatches of the row. Each swatch can thus ask which colour is chosen
        // now, and a tap on one writes to the row they share.
        auto chosen = std::make_shared<StyleColorRow>(m_styles, row);
        for (RGBA colour : swatchColors()) {
            auto sw = newColorSwatch(colour.r, colour.g, colour.b, colour.a, chosen);
            r.swatches.push_back(sw);
            cells.push_back(sw);
        }
        r.grid = std::make_shared<toolkit::Container>(std::make_shared<toolkit::GridLayout>(10), std::move(cells));
        c->rows.push_back(std::move(r));
    }
    // A second pass adds the button for a free colour to each finished row. Only the row's enum
    // value is captured, not a reference into the vector.
    for (auto& r : c->rows) {
        ColorRow row = r.row;
        auto button = newIconButton("自定义", buttonIconWithFallback("emoji_palette.svg", "color-palette", *m_icons));
        // The handler needs its own button as the picker's anchor, so it is attached after the
        // button exists. It holds the button weakly, since a shared pointer would make the button
        // own itself.
        std::weak_ptr<toolkit::Button> weakButton = button;
        button->setTapHandler([this, row, weakButton] {
            if (auto b = weakButton.lock())
                pickColor(b, row);
        });
        r.custom = button;
    }

    // Starts without text; the next line fills in caption and emphasis from the look, the same way
    // sync does after each toggle.
    c->shadowButton = toolkit::Button::make("", [this] { m_styles.toggleSubtitleShadow(); });
    setCaption(*c->shadowButton, m_styles.shadowCaption());
    c->shadowColorButton = newIconButton("自定义阴影色", buttonIconWithFallback("emoji_palette.svg", "color-palette", *m_icons));
    std::weak_ptr<toolkit::Button> weakShadow = c->shadowColorButton;
    c->shadowColorButton->setTapHandler([this, weakShadow] {
        if (auto b = weakShadow.lock())
            pickShadowColor(b);
    });
    c->langStyleButton
        = newIconButton("语言单独样式配置", settingsIconWithFallback("settings", *m_icons), [this] { toggleLangStyleWindow(); });

    // Added last, when every widget exists, so sync cannot meet an unset one. The weak pointer
    // keeps the subscription, itself a member of the set, from owning the set.
    c->listener = m_styles.addListener([weak](StyleChange change) {
        if (auto c = weak.lock())
            c->sync(change);
    });
    return c;
}

// Shared by the three windows made of Controls. The build function only arranges widgets that
// already exist, so it decides what is visible, not what is kept in sync.
std::shared_ptr<toolkit::Window> StyleSettingsWindows::newSettingsWindow(const std::string& title, toolkit::Size size,
    const std::function<toolkit::ObjectPtr(Controls&)>& build)
{
    auto controls = newControls();
    auto win = m_app.newWindow(title);
    win->setContent(build(*controls));
    // The window keeps its controls' listener until it closes.
    win->setOnClosed([controls] { controls->listener.reset(); });
    win->resize(size);
    return win;
}

void StyleSettingsWindows::toggleDisplayStyleWindow()
{
    // The builder passed to Toggle makes new widgets from the current look, so nothing has to be
    // carried over from an earlier opening.
    m_displayStyle.Toggle([this] {
        return newSettingsWindow("显示样式", { 560, 640 }, [](Controls& c) -> toolkit::ObjectPtr {
            std::vector<toolkit::ObjectPtr> items {
                newTwoColumnRow(toolkit::Label::make("投屏模式"), c.modeSelect),
                newTwoColumnRow(c.sizeLabel, c.sizeSlider),
                newTwoColumnRow(c.linesLabel, c.linesSlider),
                newTwoColumnRow(toolkit::Label::make("显示字体"), c.fontSelect),
                c.langStyleButton,
                toolkit::Separator::make(),
                toolkit::Label::make("文字颜色（原文投屏、翻译窗口共用）"),
            };
            // Every colour row takes two items: the label with its custom button, then the swatch
            // grid beneath.
            for (auto& r : c.rows) {
                items.push_back(toolkit::newHBox({ r.label, r.custom }));
                items.push_back(r.grid);
            }
            items.push_back(toolkit::Separator::make());
            items.push_back(toolkit::newHBox({ c.shadowButton, c.shadowColorButton }));
            return toolkit::Scroll::make(toolkit::newVBox(std::move(items)));
        });
    });
}

void StyleSettingsWindows::toggleSubtitleSettingsWindow()
{
    m_subtitleSettings.Toggle([this] {
        // Places no colour rows and no shadow buttons, so no colour picker is opened from this
        // window's own widgets.
        return newSettingsWindow("字幕设置", { 360, 260 }, [](Controls& c) -> toolkit::ObjectPtr {
            return toolkit::newPadded({ toolkit::newVBox({ c.sizeLabel, c.sizeSlider, c.linesLabel, c.linesSlider,
                toolkit::Separator::make(), c.langStyleButton }) });
        });
    });
}

void StyleSettingsWindows::toggleColorSettingsWindow()
{
    m_colorSettings.Toggle([this] {
        return newSettingsWindow("颜色设置", { 420, 500 }, [](Controls& c) -> toolkit::ObjectPtr {
            std::vector<toolkit::ObjectPtr> items { toolkit::Label::make("文字颜色（原文投屏、翻译窗口共用）") };
            for (auto& r : c.rows) {
                items.push_back(toolkit::newHBox({ r.label, r.custom }));
                items.push_back(r.grid);
            }
            items.push_back(toolkit::Separator::make());
            items.push_back(toolkit::Label::make("文字阴影"));
            // The same shadow buttons as in the display style window, but a separate pair: a
            // widget set belongs to one window, and the look keeps the two captions equal.
            items.push_back(toolkit::newHBox({ c.shadowButton, c.shadowColorButton }));
            return toolkit::Scroll::make(toolkit::newPadded({ toolkit::newVBox(std::move(items)) }));
        });
    });
}

// The subtitle look as the per-language window reads and changes it; the
// windows' owner may replace the language list and the status line.
class StyleSettingsWindows::LangStyleLook final : public LangStylePort {
public:
    explicit LangStyleLook(StyleSettingsWindows& w)
        : m_w(w)
    {
    }
    float globalSize() const override { return m_w.m_styles.state().textSize; }
    int globalLines() const override { return m_w.m_styles.state().visibleLines; }
    std::vector<std::string> languages() const override
    {
        // An engaged answer is final, even when its list is empty; only a missing answer leads to
        // the default list below.
        if (m_w.m_owner) {
            if (auto asked = m_w.m_owner->langStyleLanguages())
                return *asked;
        }
        std::vector<std::string> out;
        // Without a port the list is empty. Otherwise the speaker's language comes first, followed
        // by the display languages in the port's order.
        if (auto* port = m_w.m_styles.context().port) {
            out.push_back(port->speakerLanguage());
            for (auto& l : port->displayLanguages())
                out.push_back(l);
        }
        return out;
    }
    void styleChanged() override { m_w.m_styles.applySubtitleStyleLater(); }
    void status(const std::string& text) override
    {
        // The owner is asked first and ends the matter by returning true. Otherwise the text goes
        // to the UI queue, and without a UI it is dropped.
        if (m_w.m_owner && m_w.m_owner->takeLangStyleStatus(text))
            return;
        // The task captures the windows object and a copy of the text, not this adapter, so it
        // does not depend on how long the adapter lives.
        if (auto* ui = m_w.m_styles.context().ui)
            ui->enqueueUI("lang_style_status", [w = &m_w, text] { w->m_styles.setStatus(text); });
    }
    std::string currentFont(const std::string& lang) const override
    {
        return m_w.m_styles.languageDisplayFontLabel(lang);
    }
    void setFont(const std::string& lang, const std::string& label) override
    {
        m_w.m_styles.saveLanguageDisplayFont(lang, label);
    }
    std::vector<std::string> fontOptions() const override { return m_w.m_styles.fontLabels(); }

private:
    StyleSettingsWindows& m_w;
};

// Each opening gets its own adapter, which reads the look on demand and keeps no state besides its
// reference. The overrides are passed by address, so the window edits the shared object.
std::shared_ptr<toolkit::Window> StyleSettingsWindows::buildLangStyleWindow()
{
    return createLangStyleConfigWindow(m_app, { &m_overrides, std::make_shared<LangStyleLook>(*this) });
}

void StyleSettingsWindows::toggleLangStyleWindow()
{
    // Fonts added or removed on disk, or a configuration edited by hand,
    // show at every tap, also the one that closes the window.
    m_styles.refreshDisplayFontList();
    // Both refreshes run before Toggle because a window built there gets its font choices through
    // LangStyleLook::fontOptions, which reads the look's current labels.
    m_styles.reloadLanguageFontConfig();
    m_langStyle.Toggle([this] { return buildLangStyleWindow(); });
}

void StyleSettingsWindows::toggleSingleWindowSettings()
{
    // The test also protects the builder below, which dereferences the owner without a check of
    // its own.
    if (!m_owner || !m_owner->hasSingleWindowSettings())
        return;
    m_singleWindow.Toggle([this] { return m_owner->singleWindowSettings(); });
}

std::shared_ptr<toolkit::Button> StyleSettingsWindows::displayStyleButton()
{
    // Made once and kept, so later calls return the same button. The other button getters work the
    // same way.
    if (!m_displayStyleBtn)
        m_displayStyleBtn
            = newIconButton("显示样式", settingsIconWithFallback("settings", *m_icons), [this] { toggleDisplayStyleWindow(); });
    return m_displayStyleBtn;
}

std::shared_ptr<toolkit::Button> StyleSettingsWindows::subtitleSettingsButton()
{
    if (!m_subtitleSettingsBtn)
        m_subtitleSettingsBtn
            = newIconButton("字幕设置", settingsIconWithFallback("settings", *m_icons), [this] { toggleSubtitleSettingsWindow(); });
    return m_subtitleSettingsBtn;
}

std::shared_ptr<toolkit::Button> StyleSettingsWindows::colorSettingsButton()
{
    if (!m_colorSettingsBtn)
        m_colorSettingsBtn = newIconButton("颜色设置", buttonIconWithFallback("emoji_palette.svg", "color-palette", *m_icons),
            [this] { toggleColorSettingsWindow(); });
    return m_colorSettingsBtn;
}

std::shared_ptr<toolkit::Button> StyleSettingsWindows::singleWindowSettingsButton()
{
    if (!m_singleBtn) {
        m_singleBtn = toolkit::Button::make("单窗口设置", [this] { toggleSingleWindowSettings(); });
        // Visibility is decided once, at the first call. The tap handler asks the owner again, so
        // a visible button does nothing if the owner has no such settings by then.
        if (!m_owner || !m_owner->hasSingleWindowSettings())
            m_singleBtn->hide();
    }
    return m_singleBtn;
}

std::shared_ptr<toolkit::Button> StyleSettingsWindows::transparencyButton()
{
    if (!m_transparencyBtn) {
        // Made without text; refreshTransparencyButton supplies the caption here and again
        // whenever the look reports a transparency change.
        m_transparencyBtn = newIconButton("", buttonIconWithFallback("emoji_transparency.svg", "visibility-off", *m_icons),
            [this] { m_styles.toggleWindowTransparency(); });
        refreshTransparencyButton();
    }
    return m_transparencyBtn;
}

std::shared_ptr<toolkit::Button> StyleSettingsWindows::topMostButton()
{
    if (!m_topMostBtn) {
        // No tap handler is attached here, and the constructor's listener does not cover this
        // caption: whoever changes the top-most state calls refreshTopMostButton.
        m_topMostBtn = toolkit::Button::make("");
        refreshTopMostButton();
    }
    return m_topMostBtn;
}

void StyleSettingsWindows::refreshTransparencyButton()
{
    // The look can change before the button is first asked for; the getter then fills in the
    // caption when it makes the button.
    if (m_transparencyBtn)
        setCaption(*m_transparencyBtn, m_styles.transparencyCaption());
}

void StyleSettingsWindows::refreshTopMostButton()
{
    if (m_topMostBtn)
        setCaption(*m_topMostBtn, m_styles.topMostCaption());
}

std::vector<std::shared_ptr<toolkit::Window>> StyleSettingsWindows::openWindows() const
{
    std::vector<std::shared_ptr<toolkit::Window>> out;
    // The main window comes last, so a search through the result tries the settings windows first.
    // Closed windows and a null main window are skipped. The loop variable is a copy, since
    // elements of an initializer list are const and could not be moved from.
    for (auto w : { m_displayStyle.window(), m_subtitleSettings.window(), m_colorSettings.window(),
             m_langStyle.window(), m_singleWindow.window(), m_main }) {
        if (w)
            out.push_back(std::move(w));
    }
    return out;
}

void StyleSettingsWindows::showColorPickerDialog(const toolkit::ObjectPtr& anchor, const std::string& title,
    const std::string& message, std::optional<RGBA> colour, std::function<void(RGBA)> callback)
{
    std::shared_ptr<toolkit::Window> parent;
    for (auto& w : openWindows()) {
        if (anchor && holds(*w, anchor)) {
            parent = w;
            break;
        }
    }
    // With no anchor, or one that no open window holds, the picker sits on the main window. If
    // there is none either, no dialog opens and the callback is not called.
    if (!parent)
        parent = m_main;
    if (!parent)
        return;
    auto picker = toolkit::ColorPicker::make(
        title, message,
        // The picker answers with straight 8-bit channels: they are the
        // colour as chosen, alpha included.
        [callback](toolkit::Color c) {
            if (callback)
                callback(c);
        },
        *parent);
    picker->setAdvanced(true);
    picker->setColor(defaultColorOrWhite(colour));
    // Measured before the resize below, because the close handler needs the old size to restore
    // it.
    toolkit::Size size = parent->canvas().size();
    // Each side is raised on its own and never reduced: a 420 by 500 canvas leads to 560 by 560,
    // one of 700 by 500 to 700 by 560, and one of 560 by 640 stays as it is.
    if (parent != m_main && (size.width < ColorPickerMinSide || size.height < ColorPickerMinSide)) {
        parent->resize({ std::max(ColorPickerMinSide, size.width), std::max(ColorPickerMinSide, size.height) });
        // The parent may close while the picker is open; the weak pointer then makes the restoring
        // step do nothing, and the dialog does not keep the window alive.
        std::weak_ptr<toolkit::Window> weak = parent;
        picker->dialog()->setOnClosed([weak, size] {
            if (auto w = weak.lock())
                w->resize(size);
        });
    }
    picker->show();
}

// The chosen colour goes to the look by the same call the swatches use, so labels and swatches in
// all open windows follow through sync. The row is captured by value, as the callback runs after
// this method has returned.
void StyleSettingsWindows::pickColor(const toolkit::ObjectPtr& anchor, ColorRow row)
{
    auto text = pickerText(row);
    showColorPickerDialog(anchor, text.title, text.message, m_styles.color(row),
        [this, row](RGBA c) { m_styles.chooseColor(row, c); });
}

void StyleSettingsWindows::pickShadowColor(const toolkit::ObjectPtr& anchor)
{
    // Presets the picker with the look's present shadow colour and writes the answer to the look
    // alone; no widget is updated from here.
    showColorPickerDialog(anchor, "阴影颜色", "选择字幕阴影颜色", m_styles.state().shadow,
        [this](RGBA c) { m_styles.setShadowColor(c); });
}

} // namespace ui
