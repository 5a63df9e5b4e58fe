/*
 * Checks the dialog for editing one script unit by typing into its fields and pressing its buttons
 * over a real manager. Saving passes changed texts to the manager and calls the refresh callback,
 * while cancelling does neither. Each test opens the dialog on the two-unit script loaded in the
 * set-up and lets queued work settle before comparing.
 */
#include <gtest/gtest.h>

#include "internal/ui/scriptwindow/UnitEditDialog.h"
#include "tests/ui/scriptwindow/ScriptWindowGuiFixture.h"
#include "tests/ui/scriptwindow/ScriptWindowTestSupport.h"
#include "toolkit/widget/Entry.h"

using namespace toolkit;

namespace {

class EditDialogTest : public scriptwindowtest::GuiManagerTest {
protected:
    void SetUp() override
    {
        GuiManagerTest::SetUp();
        // A skip in the base set-up only leaves that function, so this one has to stop by itself
        // before it uses the manager.
        if (IsSkipped())
            return;
        // With no model service the 泰语 field stays empty until a test fills it.
        withEndpoint = false;
        m->loadScript(scriptwindowtest::chineseEnglish(), { "中文" });
        settle();
    }
    void dropWidgets() override { dialog.reset(); }

    void open(std::int64_t unit)
    {
        dialog = ui::showSpeechScriptEditDialog(*window, m, *m->script(), unit, [this] { ++refreshes; });
        d().runFrames(2);
    }
    // Walks the form depth first and takes the first entry after the caption's label. Returns null
    // when the caption is missing or no entry follows, so callers check before using it.
    std::shared_ptr<Entry> entryAfter(const std::string& caption)
    {
        // The form's rows are caption then entry, in field order.
        auto label = d().findByCaption(*window, caption);
        if (!label)
            return nullptr;
        std::shared_ptr<Entry> found;
        bool next = false;
        std::function<void(const ObjectPtr&)> walk = [&](const ObjectPtr& o) {
            // Ends the search at the first hit. Otherwise the entries of later rows would
            // overwrite it.
            if (found)
                return;
            if (o == label)
                next = true;
            else if (auto e = std::dynamic_pointer_cast<Entry>(o); e && next)
                found = e;
            for (const auto& c : o->children())
                walk(c);
        };
        walk(dialog->popUp()->content());
        return found;
    }

    std::shared_ptr<Dialog> dialog;
    int refreshes = 0;
};

TEST_F(EditDialogTest, SavesChangedScriptTextAndPretranslation)
{
    ASSERT_EQ(m->pretranslatedLangs(), (std::vector<std::string> { "泰语" }));
    open(0);
    ASSERT_TRUE(dialog->shown());
    EXPECT_TRUE(d().findByCaption(*window, "修改这一段 · 第1行"));
    auto chinese = entryAfter("中文");
    auto thai = entryAfter("泰语（提前翻译）");
    ASSERT_TRUE(chinese && thai);
    EXPECT_EQ(chinese->text(), "大家好");
    EXPECT_EQ(thai->text(), "");
    chinese->setText("各位来宾大家好");
    thai->setText("สวัสดีทุกท่าน");
    ASSERT_TRUE(d().tapCaption(*window, "保存"));
    settle();
    EXPECT_FALSE(dialog->shown());
    EXPECT_EQ(refreshes, 1);
    EXPECT_EQ(m->script()->Units[0].Text.at("中文"), "各位来宾大家好");
    EXPECT_EQ(m->script()->Units[0].Text.at("英语"), "Hello everyone");
    EXPECT_EQ(m->translation(0, "泰语"), "สวัสดีทุกท่าน");
}

TEST_F(EditDialogTest, UnchangedOrCancelledChangesNothing)
{
    open(1);
    auto english = entryAfter("英语");
    ASSERT_TRUE(english);
    english->setText("  Welcome \n");
    // Both values are taken before saving, so any edit that reaches the manager shows up as a
    // difference.
    const auto before = changes.load();
    auto script = m->script();
    ASSERT_TRUE(d().tapCaption(*window, "保存"));
    settle();
    // Compares pointers, not contents: the manager must still hold the very same script object.
    EXPECT_EQ(m->script(), script) << "blanks around the text are no change";
    EXPECT_EQ(changes.load(), before);
    // Saving calls the refresh callback even when no text has changed.
    EXPECT_EQ(refreshes, 1);

    open(1);
    entryAfter("英语")->setText("Welcome all");
    ASSERT_TRUE(d().tapCaption(*window, "取消"));
    settle();
    EXPECT_EQ(m->script()->Units[1].Text.at("英语"), "Welcome");
    // Still 1 from the save above, as cancelling does not call back.
    EXPECT_EQ(refreshes, 1);
}

TEST_F(EditDialogTest, HeightFollowsTheFields)
{
    open(0);
    // 中文, 英语 and the 泰语 pre-translation: three fields of three lines.
    EXPECT_EQ(dialog->popUp()->content()->size(), (Size { 780, 200 + 3 * 108 }));
}

} // namespace
