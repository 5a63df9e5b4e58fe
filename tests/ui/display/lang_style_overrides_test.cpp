/*
 * Checks how a per-language text size and line count are stored as prefs strings and merged with
 * the global values, where 0 stands for not set. One test walks through save, reset and key
 * normalising on a single thread; the other lets a worker load while the main thread saves.
 */
#include <gtest/gtest.h>

#include <thread>

#include "internal/ui/display/LangStyleOverrides.h"
#include "tests/ui/TestPrefs.h"

using namespace ui;

TEST(LangStyleOverrides, CaptionsKeysAndPartialOverrides)
{
    MapPrefs prefs;
    LangStyleOverrides o(&prefs);
    auto caption = [&](const char* lang) {
        auto e = effectiveLangStyle(o.Load(lang), 36, 3);
        return langStyleLabel(lang, e.visibleLines, e.custom, e.textSize);
    };
    EXPECT_EQ(caption("英语"), "英语: 字号=36 行数=3 (全局)");

    // Save takes lines, then size, and writes both, so the loaded line count is passed back to
    // change the size alone.
    o.Save("泰语", o.Load("泰语").VisibleLines, 48);
    EXPECT_EQ(prefs.values["ui.lang_style_泰语_text_size"], "48");
    EXPECT_EQ(prefs.values["ui.lang_style_泰语_visible_lines"], "0");
    EXPECT_EQ(caption("泰语"), "泰语: 字号=48 行数=3 (自定义)");

    o.Reset("泰语");
    EXPECT_EQ(prefs.values["ui.lang_style_泰语_text_size"], "0");
    EXPECT_EQ(prefs.values["ui.lang_style_泰语_visible_lines"], "0");
    EXPECT_EQ(caption("泰语"), "泰语: 字号=36 行数=3 (全局)");

    EXPECT_EQ(normalizedLangStyleKey("  English "), "english");
    o.Save(" English ", 4, 0);
    // LangStyleOverride lists the size first, so Save's 4 lines and size 0 read back as { 0, 4 }.
    EXPECT_EQ(o.Load("english"), (LangStyleOverride { 0, 4 }));
    EXPECT_EQ(langStyleLabel("x", 2, false, 36.5f), "x: 字号=37 行数=2 (全局)");

    // A fresh instance reads what was stored; a shell key function decides
    // the prefix.
    LangStyleOverrides again(&prefs);
    EXPECT_EQ(again.Load("ENGLISH"), (LangStyleOverride { 0, 4 }));
    LangStyleOverrides custom(&prefs, [](std::string_view k) { return "x." + std::string(k); });
    custom.Save("日语", 2, 30);
    EXPECT_EQ(prefs.values["x.lang_style_日语_visible_lines"], "2");
}

TEST(LangStyleOverrides, WorkerLoadsWhileTheUISaves)
{
    MapPrefs prefs;
    // MapPrefs has no lock of its own: the overrides' lock is all that
    // keeps the two sides apart here.
    LangStyleOverrides o(&prefs);
    std::thread worker([&] {
        for (int i = 0; i < 2000; ++i)
            (void)o.Load(i % 2 ? "英语" : "泰语");
    });
    for (int i = 0; i < 2000; ++i) {
        if (i % 3)
            o.Save("英语", i % 8 + 1, 18 + i % 50);
        else
            o.Reset("泰语");
    }
    worker.join();
    // The last pass, i = 1999, saved 1999 % 8 + 1 = 8 lines, and Reset touches 泰语 alone, so no 0
    // can turn up here.
    auto last = o.Load("英语");
    EXPECT_GE(last.VisibleLines, 1);
}
