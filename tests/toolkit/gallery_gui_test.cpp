// Every widget kind and every dialog of the toolkit in one window, driven
// through the test driver the way an operator would use them; the gallery is
// also written to gallery.png in the build folder (or $GALLERY_PNG) for a look.
#include "widget_fixture.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "toolkit/Shapes.h"
#include "toolkit/Theme.h"
#include "toolkit/dialogs/ColorPicker.h"
#include "toolkit/dialogs/Dialogs.h"
#include "toolkit/dialogs/FileDialog.h"
#include "toolkit/widget/Accordion.h"
#include "toolkit/widget/Button.h"
#include "toolkit/widget/Check.h"
#include "toolkit/widget/Entry.h"
#include "toolkit/widget/Form.h"
#include "toolkit/widget/IconWidget.h"
#include "toolkit/widget/Label.h"
#include "toolkit/widget/List.h"
#include "toolkit/widget/ProgressBar.h"
#include "toolkit/widget/RadioGroup.h"
#include "toolkit/widget/RichText.h"
#include "toolkit/widget/Scroll.h"
#include "toolkit/widget/Select.h"
#include "toolkit/widget/Separator.h"
#include "toolkit/widget/Slider.h"
#include "toolkit/widget/Tabs.h"

using namespace gui;
namespace fs = std::filesystem;

namespace {

// The default theme with a Chinese interface font, as the program has.
class GalleryTheme : public DefaultTheme {
public:
    // A font that cannot be loaded leaves its pointer null, and font() then falls back to the
    // default theme, so the gallery still runs on a machine without these files.
    GalleryTheme()
    {
        for (auto p : { "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc" })
            if (auto r = loadResourceFromPath(p))
                m_cjk = *r;
        for (auto p : { "/usr/share/fonts/opentype/noto/NotoSansCJK-Bold.ttc" })
            if (auto r = loadResourceFromPath(p))
                m_cjkBold = *r;
    }
    // Replaces just the upright interface faces. Monospace, symbol and italic text keep the
    // default fonts. Bold and regular are looked up apart: if the bold file is missing, bold text
    // gets the default bold face and not the regular Chinese one.
    ResourcePtr font(const TextStyle& s) const override
    {
        if (!s.monospace && !s.symbol && !s.italic) {
            if (s.bold && m_cjkBold)
                return m_cjkBold;
            if (!s.bold && m_cjk)
                return m_cjk;
        }
        return DefaultTheme::font(s);
    }

private:
    ResourcePtr m_cjk, m_cjkBold;
};

// A widget written against the custom-widget interface: a coloured bar
// whose renderer counts its calls.
class MeterBar : public Widget, public Tappable {
public:
    float level = 0.25f;
    int taps = 0;
    // Counts over all bars and belongs to none of them, so it can still be read after the window
    // and its widgets are gone.
    static inline int destroyed = 0;
    void onTapped(const PointEvent&) override
    {
        ++taps;
        // Capped at 1 so that the fill cannot grow wider than its track: from 0.25, three taps
        // reach 1 and further taps change nothing.
        level = std::min(1.f, level + 0.25f);
        refresh();
    }

protected:
    std::unique_ptr<WidgetRenderer> createRenderer() override
    {
        // Holds a plain reference to its bar, so it must not be used after the bar is destroyed.
        class R : public SimpleRenderer {
        public:
            explicit R(MeterBar& m)
                : m_bar(m)
            {
                // The track goes before the fill, because the fill has to appear on top where the
                // two overlap.
                m_objects = { m_track, m_fill };
            }
            void refresh() override
            {
                m_track->fillColor = { 16, 16, 16, 255 };
                m_fill->fillColor = { 0, 200, 83, 255 };
            }
            Size minSize() const override { return { 120, 14 }; }
            void layout(Size size) override
            {
                m_track->resize(size);
                // The level turns into a width here, not in refresh(), which sets the colours: at
                // 0.25 a bar 120 wide gets a fill of 30.
                m_fill->resize({ size.width * m_bar.level, size.height });
            }
            void destroy() override { ++MeterBar::destroyed; }

        private:
            MeterBar& m_bar;
            std::shared_ptr<Rectangle> m_track = std::make_shared<Rectangle>(), m_fill = std::make_shared<Rectangle>();
        };
        return std::make_unique<R>(*this);
    }
};

// Reads the painted colour at a point given relative to the object. The point is in layout units,
// so the object's position is added first and the sum is then scaled to image pixels: at x = 10
// with dx = 3 and a scale of 2, the pixel column is 26.
Color pixel(const RgbaImage& img, const CanvasObject& o, float dx, float dy, float scale)
{
    Position p = o.absolutePosition();
    return img.color(int((p.x + dx) * scale), int((p.y + dy) * scale));
}

// Keeps the widgets as members so that the test can reach them after they have been placed in the
// window. The simple ones exist from the start; the list, tabs, accordion and scroll are null
// until build() has run. Handlers set in build() capture this object's address, so it must stay in
// place and outlive the window that shows the widgets.
struct Gallery {
    // Basic widgets.
    std::shared_ptr<Label> title = Label::make("控件一览 Widget gallery");
    std::shared_ptr<RichText> rich = RichText::make(
        { { "目前选择翻译语言：", { .bold = true }, sizes::SubHeadingText }, { "英语/日语/韩语/法语/德语/西班牙语/俄语" } });
    std::shared_ptr<Button> high = Button::makeWithIcon("开始翻译", "media-play");
    std::shared_ptr<Button> medium = Button::make("保存位置");
    std::shared_ptr<Button> low = Button::make("低");
    std::shared_ptr<Button> danger = Button::make("退出登录");
    std::shared_ptr<Button> success = Button::make("知道了");
    std::shared_ptr<Button> off = Button::makeWithIcon("停止翻译", "media-stop");
    std::shared_ptr<Check> check = Check::make("隐藏识别窗口");
    std::shared_ptr<RadioGroup> radio = RadioGroup::make({ "标准", "严格", "关闭" });
    std::shared_ptr<Select> select = Select::make({ "新加坡", "北京" });
    std::shared_ptr<Entry> entry = Entry::make();
    std::shared_ptr<Entry> password = Entry::makePassword();
    std::shared_ptr<Entry> notes = Entry::makeMultiLine(3);
    std::shared_ptr<Slider> slider = Slider::make(18, 72, 1);
    std::shared_ptr<ProgressBar> progress = ProgressBar::make();
    std::shared_ptr<Separator> separator = Separator::make();
    std::shared_ptr<IconWidget> icon = std::make_shared<IconWidget>("settings");
    std::shared_ptr<Image> image = std::make_shared<Image>();
    std::shared_ptr<MeterBar> meter = std::make_shared<MeterBar>();
    std::shared_ptr<Form> form = Form::make();
    // Collections.
    std::vector<std::string> rows;
    std::shared_ptr<List> list;
    std::shared_ptr<Tabs> tabs;
    std::shared_ptr<Accordion> accordion;
    std::shared_ptr<Container> longColumn;
    std::shared_ptr<Scroll> scroll;
    std::shared_ptr<Label> deepLabel = Label::make("第 40 行");

    // Handlers append here in the order in which they fire; the test compares the start of this
    // log and searches the rest.
    std::vector<std::string> log;

    ObjectPtr build()
    {
        high->setImportance(Importance::High);
        low->setImportance(Importance::Low);
        danger->setImportance(Importance::Danger);
        success->setImportance(Importance::Success);
        // High importance together with disabled is deliberate input for the paint check: the
        // disabled look has to win over the importance colour.
        off->setImportance(Importance::High);
        off->disable();
        title->setStyle({ .bold = true });
        rich->setTruncation(TextTruncation::Ellipsis);
        select->setPlaceholder("等待音频设备加载");
        select->setChangeHandler([this](const std::string& v) { log.push_back("select " + v); });
        entry->setPlaceholder("用户名");
        entry->setSubmitHandler([this](const std::string& v) { log.push_back("submit " + v); });
        password->setPlaceholder("密码");
        notes->setPlaceholder("请输入演讲者原文，\n系统会自动翻译");
        notes->setWrapping(TextWrap::Word);
        slider->setValue(36);
        progress->setValue(0.5);
        RgbaImage px(8, 8);
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x) {
                auto p = px.at(x, y);
                // Red grows with x and green with y; the largest value is 7 * 32 = 224, which
                // still fits a byte.
                p[0] = uint8_t(x * 32);
                p[1] = uint8_t(y * 32);
                p[2] = 200;
                p[3] = 255;
            }
        image->setImage(std::make_shared<RgbaImage>(px));
        image->fillMode = ImageFill::Stretch;
        image->setMinSize({ 48, 48 });
        form->append("区域", Label::make("新加坡"));
        form->appendRow(Label::make("没有标题的一行"));

        // Far more rows than fit in the view, so the test can tell a list that reuses its row
        // widgets from one that makes a widget per row.
        for (int i = 0; i < 200; ++i)
            rows.push_back("词条 " + std::to_string(i));
        // The list works with three callbacks: the number of rows, a template row, and a function
        // that fills such a row for an index. The count is read from the vector at each call, so
        // it follows later changes to rows.
        list = List::make([this] { return int(rows.size()); },
            [] {
                auto del = Button::make("删除");
                return newBorder(nullptr, nullptr, nullptr, del, { Label::make("template") });
            },
            [this](int i, const ObjectPtr& o) {
                // These unchecked casts depend on the template above: the border's object 0 is the
                // delete button and object 1 is the label. If the template changes, the indices
                // and types here have to change with it.
                auto row = std::static_pointer_cast<Container>(o);
                auto label = std::static_pointer_cast<Label>(row->objects()[1]);
                auto del = std::static_pointer_cast<Button>(row->objects()[0]);
                label->setText(rows[size_t(i)]);
                // A row widget may have served another index before, so the handler is replaced on
                // each fill. The index is captured by value and stays right for as long as the row
                // shows it.
                del->setTapHandler([this, i] { log.push_back("delete " + rows[size_t(i)]); });
            });
        list->setMinSize({ 260, 220 });
        list->setOnSelected([this](int i) { log.push_back("row " + std::to_string(i)); });

        tabs = Tabs::make({ { "场景", Label::make("会议场景") }, { "术语", Label::make("术语表") }, { "历史", Label::make("历史记录") } });
        accordion = Accordion::make({ { "使用说明", Label::make("按“显示下一段”推进讲稿。") } });

        std::vector<ObjectPtr> many;
        for (int i = 0; i < 40; ++i)
            many.push_back(Label::make("第 " + std::to_string(i) + " 行"));
        many.push_back(deepLabel);
        longColumn = newVBox(many);
        scroll = Scroll::make(longColumn);
        scroll->setMinSize({ 200, 120 });

        auto buttons = newGrid(3, { high, medium, low, danger, success, off });
        auto left = newVBox({ title, rich, buttons, check, radio, select, entry, password, notes, slider, progress,
            separator, newHBox({ icon, image, meter, Spacer::make() }), form });
        auto right = newVBox({ list, tabs, accordion, scroll });
        return newPadded({ newGrid(2, { left, right }) });
    }
};

} // namespace

TEST(Gallery, EveryWidgetAndDialogDrivenAndPainted)
{
    TOOLKIT_REQUIRE_DISPLAY();
    auto& d = test::TestDriver::instance();
    // The theme goes in before the widgets are built and measured, since text sizes depend on its
    // fonts.
    d.app().setTheme(std::make_shared<GalleryTheme>());
    {
        // Declared before the window, so it is destroyed after it: the handlers point into the
        // gallery. The enclosing block ends both lives before the count of destroyed renderers is
        // checked.
        Gallery g;
        WidgetWindow w(g.build(), { 980, 780 });
        w.frames(3);
        auto theme = currentTheme();
        const float scale = w.canvas().scale();

        // What the window shows, read back as text.
        auto texts = d.shownTexts(*w.window);
        for (auto want : { "控件一览 Widget gallery", "开始翻译", "隐藏识别窗口", "等待音频设备加载", "用户名", "50%", "词条 0",
                 "场景", "会议场景", "使用说明", "第 0 行" })
            EXPECT_NE(std::find(texts.begin(), texts.end(), want), texts.end()) << want;
        EXPECT_EQ(std::find(texts.begin(), texts.end(), "术语表"), texts.end()) << "other tabs' pages are hidden";
        EXPECT_EQ(std::find(texts.begin(), texts.end(), "第 40 行"), texts.end()) << "scrolled out of view";

        // Painted looks: importances, the disabled look, the progress bar.
        auto img = d.capture(*w.window);
        ASSERT_FALSE(img.empty());
        // The sample sits near the left edge at half height, where the button's background shows
        // and not its caption.
        EXPECT_TRUE(sameRgb(pixel(img, *g.high, 3, g.high->size().height / 2, scale), theme->color(colors::Primary), 2));
        EXPECT_TRUE(sameRgb(pixel(img, *g.danger, 3, g.danger->size().height / 2, scale), theme->color(colors::Error), 2));
        EXPECT_TRUE(sameRgb(pixel(img, *g.off, 3, g.off->size().height / 2, scale), theme->color(colors::DisabledButton), 2))
            << "a disabled button looks disabled";
        // At a value of 0.5 the left half is filled: the sample 4 units in must have the bar's
        // colour, the one 6 units before the end the empty track's.
        EXPECT_TRUE(sameRgb(pixel(img, *g.progress, 4, 3, scale), theme->color(colors::Primary), 2));
        EXPECT_TRUE(sameRgb(pixel(img, *g.progress, g.progress->size().width - 6, 3, scale),
            theme->color(colors::InputBackground), 2));
        // The bar is still at its first level of 0.25. With a minimum width of 120 the fill covers
        // at least 30 units, so 2 lies inside it.
        EXPECT_TRUE(sameRgb(pixel(img, *g.meter, 2, 7, scale), { 0, 200, 83, 255 }));

        // Buttons, check, radio, custom widget.
        g.high->setTapHandler([&] { g.log.push_back("start"); });
        ASSERT_TRUE(d.tapCaption(*w.window, "开始翻译"));
        d.tap(g.off);
        d.tap(g.check);
        // Three options share the height, so the middle of the second is at three sixths of it.
        // That is the option expected below.
        d.tap(*w.window, g.radio->absolutePosition() + Position { 20, g.radio->size().height / 6 * 3 });
        d.tap(g.meter);
        EXPECT_TRUE(g.check->checked());
        EXPECT_EQ(g.radio->selected(), "严格");
        EXPECT_EQ(g.meter->taps, 1);

        // Select, entries (type, Tab, Enter, paste), slider.
        ASSERT_TRUE(d.pickOption(*g.select, "北京"));
        d.typeInto(*g.entry, "演讲者");
        // Return runs the submit handler and leaves the focus in the entry, which is why the next
        // Tab starts from there and reaches the password field.
        d.pressKey(*w.window, { "Return" });
        d.pressKey(*w.window, { "Tab" });
        EXPECT_EQ(w.canvas().focused(), g.password) << "Tab moves on to the next field";
        d.typeText(*w.window, "pw");
        d.app().setClipboardText("粘贴的文字");
        d.tap(g.notes);
        d.pressKey(*w.window, { "V", ModControl });
        EXPECT_EQ(g.notes->text(), "粘贴的文字");
        // The password still holds just the typed text, so the paste went to the focused notes
        // field alone.
        EXPECT_EQ(g.password->text(), "pw");
        // The slider starts at 36 with a step of 1, so one press of Right makes 37.
        d.pressKeyOn(g.slider, { "Right" });
        EXPECT_EQ(g.slider->value(), 37);

        // List: scroll with the wheel, select a row, a row's own button.
        Position inList = g.list->absolutePosition() + Position { 40, 40 };
        // A negative wheel distance moves towards the end of the content and makes the offset
        // grow.
        d.scroll(*w.window, inList, { 0, -300 });
        w.frames();
        EXPECT_GT(g.list->offset(), 0);
        auto items = g.list->visibleItems();
        ASSERT_FALSE(items.empty());
        // The first part of each item is its row index. Above 0 means that the rows at the top
        // have left the view.
        EXPECT_GT(items.front().first, 0) << "rows scrolled off the top are reused";
        EXPECT_LT(items.size(), 20u) << "only the rows in view exist";
        // Which row lies under this point depends on the row height and the offset, so the test
        // asks just for some selection.
        d.tap(*w.window, inList);
        ASSERT_GE(g.list->selected(), 0);
        // Brings a known row into view, so that the tap on its caption must log "row 150".
        g.list->scrollTo(150);
        w.frames();
        ASSERT_TRUE(d.tapCaption(*w.window, "词条 150"));
        // Each visible row has a button with this caption, and reused rows may be kept out of
        // view, hence the check that it is showing. Any visible row will do, so the log is later
        // matched by the start of its text.
        auto del = d.find<Button>(*w.window, [](Button& b) { return b.text() == "删除" && test::TestDriver::isShowing(b); });
        ASSERT_NE(del, nullptr);
        d.tap(del);

        // Tabs, accordion, scroll.
        ASSERT_TRUE(d.tapCaption(*w.window, "术语"));
        EXPECT_EQ(g.tabs->selectedIndex(), 1);
        ASSERT_TRUE(d.tapCaption(*w.window, "使用说明"));
        EXPECT_TRUE(g.accordion->isOpen(0));
        w.frames();
        // Turning the wheel by -50 moves the content by exactly that much, as the offset below
        // shows.
        d.scroll(*w.window, g.scroll->absolutePosition() + Position { 20, 20 }, { 0, -50 });
        EXPECT_FLOAT_EQ(g.scroll->offset().y, 50);
        g.scroll->scrollTo(*g.deepLabel);
        w.frames();
        // The texts have to be read again: the earlier list was taken before the tab changed and
        // the column scrolled. Both texts that were hidden then must be found now.
        texts = d.shownTexts(*w.window);
        EXPECT_NE(std::find(texts.begin(), texts.end(), "第 40 行"), texts.end());
        EXPECT_NE(std::find(texts.begin(), texts.end(), "术语表"), texts.end());
        g.scroll->scrollToTop();
        EXPECT_EQ(g.scroll->offset().y, 0);

        const std::vector<std::string> wantLog { "start", "select 北京", "submit 演讲者", "row " + std::to_string(g.list->selected()) };
        ASSERT_GE(g.log.size(), 4u);
        // Just the first three entries are compared in order; the row logged after them depends on
        // the row height.
        EXPECT_EQ(std::vector<std::string>(g.log.begin(), g.log.begin() + 3),
            std::vector<std::string>(wantLog.begin(), wantLog.begin() + 3));
        EXPECT_NE(std::find(g.log.begin(), g.log.end(), "row 150"), g.log.end());
        // rfind with position 0 can match at the very start alone, so this tests for a prefix. It
        // also requires the delete to be the last event logged.
        EXPECT_EQ(g.log.back().rfind("delete 词条 ", 0), 0u);

        w.frames(2);
        // An empty variable counts like an unset one, and the picture then goes to the build
        // folder.
        const char* env = std::getenv("GALLERY_PNG");
        const std::string out = env && *env ? std::string(env) : std::string(GALLERY_OUTPUT_DIR "/gallery.png");
        auto written = d.capturePng(*w.window, out);
        EXPECT_TRUE(written.has_value());

        // Every dialog on the gallery.
        std::vector<std::string> answers;
        auto info = showInformation("提示", "翻译已停止", *w.window, "知道了");
        w.frames();
        // With a single button there is nothing to refuse, so Escape closes the message as well.
        d.pressKey(*w.window, { "Escape" });
        EXPECT_FALSE(info->shown());
        auto confirm = newConfirm("切换演讲者语言", "确定切换？", [&](bool ok) { answers.push_back(ok ? "yes" : "no"); },
            *w.window, "确定", "取消");
        confirm->show();
        w.frames();
        d.pressKey(*w.window, { "Return" });
        auto pick = RadioGroup::make({ "英语", "日语" });
        auto custom = newCustomConfirm("切换识别语言", "确定", "取消", pick, [&](bool ok) {
            // The choice is read when the dialog answers, so it shows what was tapped and not what
            // was set when the dialog was made.
            answers.push_back((ok ? "picked " : "dropped ") + pick->selected());
        }, *w.window);
        custom->show();
        w.frames();
        // Two options share the height, so three quarters of it is the middle of the second one,
        // which the answer must name.
        d.tap(*w.window, pick->absolutePosition() + Position { 20, pick->size().height / 4 * 3 });
        ASSERT_TRUE(d.tapCaption(*w.window, "确定"));
        auto plain = newCustom("关于", "关闭", Label::make("沐澜声"), *w.window);
        plain->show();
        w.frames();
        ASSERT_TRUE(d.tapCaption(*w.window, "关闭"));
        auto must = newCustomWithoutButtons("必须更新", Label::make("请更新"), *w.window);
        must->show();
        d.pressKey(*w.window, { "Escape" });
        EXPECT_TRUE(must->shown());
        // Without buttons the dialog has to be hidden by code; left open, it would keep the input
        // from the dialogs that follow.
        must->hide();

        // The process id keeps this folder apart from that of another test process running at the
        // same time.
        fs::path dir = fs::temp_directory_path() / ("gallery-" + std::to_string(getpid()));
        fs::create_directories(dir);
        std::ofstream(dir / "bg.png") << "x";
        auto files = FileDialog::newFileOpen([&](core::Result<std::optional<fs::path>> r) {
            answers.push_back(r && *r ? (*r)->filename().string() : "none");
        }, *w.window);
        files->setFilter({ ".png", ".jpg", ".jpeg", ".gif", ".bmp", ".webp" });
        files->setLocation(dir);
        files->show();
        w.frames();
        ASSERT_TRUE(d.tapCaption(*w.window, "bg.png"));
        // The tap chose the file but did not answer; Return confirms the choice.
        d.pressKey(*w.window, { "Return" });
        auto folders = FileDialog::newFolderOpen([&](core::Result<std::optional<fs::path>> r) {
            answers.push_back(r && *r ? "folder" : "no folder");
        }, *w.window);
        folders->setLocation(dir);
        folders->show();
        w.frames();
        // Escape gives a result without a path, which the callback records as "no folder".
        d.pressKey(*w.window, { "Escape" });
        fs::remove_all(dir);

        auto colours = ColorPicker::make("颜色设置", "选择文字颜色", [&](Color c) { answers.push_back(ColorPicker::toHex(c)); },
            *w.window);
        colours->setAdvanced(true);
        colours->setColor({ 12, 12, 12, 255 });
        colours->show();
        w.frames(2);
        // Taken before Return, while the colour dialog is still on the screen.
        auto capture = d.capturePng(*w.window, out + ".dialog.png");
        EXPECT_TRUE(capture.has_value());
        d.pressKey(*w.window, { "Return" });

        // Five answers in the order of the dialogs. The message, the plain custom dialog and the
        // one without buttons have no callback and add nothing. The colour 12, 12, 12, 255 reads
        // 0C, 0C, 0C, FF, with the alpha last.
        EXPECT_EQ(answers, (std::vector<std::string> { "yes", "picked 日语", "bg.png", "no folder", "#0C0C0CFF" }));
        EXPECT_TRUE(w.canvas().overlays().empty()) << "every dialog closed";
    }
    // Read after the block has ended, because the renderer goes away together with the window and
    // the gallery.
    EXPECT_GE(MeterBar::destroyed, 1) << "the custom renderer was destroyed with its widget";
    // The application object is shared by the tests of this process, so the default theme is put
    // back for those that follow.
    d.app().setTheme(std::make_shared<DefaultTheme>());
}
