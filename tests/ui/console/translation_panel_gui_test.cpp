/*
 * Taps through ui::TranslationPanel in a toolkit window and checks what reaches the language
 * state, the preferences and the neighbours. Each test builds a Panel, which joins a RoadHarness,
 * a MapPrefs, a recording port and the panel's widgets in one window. Input goes through the
 * shared TestDriver, and the results are read from the widgets, from `prefs`, from `calls` or from
 * the road. Frames are run after steps that open or close a pop-up, before the tests go on. The
 * tests need a display.
 */
#include <gtest/gtest.h>

#include "internal/ui/console/TranslationPanel.h"
#include "internal/ui/translation/TranslationRoad.h"
#include "tests/ui/TestPrefs.h"
#include "tests/ui/translation/RoadFakes.h"
#include "toolkit/Layouts.h"
#include "toolkit/testing/TestDriver.h"

using namespace toolkit;
using Strings = std::vector<std::string>;

namespace {

test::TestDriver& panelDriver() { return test::TestDriver::instance(); }

// The panel is given the addresses of `prefs` and `neighbours` and a reference into `road`, so it
// is declared after them and destroyed before them.
struct Panel {
    roadtest::RoadHarness road;
    MapPrefs prefs;
    std::shared_ptr<Window> main;
    bool running = false;
    Strings calls;

    // Records what the panel asks of its neighbours.
    struct Neighbours final : ui::TranslationPanelPort {
        // Refers back to the Panel that contains this object, so a Panel has to stay where it was
        // built.
        Panel& p;
        explicit Neighbours(Panel& panel)
            : p(panel)
        {
        }
        void refreshHideTranslationButton() override { }
        void refreshVoiceOutputPanel() override { }
        void setSourceWindowTitle() override { }
        void syncLanguageWindows() override { p.calls.push_back("sync_windows"); }
        bool recognitionRunning() const override { return p.running; }
        // Clears `running` as a finished stop would, so a later recognitionRunning in the same
        // flow answers false.
        void stopASR() override
        {
            p.calls.push_back("stop_asr");
            p.running = false;
        }
        void updateStartStopButtons() override { p.calls.push_back("start_stop"); }
        void updateEngineStatusLabel() override { p.calls.push_back("engine_label"); }
        std::string meetingTranslationHint() const override { return {}; }
    } neighbours { *this };
    std::unique_ptr<ui::TranslationPanel> panel;

    Panel()
    {
        road.queue.pumpUITasks(); // this thread is the UI thread
        main = panelDriver().app().newWindow("control");
        panel = std::make_unique<ui::TranslationPanel>(*road.road, &prefs, road.queue, main, &neighbours);
        main->setContent(newVBox({ newHBox({ panel->multiSelectButton(), panel->selectedTargetsLabel() }),
            panel->translationToggleButton(), panel->providerSelect() }));
        main->resize({ 700, 500 });
        main->show();
        panel->showCurrentState();
        panelDriver().runFrames(2);
    }
    ~Panel()
    {
        // The panel was built over `main`, so it goes first and its destructor still finds an open
        // window.
        panel.reset();
        main->close();
    }
    // Returned as a set, so the tests compare which languages are selected and not their order.
    std::set<std::string> selected() const
    {
        auto s = road.road->languages.selectedTargetLanguages();
        return { s.begin(), s.end() };
    }
    // Compares the whole caption and gives null when no box has it. Tests pass the result on to a
    // tap, so the label has to be one the picker lists.
    std::shared_ptr<Check> box(const std::string& label) const
    {
        for (const auto& b : panel->pickerBoxes())
            if (b->text() == label)
                return b;
        return nullptr;
    }
    // Only taps the button. With the pop-up closed this opens it; with the pop-up open the same
    // tap closes it and drops the ticks. The picker test uses it both ways.
    void openPicker()
    {
        panelDriver().tap(panel->multiSelectButton());
        panelDriver().runFrames(2);
    }
};

} // namespace

TEST(TranslationPanel, FirstRunShowsTheDefaultTargetsAndTheSwitch)
{
    TOOLKIT_REQUIRE_DISPLAY();
    Panel p;
    // 中文, the speaker language, is selected as well, as the ticks in the picker test show, but the
    // label leaves it out.
    EXPECT_EQ(p.panel->selectedTargetsLabel()->text(), "目前选择翻译语言：英语/泰语");
    EXPECT_EQ(p.panel->translationToggleButton()->text(), "翻译：开启");
    EXPECT_EQ(p.panel->translationToggleButton()->importance(), Importance::High);
    // One tap has to change three things together: the caption and importance of the button, the
    // flag in the language state and the stored text "false".
    panelDriver().tap(p.panel->translationToggleButton());
    EXPECT_EQ(p.panel->translationToggleButton()->text(), "翻译：关闭");
    EXPECT_EQ(p.panel->translationToggleButton()->importance(), Importance::Medium);
    EXPECT_FALSE(p.road.road->languages.translationEnabled());
    EXPECT_EQ(p.prefs.values["ui.translate_enabled"], "false");
}

TEST(TranslationPanel, PickerLaysOutTheTargetsAndConfirmsTheTicks)
{
    TOOLKIT_REQUIRE_DISPLAY();
    auto& d = panelDriver();
    Panel p;
    p.openPicker();
    ASSERT_TRUE(p.panel->pickerShown());
    const auto& boxes = p.panel->pickerBoxes();
    // In four columns, 21 boxes make five full rows and a sixth row with a single box.
    ASSERT_EQ(boxes.size(), 21u);
    // Four columns, filled across: a row reads in list order.
    EXPECT_LT(boxes[0]->absolutePosition().x, boxes[1]->absolutePosition().x);
    EXPECT_LT(boxes[2]->absolutePosition().x, boxes[3]->absolutePosition().x);
    // Index 4 is the fifth box: 4 / 4 = row 1 and 4 % 4 = column 0, so it shares its x with box 0
    // and lies lower.
    EXPECT_FLOAT_EQ(boxes[4]->absolutePosition().x, boxes[0]->absolutePosition().x);
    EXPECT_GT(boxes[4]->absolutePosition().y, boxes[0]->absolutePosition().y);
    EXPECT_FLOAT_EQ(boxes[1]->absolutePosition().y, boxes[0]->absolutePosition().y);
    // The pop-up hangs 4 below the button.
    const auto& button = p.panel->multiSelectButton();
    EXPECT_FLOAT_EQ(p.panel->pickerPopUp()->content()->absolutePosition().y,
        button->absolutePosition().y + button->size().height + 4);
    for (const auto& b : boxes)
        EXPECT_EQ(b->checked(), b->text() == "中文" || b->text() == "英语" || b->text() == "泰语") << b->text();

    auto japanese = p.box("日语");
    ASSERT_TRUE(japanese);
    d.tap(japanese);
    // The ticks start as 中文, 英语 and 泰语. Adding 日语 and taking 泰语 off leaves 中文, 英语 and 日语, which
    // counts once "确定" is tapped.
    d.tap(p.box("泰语"));
    ASSERT_TRUE(d.tapCaption(*p.main, "确定"));
    d.runFrames(2);
    EXPECT_FALSE(p.panel->pickerShown());
    EXPECT_EQ(p.selected(), (std::set<std::string> { "中文", "英语", "日语" }));
    EXPECT_EQ(p.panel->selectedTargetsLabel()->text(), "目前选择翻译语言：英语/日语");
    // The stored text has one language per line and includes the speaker language, unlike the
    // label checked above.
    EXPECT_EQ(p.prefs.values["ui.target_langs"], "中文\n英语\n日语");
    EXPECT_NE(std::find(p.calls.begin(), p.calls.end(), "sync_windows"), p.calls.end());

    // "多选" again discards the ticks.
    p.openPicker();
    ASSERT_TRUE(p.panel->pickerShown());
    d.tap(p.box("法语"));
    // The pop-up is open here, so this tap closes it. The selection must still be the one from the
    // last "确定", without 法语.
    p.openPicker();
    EXPECT_FALSE(p.panel->pickerShown());
    EXPECT_FALSE(p.panel->controls().picker().isOpen());
    EXPECT_EQ(p.selected(), (std::set<std::string> { "中文", "英语", "日语" }));

    // A tap beside the pop-up closes it the same way.
    p.openPicker();
    d.tap(p.box("法语"));
    // The window is 700 by 500, so this point lies ten units from both its right and its lower
    // edge, clear of the pop-up that hangs under the button.
    d.tap(*p.main, { 690, 490 });
    d.runFrames(2);
    EXPECT_FALSE(p.panel->pickerShown());
    EXPECT_FALSE(p.panel->controls().picker().isOpen());
    p.openPicker();
    EXPECT_FALSE(p.box("法语")->checked()) << "a new opening starts from the selection";
    // Closes the pop-up again, so the Panel is not torn down with its picker open.
    p.openPicker();
}

TEST(TranslationPanel, UntickingEveryTargetWhileTranslatingStopsRecognition)
{
    TOOLKIT_REQUIRE_DISPLAY();
    auto& d = panelDriver();
    Panel p;
    // The stop is about a running recognition, so this has to be set before the ticks are
    // confirmed. Translation itself is already on in a first run.
    p.running = true;
    p.openPicker();
    // 中文 starts ticked too, so this loop taps it off with the others. The check below still finds
    // it selected after the confirm.
    for (const auto& b : p.panel->pickerBoxes())
        if (b->checked())
            d.tap(b);
    ASSERT_TRUE(d.tapCaption(*p.main, "确定"));
    d.runFrames(3);
    EXPECT_EQ(p.selected(), (std::set<std::string> { "中文" })) << "the speaker language stays selected";
    EXPECT_EQ(p.panel->selectedTargetsLabel()->text(), "目前选择翻译语言：未选择");
    EXPECT_EQ(std::count(p.calls.begin(), p.calls.end(), "stop_asr"), 1);
    EXPECT_TRUE(d.findByCaption(*p.main, "翻译已停止"));
    EXPECT_TRUE(d.findByCaption(*p.main, "已取消所有翻译目标语言，翻译已自动停止。"));
}

TEST(TranslationPanel, ProviderDropDownSwitchesAndRevertsOnFailure)
{
    TOOLKIT_REQUIRE_DISPLAY();
    auto& d = panelDriver();
    Panel p;
    p.road.available = { "deepl", "dashscope", "baidu" };
    // `build` captures this by reference, so setting it later makes the next DashScope build fail
    // without installing another builder.
    bool dashScopeFails = false;
    p.road.build = [&](std::string_view id) -> core::Result<std::shared_ptr<translate::Translator>> {
        if (id == "dashscope" && dashScopeFails)
            return core::fail("dashscope 未配置 api_key");
        return std::shared_ptr<translate::Translator>(p.road.translator);
    };
    // The provider is set through the road and not through the drop-down, so the options have to
    // be refreshed by hand before they are read.
    ASSERT_TRUE(p.road.road->provider.setTranslatorProvider("deepl"));
    p.panel->controls().refreshTranslatorProviderOptions();
    auto select = p.panel->providerSelect();
    EXPECT_EQ(select->options(), (Strings { "DeepL API Pro", "DashScope" })) << "baidu has no entry";
    EXPECT_EQ(select->selected(), "DeepL API Pro");
    EXPECT_EQ(select->placeholder(), "DeepL API Pro");

    ASSERT_TRUE(d.pickOption(*select, "DashScope"));
    EXPECT_EQ(p.road.road->provider.providerID(), "dashscope");
    EXPECT_EQ(p.road.labels.lastStatus(), "状态：翻译 API 已切换为 DashScope");
    EXPECT_EQ(p.calls.back(), "engine_label");

    // Goes back to DeepL first, so that the next DashScope pick is a real change and reaches the
    // failing build.
    ASSERT_TRUE(d.pickOption(*select, "DeepL API Pro"));
    dashScopeFails = true;
    ASSERT_TRUE(d.pickOption(*select, "DashScope"));
    // A failed build leaves the provider in use alone, and the drop-down has to return to it, or
    // it would name one that is not running. The status ends with the error text that the build
    // returned.
    EXPECT_EQ(p.road.road->provider.providerID(), "deepl");
    EXPECT_EQ(p.road.labels.lastStatus(), "状态：切换翻译 API 失败 - dashscope 未配置 api_key");
    EXPECT_EQ(select->selected(), "DeepL API Pro");

    // Only baidu: no entries, the placeholder shows.
    p.road.available = { "baidu" };
    // A provider can be in use without having an entry: baidu is accepted here, and the drop-down
    // then has nothing selected.
    ASSERT_TRUE(p.road.road->provider.setTranslatorProvider("baidu"));
    p.panel->controls().refreshTranslatorProviderOptions();
    EXPECT_TRUE(select->options().empty());
    EXPECT_EQ(select->selected(), "");
}
