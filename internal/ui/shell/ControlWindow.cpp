#include "internal/ui/shell/ControlWindow.h"

#include <algorithm>

#include "internal/core/Format.h"
#include "internal/core/ThreadChecker.h"
#include "internal/core/Utf8.h"
#include "toolkit/Layouts.h"
#include "toolkit/MainThread.h"
#include "toolkit/Text.h"
#include "toolkit/Theme.h"
#include "toolkit/layouts/BorderLayout.h"
#include "toolkit/layouts/GridLayout.h"
#include "toolkit/layouts/Make.h"
#include "toolkit/widget/Separator.h"

namespace ui {

using namespace toolkit;

namespace {

constexpr Color PopupBackdrop { 0x1B, 0x1F, 0x2C, 255 };
constexpr Color MeterFill { 0x10, 0x10, 0x10, 255 };
constexpr Color BarFill { 0x1E, 0x1E, 0x1E, 255 };
constexpr Color DividerFill { 255, 255, 255, 90 };

std::shared_ptr<Container> border(ObjectPtr top, ObjectPtr bottom, ObjectPtr left, ObjectPtr right, ObjectPtr centre)
{
    std::vector<ObjectPtr> c;
    if (centre)
        c.push_back(std::move(centre));
    return newBorder(std::move(top), std::move(bottom), std::move(left), std::move(right), std::move(c));
}

std::shared_ptr<Container> fixedCell(ObjectPtr o, Size cell) { return newGridWrap(cell, { std::move(o) }); }

std::shared_ptr<Container> card(ObjectPtr content, bool padded)
{
    auto bg = std::make_shared<Rectangle>(ConsoleCardFill);
    bg->cornerRadius = 14;
    bg->strokeColor = ConsoleCardBorder;
    bg->strokeWidth = 1;
    return newStack({ bg, padded ? ObjectPtr(newPadded({ std::move(content) })) : std::move(content) });
}

// A transparent rectangle of minimum size 1 x 4.
ObjectPtr verticalGap()
{
    auto r = std::make_shared<Rectangle>(Color {});
    r->setMinSize({ 1, 4 });
    return r;
}

std::shared_ptr<Container> pairRow(std::vector<ObjectPtr> a, std::vector<ObjectPtr> b)
{
    std::vector<ObjectPtr> items { newHBox(std::move(a)), newFixedSpacer(40), newHBox(std::move(b)) };
    return newHBox(std::move(items));
}

std::shared_ptr<Container> insetRow(ObjectPtr c)
{
    return border(nullptr, nullptr, newFixedSpacer(4), newFixedSpacer(4), std::move(c));
}

std::shared_ptr<Container> gapped(ObjectPtr centre)
{
    return border(verticalGap(), verticalGap(), nullptr, nullptr, std::move(centre));
}

void setImportance(const std::shared_ptr<Button>& b, Importance i)
{
    b->setImportance(i);
    b->refresh();
}

std::string backgroundLabelText(const std::string& path)
{
    return path.empty() ? std::string("背景图窗口图片：未设置") : "背景图窗口图片：" + path;
}

// The longest option by characters, the first of equal ones.
std::string longestOption(const std::vector<std::string>& options)
{
    std::string best;
    size_t bestLen = 0;
    for (const auto& o : options) {
        const size_t n = core::utf8::runeCount(o);
        if (n > bestLen) {
            best = o;
            bestLen = n;
        }
    }
    return best;
}

} // namespace

void ControlWindow::fitSelectPlaceholders()
{
    TOOLKIT_ASSERT_MAIN_THREAD();
    for (const auto& s : { regionSelect, sentenceCutSelect, backgroundModeSelect, sourceLanguageSelect })
        if (s)
            s->setPlaceholder(longestOption(s->options()));
    if (engineSelect)
        engineSelect->setPlaceholder("未配置");
}

void ControlWindow::fitEngineSelectPlaceholder()
{
    TOOLKIT_ASSERT_MAIN_THREAD();
    if (engineSelect && !engineSelect->options().empty())
        engineSelect->setPlaceholder(longestOption(engineSelect->options()));
}

const std::vector<std::string>& speakerLanguageLabels()
{
    static const std::vector<std::string> labels { "中文", "粤语", "英语", "俄语", "泰语", "韩语", "日语", "印尼语",
        "越南语", "德语", "法语", "阿拉伯语", "马来语", "缅甸语", "柬埔寨语" };
    return labels;
}

ControlWindow::ControlWindow(std::shared_ptr<Window> window, IconLoader& icons, const ConsoleInitialState& init)
    : m_window(std::move(window))
{
    TOOLKIT_ASSERT_MAIN_THREAD();
    makeConfigControls(icons, init);
    makeRunControls(icons, init);
}

// The configuration page's controls: the page switch, audio, languages,
// engines and the settings buttons.
void ControlWindow::makeConfigControls(IconLoader& icons, const ConsoleInitialState& init)
{
    configToggle = newRoundedToggleButton("配置", [this] { showConfigPage(); }, 9);
    userCenterToggle = newRoundedToggleButton("用户中心", [this] { showUserCenterPage(); }, 9);
    configToggle.SetActive(true);
    userCenterToggle.SetActive(false);

    inputDeviceSelect = Select::make({});
    inputDeviceSelect->setPlaceholder("等待音频设备加载");
    // The speech-rate row is the voice-output panel's; it starts as the rate.
    voiceRateRow = newHBox({ newFieldLabel("语速"), newFixedSpacer(8),
        std::make_shared<Text>(core::sprintf("%.1fx", init.voiceRate), FieldCaptionColor) });
    regionSelect = Select::make(init.regionLabels);
    regionSelect->setSelectedQuietly(init.regionLabel);
    voicePanelHolder = newStack({});

    sourceLanguageSelect = Select::make(speakerLanguageLabels());
    sourceLanguageSelect->setSelectedQuietly(init.speakerLanguage);
    sourceLanguageSelect->setChangeHandler([this](const std::string& v) {
        if (m_sourceHandler)
            m_sourceHandler(v);
        sourceLanguageButton->setText(v);
        sourceLanguageButton->refresh();
    });
    sourceLanguageButton = Button::makeWithIcon(init.speakerLanguage, "menu-drop-down", [this] { toggleSourceLanguagePopup(); });
    targetLanguageButton = Button::makeWithIcon("多选", "menu-drop-down");
    engineSelect = Select::make({});
    sentenceCutSelect = Select::make({ "断句：VAD（出句快，连续讲话推荐）", "断句：语义（标点更准，出句慢）" });
    sentenceCutSelect->disable();
    providerSelect = Select::make(init.providerLabels);
    providerSelect->setPlaceholder("DeepL API Pro");
    if (!init.providerLabel.empty())
        providerSelect->setSelectedQuietly(init.providerLabel);
    singleWindowSettingsButton = Button::make("单窗口设置");
    singleWindowToggle = wrapRoundedButton(Button::make(init.singleWindowOn ? "开启" : "关闭"),
        init.singleWindowOn ? SingleWindowOnFill : RoundedButtonIdle, 9);

    auto gear = [&] { return settingsIconWithFallback("settings", icons); };
    hotwordButton = newIconButton("热词识别优化", hotwordIconWithFallback(icons));
    sensitiveWordsButton = newIconButton("敏感词配置", buttonIconWithFallback("emoji_alert_red.svg", "warning", icons));
    replacementRulesButton = newIconButton("替换词配置", gear());
    meetingSceneButton = newIconButton("会议场景", gear());
    meetingAIButton = newIconButton("会议 AI 控制台", gear());
    speechScriptButton = newIconButton("讲稿模式", ButtonIcon { nullptr, "document" });
    resetOverlayButton = newIconButton("重置翻译框", buttonIconWithFallback("emoji_reset_loop_alt.svg", "view-refresh", icons));
    colorSettingsButton = newIconButton("颜色设置", buttonIconWithFallback("emoji_palette.svg", "color-palette", icons));
    subtitleSettingsButton = newIconButton("字幕设置", gear());
    asrConfigButton = newIconButton("ASR识别配置", gear());
    topMostButton = newIconButton(init.topMost ? "窗口置顶：开启" : "窗口置顶：关闭",
        buttonIconWithFallback("emoji_pin.svg", "media-record", icons));
    if (init.topMost)
        setImportance(topMostButton, Importance::High);
    const bool transparent = init.overlayOpacity < 0.999f;
    transparencyButton = newIconButton(transparent ? "窗口透明：开启" : "窗口透明：关闭",
        buttonIconWithFallback("emoji_transparency.svg", "visibility-off", icons));
    if (transparent)
        setImportance(transparencyButton, Importance::High);
    backgroundWindowButton = newIconButton(init.backgroundWindowVisible ? "背景图窗口：显示" : "背景图窗口：隐藏",
        buttonIconWithFallback("emoji_image.svg", "file-image", icons));
    if (init.backgroundWindowVisible)
        setImportance(backgroundWindowButton, Importance::High);
    chooseBackgroundButton = newIconButton("选择背景图", buttonIconWithFallback("emoji_image.svg", "content-add", icons));
    clearBackgroundButton = newIconButton("清除背景图", buttonIconWithFallback("emoji_broom.svg", "content-remove", icons));
    backgroundImageLabel = Label::make(backgroundLabelText(init.backgroundImagePath));
    backgroundImageLabel->setTruncation(TextTruncation::Ellipsis);
    backgroundModeSelect = Select::make({ "拉伸", "平铺" });
    backgroundModeSelect->setSelectedQuietly(init.backgroundMode);
}

// The control card's controls, the status line, the user-centre page's
// cells and the recognition, capture and source-box controls.
void ControlWindow::makeRunControls(IconLoader& icons, const ConsoleInitialState& init)
{
    auto gear = [&] { return settingsIconWithFallback("settings", icons); };
    TextStyle bold;
    bold.bold = true;
    selectedTargetsLine = RichText::make({ TextSegment { init.selectedTargetsText, bold, sizes::SubHeadingText, colors::Foreground } });
    selectedTargetsLine->setTruncation(TextTruncation::Ellipsis);
    hideSourceCheck = std::make_shared<Check>("隐藏识别窗口");
    hideSourceCheck->setChecked(init.speakerHidden); // no handler yet
    hideTranslationButton = Button::makeWithIcon(init.hiddenTranslationWindows > 0
            ? core::sprintf("隐藏译文窗口(%d)", init.hiddenTranslationWindows)
            : std::string("隐藏译文窗口"),
        std::string(hideTranslationIcon(init.hiddenTranslationWindows)));
    setImportance(hideTranslationButton, Importance::Low);

    clearScreenButton = newIconButton("清屏", buttonIconWithFallback("dorvik_clear.png", "delete", icons));
    switchRecognitionLanguageButton = newIconButton("切换识别语言", buttonIconWithFallback("dorvik_switch.png", "view-refresh", icons));
    startButton = newIconButton("开始翻译", buttonIconWithFallback("dorvik_start.png", "media-play", icons));
    setImportance(startButton, Importance::High);
    stopButton = newIconButton("停止翻译", buttonIconWithFallback("dorvik_stop.png", "media-stop", icons));
    setImportance(stopButton, Importance::High);
    stopButton->disable();
    projectionToggle = wrapRoundedButton(newIconButton(init.projectionVisible ? "字幕投屏：显示" : "字幕投屏：隐藏",
                                             buttonIconWithFallback("dorvik_projection.png", "visibility", icons)),
        ProjectionButtonFill, 9);
    savePositionsButton = Button::makeWithIcon("保存位置", "document-save");

    recognitionStatusLabel = Label::make("ASR：未启动");
    clipWarning = std::make_shared<Text>("⚠ 声音过大、已破音，请音响技术人员降低麦克风输出信号，或调小声卡输出", ClipWarningColor);
    clipWarning->textSize = 15;
    clipWarning->style.bold = true;
    clipWarning->hide();
    for (int i = 0; i < 50; ++i) {
        auto bar = std::make_shared<Rectangle>(BarFill);
        bar->setMinSize({ 1, 10 });
        levelBars.push_back(std::move(bar));
    }
    statusLabel = Label::make(init.status);
    statusLabel->setWrapping(TextWrap::Word);

    accountLabel = Label::make("");
    changePasswordButton = Button::make("修改密码");
    contactSupportButton = Button::make("联系客服");
    logoutButton = Button::make("退出登录");
    setImportance(logoutButton, Importance::Danger);

    recognitionToggle = wrapRoundedButton(Button::make("启动ASR"), RoundedButtonIdle, 9);
    translationToggle = newIconButton(init.translationEnabled ? "翻译：开启" : "翻译：关闭",
        buttonIconWithFallback("emoji_globe_original_style.svg", "mail-send", icons));
    if (init.translationEnabled)
        setImportance(translationToggle, Importance::High);
    captureButton = wrapRoundedButton(Button::make("开始拾音"), RoundedButtonIdle, 9);
    levelPercentLabel = Label::make("拾音强度：0%");
    clearInputButton = newIconButton("清空输入", buttonIconWithFallback("emoji_input_clear_alt.svg", "delete", icons));
    sourceEntry = Entry::makeMultiLine();
    sourceEntry->setWrapping(TextWrap::Off);
    sourceEntry->setPlaceholder("请输入演讲者原文，系统会按所选目标语言自动翻译并同步字幕");
    translatorLabel = Label::make(init.translatorLabel);
    translatorLabel->setWrapping(TextWrap::Word);
    diagnosticsLabel = Label::make(init.diagnosticsLabel);
    diagnosticsLabel->setWrapping(TextWrap::Word);
    displayStyleButton = newIconButton("显示样式", gear());
    accountButton = Button::makeWithIcon("账户", "account");
}

void ControlWindow::assemble()
{
    TOOLKIT_ASSERT_MAIN_THREAD();
    // Page switch row: both toggles in cells of the larger minimum size.
    const Size a = configToggle.Container->minSize(), b = userCenterToggle.Container->minSize();
    const Size toggleCell { std::max(a.width, b.width), std::max(a.height, b.height) };
    auto switchRow = newHBox({ newTightHBox(4, { fixedCell(configToggle.Container, toggleCell), fixedCell(userCenterToggle.Container, toggleCell) }),
        std::make_shared<Spacer>() });

    auto pageCard = assemblePages();
    controlCard = assembleControlCard();
    auto content = border(nullptr, nullptr, nullptr, nullptr,
        newTightVBox(4, { newVBox({ switchRow, pageCard }), controlCard, statusLabel }));
    m_window->setContent(content);
}

std::shared_ptr<toolkit::Container> ControlWindow::assembleConfigPage()
{
    std::vector<std::string> regionTexts;
    for (const auto& l : { std::string("新加坡"), std::string("北京") }) {
        regionTexts.push_back(l);
        regionTexts.push_back(core::sprintf("%s (999ms)", l));
    }
    const float regionWidth = 6 + selectWidthForLabels(regionTexts);
    auto deviceRow = newVBox({ newHBox({ newFieldLabel("音频输入设备"), newFixedSpacer(12),
        newFixedWidthSelect(inputDeviceSelect, 210), newFixedSpacer(14), voiceRateRow, newFixedSpacer(14),
        newFieldLabel("服务器区域"), newFixedSpacer(8), newFixedWidthSelect(regionSelect, regionWidth) }) });
    auto audioBlock = newVBox({ deviceRow, newFixedSpacer(4), voicePanelHolder });

    auto languageRows = newTightVBox(3, {
        pairRow({ newFieldLabel("演讲者语言"), newFixedSpacer(8), sourceLanguageButton },
            { newFieldLabel("翻译目标语言"), newFixedSpacer(8), targetLanguageButton, newFixedSpacer(16), newFixedSpacer(8) }),
        pairRow({ newFieldLabel("ASR引擎"), newFixedSpacer(8), engineSelect, newFixedSpacer(4), sentenceCutSelect,
                    newFixedSpacer(24), newFieldLabel("翻译API"), newFixedSpacer(8), providerSelect },
            { singleWindowSettingsButton, newFixedSpacer(16), newFieldLabel("单窗口模式"), newFixedSpacer(8),
                singleWindowToggle.Container }),
    });
    auto divider = std::make_shared<Rectangle>(DividerFill);
    divider->setMinSize({ 1, 3 });
    auto grids = newTightVBox(3, {
        insetRow(newGrid(6, { hotwordButton, sensitiveWordsButton, replacementRulesButton, meetingSceneButton, meetingAIButton, speechScriptButton })),
        insetRow(newGrid(6, { resetOverlayButton, colorSettingsButton, subtitleSettingsButton, asrConfigButton, topMostButton, transparencyButton })),
        insetRow(newGrid(5, { backgroundWindowButton, chooseBackgroundButton, clearBackgroundButton,
            fixedCell(backgroundImageLabel, { 180, backgroundImageLabel->minSize().height }), backgroundModeSelect })),
    });
    auto settingsBlock = newTightVBox(3, { gapped(insetRow(languageRows)), divider, newHBox({ newFieldLabel("其它设置") }), gapped(grids) });
    return newVBox({ verticalGap(), audioBlock, newFixedSpacer(6), settingsBlock });
}

std::shared_ptr<toolkit::Container> ControlWindow::assembleUserCenterPage()
{
    auto title = Label::make("用户中心");
    TextStyle bold;
    bold.bold = true;
    title->setStyle(bold);
    title->setAlignment(TextAlign::Leading);
    auto gap = [] {
        auto r = std::make_shared<Rectangle>(Color {});
        r->setMinSize({ 1, 4 });
        return r;
    };
    auto accountCard = card(newTightVBox(3, { accountLabel }), true);
    auto actionsCard = card(newTightVBox(3, { changePasswordButton, contactSupportButton, logoutButton }), true);
    return newVBox({ title, Separator::make(),
        border(gap(), gap(), newFixedSpacer(4), newFixedSpacer(4), newGrid(2, { accountCard, actionsCard })) });
}

std::shared_ptr<toolkit::Container> ControlWindow::assemblePages()
{
    configPage = assembleConfigPage();
    userCenterPage = assembleUserCenterPage();
    pageBacking = std::make_shared<Rectangle>(Color {});
    // As wide as the console's rows need; as high as the pages are, which
    // fitPageArea sets at once: a fixed floor taller than the pages leaves
    // an empty band under the last row.
    pageBacking->setMinSize({ 845, 0 });
    pageArea = newStack({ configPage });
    auto pageCard = card(newStack({ pageBacking, pageArea }), false);
    fitPageArea();
    return pageCard;
}

std::shared_ptr<toolkit::Container> ControlWindow::assembleControlCard()
{
    const float hRow = std::max(hideSourceCheck->minSize().height, hideTranslationButton->minSize().height);
    hideSourceCell = fixedCell(newCenter({ hideSourceCheck }), { 154, hRow });
    hideTranslationCell = fixedCell(hideTranslationButton, { 154, hRow });
    auto visibilityRow = newHBox({ std::make_shared<Spacer>(), newHBox({ newFixedSpacer(138), newFixedSpacer(138) }),
        newFixedSpacer(20),
        newHBox({ newFixedSpacer(154), newFixedSpacer(154), hideSourceCell, hideTranslationCell }),
        std::make_shared<Spacer>() });
    mainButtonCells = { fixedCell(clearScreenButton, { 138, 50 }), fixedCell(switchRecognitionLanguageButton, { 138, 50 }),
        fixedCell(startButton, { 154, 56 }), fixedCell(stopButton, { 154, 56 }), fixedCell(projectionToggle.Container, { 154, 56 }),
        fixedCell(savePositionsButton, { 154, 56 }) };
    auto mainRow = newHBox({ std::make_shared<Spacer>(), newHBox({ mainButtonCells[0], mainButtonCells[1] }), newFixedSpacer(20),
        newHBox({ mainButtonCells[2], mainButtonCells[3], mainButtonCells[4], mainButtonCells[5] }), std::make_shared<Spacer>() });
    auto stateRow = border(nullptr, nullptr, newHBox({ newFieldLabel("ASR状态"), newFixedSpacer(8), recognitionStatusLabel }),
        newHBox({ clipWarning, newFixedSpacer(8) }), nullptr);
    auto meterBack = std::make_shared<Rectangle>(MeterFill);
    meterBack->cornerRadius = 5;
    meterBack->setMinSize({ 1, 14 });
    levelMeterBack = meterBack;
    std::vector<ObjectPtr> bars(levelBars.begin(), levelBars.end());
    auto meter = newStack({ meterBack, newPadded({ newGrid(50, bars) }) });
    return card(newTightVBox(2, { border(nullptr, nullptr, nullptr, nullptr, selectedTargetsLine), Separator::make(),
                    visibilityRow, mainRow, stateRow, meter }),
        true);
}

void ControlWindow::showConfigPage() { showPage(true); }

void ControlWindow::showUserCenterPage() { showPage(false); }

void ControlWindow::showPage(bool config)
{
    TOOLKIT_ASSERT_MAIN_THREAD();
    if (pageArea) {
        pageArea->setObjects({ config ? configPage : userCenterPage });
        pageArea->refresh();
    }
    m_configShown = config;
    configToggle.SetActive(config);
    userCenterToggle.SetActive(!config);
    fitPageArea();
}

void ControlWindow::fitPageArea()
{
    TOOLKIT_ASSERT_MAIN_THREAD();
    if (!pageBacking || !configPage || !userCenterPage)
        return;
    const Size c = configPage->minSize(), u = userCenterPage->minSize(), cur = pageBacking->minSize();
    const Size want { std::max({ c.width, u.width, cur.width }), std::max({ c.height, u.height, cur.height }) };
    if (want == cur)
        return;
    pageBacking->setMinSize(want);
    pageBacking->refresh();
}

void ControlWindow::toggleSourceLanguagePopup()
{
    TOOLKIT_ASSERT_MAIN_THREAD();
    if (m_sourcePopup) {
        hideSourceLanguagePopup();
        return;
    }
    std::vector<ObjectPtr> buttons;
    for (const auto& lang : speakerLanguageLabels()) {
        auto b = Button::make(lang, [this, lang] { pickSourceLanguage(lang); });
        if (lang == sourceLanguageSelect->selected())
            b->setImportance(Importance::High);
        buttons.push_back(b);
    }
    auto backdrop = std::make_shared<Rectangle>(PopupBackdrop);
    auto content = newStack({ backdrop, newPadded({ newGrid(4, buttons) }) });
    m_sourcePopup = PopUp::make(content, m_window->canvas());
    const Position at = sourceLanguageButton->absolutePosition();
    m_sourcePopup->showAtPosition({ at.x, at.y + sourceLanguageButton->size().height + 4 });
}

void ControlWindow::pickSourceLanguage(const std::string& language)
{
    TOOLKIT_ASSERT_MAIN_THREAD();
    hideSourceLanguagePopup();
    const auto& options = sourceLanguageSelect->options();
    if (std::find(options.begin(), options.end(), language) == options.end())
        return;
    // setSelected runs the change handler even for the current value.
    sourceLanguageSelect->setSelected(language);
}

void ControlWindow::hideSourceLanguagePopup()
{
    TOOLKIT_ASSERT_MAIN_THREAD();
    if (!m_sourcePopup)
        return;
    m_sourcePopup->hide();
    m_sourcePopup.reset();
}

void ControlWindow::setSourceLanguageChangeHandler(std::function<void(const std::string&)> wrapped)
{
    m_sourceHandler = std::move(wrapped);
}

void ControlWindow::setStatus(const std::string& text)
{
    TOOLKIT_ASSERT_MAIN_THREAD();
    statusLabel->setText(text);
    statusLabel->refresh();
}

void ControlWindow::setStartStopEnabled(bool startEnabled, bool stopEnabled)
{
    TOOLKIT_ASSERT_MAIN_THREAD();
    startEnabled ? startButton->enable() : startButton->disable();
    stopEnabled ? stopButton->enable() : stopButton->disable();
}

void ControlWindow::setAccountLabel(const std::string& text)
{
    TOOLKIT_ASSERT_MAIN_THREAD();
    accountLabel->setText(text);
    accountLabel->refresh();
}

void ControlWindow::setRecognitionToggle(const std::string& caption, bool running)
{
    TOOLKIT_ASSERT_MAIN_THREAD();
    recognitionToggle.Button->setText(caption);
    recognitionToggle.Button->refresh();
    recognitionToggle.SetColor(running ? Color { 0xE5, 0x5C, 0x5C, 255 } : RoundedButtonIdle);
}

} // namespace ui
