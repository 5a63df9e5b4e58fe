/*
 * Checks icon lookup and the loaders built on it against real files in a temporary folder.
 * IconTree owns that folder, findIconFile is asked directly about start folders, parents and
 * candidate names, and IconLoader is then asked for icons and for the stock names that stand in
 * when a file is missing. The loader remembers a failed lookup, so the order of putting files and
 * asking for them matters.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "internal/ui/look/IconResources.h"

using namespace ui;
namespace fs = std::filesystem;

namespace {

// The root is named after the process id and the running test. Two trees in one test therefore
// share one root, and building the second deletes the files of the first. It must be built inside
// a running test, because current_test_info() is null otherwise.
struct IconTree {
    fs::path root = fs::temp_directory_path() / ("ui-icons-" + std::to_string(getpid()) + "-" +
                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    IconTree() { fs::remove_all(root); }
    ~IconTree() { fs::remove_all(root); }
    void put(const fs::path& folder, const std::string& name, const std::string& bytes = "x")
    {
        // The folders come first, because ofstream does not create them.
        fs::create_directories(root / folder / "assets/app_icon");
        std::ofstream(root / folder / "assets/app_icon" / name, std::ios::binary) << bytes;
    }
};

} // namespace

TEST(IconResources, SearchOrderParentsAndStartFolders)
{
    IconTree t;
    fs::create_directories(t.root / "a/b/c/d/e/f/g/h/i/j");
    t.put("a", "translation.png");
    t.put("prog", "translation.ico");
    // From nine levels below "a" the parent search (eight parents) still
    // reaches it; from ten it does not.
    auto hit = findIconFile({ t.root / "a/b/c/d/e/f/g/h/i" }, { "translation.ico", "translation.png" }, true);
    ASSERT_TRUE(hit);
    EXPECT_EQ(*hit, t.root / "a/assets/app_icon/translation.png");
    // The eight parents of i end at a, while those of j run from i to b and stop one short of it.
    EXPECT_FALSE(findIconFile({ t.root / "a/b/c/d/e/f/g/h/i/j" }, { "translation.png" }, true));
    // Candidates in order within one folder; the first start folder wins.
    t.put("a", "translation.ico");
    // a is only a parent of the first start folder, yet it beats prog, which holds the same name
    // directly: one start folder's parents come before the next start folder.
    EXPECT_EQ(*findIconFile({ t.root / "a/b", t.root / "prog" }, { "translation.ico", "translation.png" }, true),
        t.root / "a/assets/app_icon/translation.ico");
    // Started from elsewhere: found beside the program (second folder).
    EXPECT_EQ(*findIconFile({ t.root / "elsewhere", t.root / "prog" }, { "translation.ico" }, true),
        t.root / "prog/assets/app_icon/translation.ico");
    // A folder with the icon's name does not count.
    fs::create_directories(t.root / "x/assets/app_icon/hotword_fire.svg");
    EXPECT_FALSE(findIconFile({ t.root / "x" }, { "hotword_fire.svg" }, true));
}

TEST(IconResources, LoadersFallbacksAndTheGearNormalisation)
{
    IconTree t;
    t.put("w", "translation.png", "png-bytes");
    t.put("w", "emoji_palette.svg", "<svg/>");
    IconLoader loader({ t.root / "w", t.root / "prog" });
    auto app = loader.loadAppIconResource();
    ASSERT_TRUE(app);
    EXPECT_EQ(app->name, "translation.png");
    EXPECT_EQ(app->data(), "png-bytes");
    EXPECT_EQ(loader.loadEmojiButtonIconResource("  emoji_palette.svg ")->name, "emoji_palette.svg");
    EXPECT_EQ(loader.loadEmojiButtonIconResource("  "), nullptr);

    // Without gear.svg: emoji_settings.svg, else the stock icon.
    EXPECT_EQ(settingsIconWithFallback("settings", loader).stock, "settings");
    EXPECT_EQ(hotwordIconWithFallback(loader).stock, "warning");
    // This request has to come before the put below, so that the first lookup happens while the
    // file is missing.
    auto b = buttonIconWithFallback("dorvik_clear.png", "delete", loader);
    EXPECT_FALSE(b.fromFile());
    EXPECT_EQ(b.stock, "delete");
    // Missing files are not looked for again during the run.
    t.put("w", "dorvik_clear.png");
    EXPECT_FALSE(buttonIconWithFallback("dorvik_clear.png", "delete", loader).fromFile());

    struct Case {
        const char* bytes;
        const char* wantName; // "" for none
    };
    // The second gear is drawn as a text glyph, in an upper-case tag, and has neither a viewBox
    // nor U+FE0F. Finding both in the result shows that the loader added them.
    const Case gears[] = {
        { "<svg><path d='M0 0'/></svg>", "gear.svg" },
        { "<svg><TEXT x='1'>\u2699</TEXT></svg>", "gear-normalized.svg" },
        { "", "" },
    };
    for (auto& g : gears) {
        // This clears the root shared with the outer tree, so checks that need the outer files
        // belong above this loop.
        IconTree gt;
        gt.put("w", "gear.svg", g.bytes);
        gt.put("w", "emoji_settings.svg", "<svg/>");
        IconLoader l({ gt.root / "w" });
        auto r = l.loadGearButtonIconResource();
        if (std::string(g.wantName).empty()) {
            EXPECT_EQ(r, nullptr);
            EXPECT_EQ(settingsIconWithFallback("settings", l).resource->name, "emoji_settings.svg")
                << "an empty gear falls back to emoji_settings.svg";
            continue;
        }
        ASSERT_TRUE(r) << g.wantName;
        EXPECT_EQ(r->name, g.wantName);
        if (std::string(g.wantName) == "gear.svg") {
            EXPECT_EQ(r->data(), g.bytes) << "a gear drawn with paths is used unchanged";
        } else {
            EXPECT_NE(r->data().find("viewBox=\"0 0 128 128\""), std::string_view::npos);
            EXPECT_NE(r->data().find("\u2699\uFE0F"), std::string_view::npos);
        }
    }
}
