/*
 * Checks how provider rows are looked up by provider and region, and how their free-form extra
 * text is read. The row helper builds recognition rows that differ only in provider, region and
 * key, so the key tells which row a lookup returned. Rows enter the cache through replace, which
 * swaps the whole set, and find and enabledRegions then read that set. The last test leaves the
 * cache aside and feeds text straight to the extra parser.
 */
#include <gtest/gtest.h>

#include "internal/ui/account/ProviderCache.h"
#include "tests/ui/LogCapture.h"

namespace {

billing::APIProviderConfig row(std::string provider, std::string region, std::string key = {})
{
    billing::APIProviderConfig r;
    r.Kind = "asr";
    r.Provider = std::move(provider);
    r.Region = std::move(region);
    r.APIKey = std::move(key);
    return r;
}

TEST(ProviderCache, FindPrefersTheRegionsRowThenTheFirstBlankOne)
{
    ui::RemoteProviderCache cache;
    EXPECT_FALSE(cache.find("qwen_asr", "beijing"));
    // A region's own row wins wherever it stands: "Beijing" answers beijing although a blank row
    // comes first, and a region of one space counts as blank.
    cache.replace({ row("qwen_asr", " ", "blank"), row("qwen_asr", "singapore", "sg"), row("qwen_asr", "Beijing", "bj"),
        row("qwen_asr", "", "second blank"), row("QWEN_ASR", "beijing", "other id") });
    EXPECT_EQ(cache.find("qwen_asr", "beijing")->APIKey, "bj");
    EXPECT_EQ(cache.find("qwen_asr", "singapore")->APIKey, "sg");
    EXPECT_EQ(cache.find("qwen_asr", "")->APIKey, "sg"); // a blank region is singapore
    EXPECT_FALSE(cache.find("dashscope_asr", "beijing"));

    cache.replace({ row("qwen_asr", "", "only") });
    EXPECT_EQ(cache.find("qwen_asr", "beijing")->APIKey, "only");
    EXPECT_EQ(cache.find("qwen_asr", "singapore")->APIKey, "only");

    // An unrecognised region serves no region by itself.
    cache.replace({ row("qwen_asr", "shanghai", "sh") });
    EXPECT_FALSE(cache.find("qwen_asr", "beijing"));
}

TEST(ProviderCache, EnabledRegionsAndTheirLabels)
{
    ui::RemoteProviderCache cache;
    // Five rows give two regions for p: the blank row names none, the second beijing is a repeat,
    // "Singapore " counts once trimmed and lowercased, and the last row belongs to q.
    cache.replace({ row("p", "beijing"), row("p", ""), row("p", "Singapore "), row("p", "beijing"), row("q", "singapore") });
    const auto regions = cache.enabledRegions("p");
    EXPECT_EQ(regions, (std::vector<dashscope::Region> { "beijing", "singapore" }));
    EXPECT_EQ(ui::regionLabelList(regions), "北京、新加坡");
    EXPECT_EQ(ui::regionLabelList(cache.enabledRegions("none")), "（无）");
    EXPECT_EQ(ui::canonicalProviderRegion(" SINGAPORE "), "singapore");
    EXPECT_FALSE(ui::canonicalProviderRegion(""));
    EXPECT_FALSE(ui::canonicalProviderRegion("shanghai"));
}

TEST(ProviderCache, ExtraFieldsAsTrimmedTexts)
{
    auto m = ui::parseProviderExtra(R"( {"app_id": 12345, "secret_key": " s ", "flag": true, "gone": null, "list": [1,"a"]} )");
    ASSERT_TRUE(m);
    EXPECT_EQ(ui::extraValue(m, "app_id"), "12345");
    EXPECT_EQ(ui::extraValue(m, "secret_key"), "s");
    EXPECT_EQ(ui::extraValue(m, "flag"), "true");
    EXPECT_EQ(m->count("gone"), 0u);
    EXPECT_EQ(ui::extraValue(m, "list"), R"([1,"a"])");
    EXPECT_EQ(ui::extraValue(m, "missing"), "");
    // Blank text yields no map at all, while the JSON text null yields a map with nothing in it.
    EXPECT_FALSE(ui::parseProviderExtra("  "));
    auto null = ui::parseProviderExtra("null");
    ASSERT_TRUE(null);
    EXPECT_TRUE(null->empty());
    LogCapture log;
    EXPECT_FALSE(ui::parseProviderExtra("{workspace_id: x"));
    EXPECT_EQ(log.grep("[api-config] extra 字段不是合法 JSON，已忽略其中的附加参数:").size(), 1u);
    EXPECT_EQ(ui::extraValue(std::nullopt, "workspace_id"), "");
}

} // namespace
