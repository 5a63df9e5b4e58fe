/*
 * Checks that theme, fonts, clipboard and decoded icons belong to the UI context a thread has
 * entered, and that using them without one throws. The first test steps two threads through a
 * fixed interleaving with latches and compares what each recorded after both have joined. The
 * second calls the same functions before, after and beyond the life of a context, including from a
 * task that outlasts it.
 */
#include <gtest/gtest.h>

#include <latch>
#include <stdexcept>
#include <thread>

#include "internal/core/Task.h"
#include "internal/core/ThreadContext.h"
#include "toolkit/Clipboard.h"
#include "toolkit/MainThread.h"
#include "toolkit/Theme.h"
#include "toolkit/UiContext.h"
#include "toolkit/image/RgbaImage.h"
#include "toolkit/text/FontSystem.h"
#include "toolkit/widget/IconWidget.h"

using namespace toolkit;

namespace {

// Differs from the default theme in one value, text size 30 instead of 14, so a leak between
// contexts shows as a number.
class BigTextTheme : public DefaultTheme {
public:
    float size(std::string_view name) const override { return name == sizes::Text ? 30 : DefaultTheme::size(name); }
};

ResourcePtr squareIcon()
{
    return makeResource("square.svg",
        R"(<svg xmlns="http://www.w3.org/2000/svg" width="4" height="4"><rect width="4" height="4" fill="red"/></svg>)");
}

// What one thread saw of its own context.
struct Seen {
    // Each thread fills its own copy, and the test reads both after the joins, so no lock is
    // needed.
    float textSize = 0;
    FontSystem* fonts = nullptr;
    FontSystem* fontsInTask = nullptr;
    size_t fallbackFonts = 0;
    std::shared_ptr<const RgbaImage> icon, iconAgain;
    std::string clipboard;
};

} // namespace

// Two applications' worth of toolkit state side by side: each thread sees
// only what it set, however their steps interleave.
TEST(UiContext, TwoContextsOnTwoThreadsKeepTheirOwnState)
{
    // A sets its state and releases B; B reads, sets its own and releases A, which then reads
    // again.
    std::latch aSet(1), bSet(1);
    Seen a, b;
    auto icon = squareIcon();
    std::jthread ta([&] {
        OwnUiContext ui;
        setCurrentTheme(std::make_shared<BigTextTheme>());
        // An icon serves as the font here because the test reads back just the length of the list.
        activeFonts().setFallbackFonts({ squareIcon() });
        setClipboardText("from A");
        a.icon = iconImage(icon);
        aSet.count_down();
        bSet.wait();
        a.textSize = currentTheme()->size(sizes::Text);
        a.fonts = &activeFonts();
        a.fallbackFonts = activeFonts().fallbackFonts().size();
        a.iconAgain = iconImage(icon);
        a.clipboard = clipboardText();
        // The join makes sure the task has written its result before this thread ends and the test
        // reads it.
        core::goNamed("ui_context_probe", [&] { a.fontsInTask = &activeFonts(); }).join();
    });
    std::jthread tb([&] {
        // Waiting before entering the context means B starts when A's values are already in place.
        aSet.wait();
        OwnUiContext ui;
        b.textSize = currentTheme()->size(sizes::Text);
        b.fonts = &activeFonts();
        b.fallbackFonts = activeFonts().fallbackFonts().size();
        b.clipboard = clipboardText();
        b.icon = iconImage(icon);
        setClipboardText("from B");
        setCurrentTheme(std::make_shared<DefaultTheme>(Variant::Light));
        bSet.count_down();
    });
    ta.join();
    tb.join();

    EXPECT_EQ(a.textSize, 30);
    EXPECT_EQ(b.textSize, 14) << "A's theme stays A's";
    EXPECT_NE(a.fonts, b.fonts);
    EXPECT_EQ(a.fontsInTask, a.fonts) << "a task started on A carries A's context";
    EXPECT_EQ(a.fallbackFonts, 1u);
    EXPECT_EQ(b.fallbackFonts, 0u);
    EXPECT_EQ(a.clipboard, "from A");
    EXPECT_EQ(b.clipboard, "");
    ASSERT_TRUE(a.icon && b.icon);
    EXPECT_EQ(a.iconAgain, a.icon) << "decoded once per context";
    // Both shared pointers are still held here, so different addresses do mean two separate
    // images.
    EXPECT_NE(b.icon, a.icon) << "each context decodes its own";
}

// No silent process-wide fallback: a thread that entered no context, or whose
// context is gone, is told so.
TEST(UiContext, AThreadWithoutOneFailsClearly)
{
    auto expectNone = [] {
        EXPECT_THROW(currentTheme(), std::logic_error);
        EXPECT_THROW(setCurrentTheme(std::make_shared<DefaultTheme>()), std::logic_error);
        EXPECT_THROW(activeFonts(), std::logic_error);
        EXPECT_THROW(clipboardText(), std::logic_error);
        EXPECT_THROW(iconImage(squareIcon()), std::logic_error);
        EXPECT_THROW(runOnMain([] {}), std::logic_error);
        EXPECT_FALSE(isMainThread());
    };
    std::jthread(expectNone).join();
    {
        OwnUiContext ui;
        EXPECT_EQ(currentTheme()->size(sizes::Text), 14);
    }
    expectNone();

    // A task that outlives the context it carried: theme and fonts are gone,
    // and a main-thread call is dropped rather than queued for nobody.
    std::latch contextGone(1);
    bool ran = false;
    core::Task late;
    {
        OwnUiContext ui;
        // The lambda captures locals by reference, so the task must be joined before they go out
        // of scope.
        late = core::goNamed("outlives_its_context", [&] {
            contextGone.wait();
            EXPECT_THROW(currentTheme(), std::logic_error);
            EXPECT_NO_THROW(runOnMain([&] { ran = true; }));
        });
    }
    // Released after the block above has closed, which guarantees the task resumes with its
    // context gone.
    contextGone.count_down();
    late.join();
    EXPECT_FALSE(ran);
}
