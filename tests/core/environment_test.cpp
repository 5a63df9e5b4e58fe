#include <gtest/gtest.h>

#include "internal/core/Environment.h"

namespace {

using core::Environment;

TEST(Environment, ValuesAndCopies)
{
    Environment env { { "A", " one " }, { "EMPTY", "" } };
    EXPECT_EQ(env.value("A"), " one ");
    EXPECT_EQ(env.trimmed("A"), "one");
    EXPECT_EQ(env.find("EMPTY"), std::optional<std::string>(""));
    EXPECT_EQ(env.find("MISSING"), std::nullopt);
    EXPECT_TRUE(env.contains("EMPTY"));
    EXPECT_FALSE(env.contains("MISSING"));

    // A copy with a change leaves the original as it was.
    auto changed = env.with("A", "two").with("B", "x=y").without("EMPTY");
    EXPECT_EQ(env.value("A"), " one ");
    EXPECT_TRUE(env.contains("EMPTY"));
    EXPECT_EQ(changed.value("A"), "two");
    EXPECT_FALSE(changed.contains("EMPTY"));
    EXPECT_EQ(changed.entries(), (std::vector<std::string> { "A=two", "B=x=y" }));

    // The lookup outlives the environment it came from.
    std::function<std::string(std::string_view)> lookup;
    {
        Environment scoped { { "K", "v" } };
        lookup = scoped.lookup();
    }
    EXPECT_EQ(lookup("K"), "v");
    EXPECT_EQ(lookup("other"), "");
}

TEST(Environment, UserFolders)
{
    struct Case {
        Environment env;
        std::string config;
        std::string data;
        std::string cache;
    };
    const Case cases[] = {
        { { { "HOME", "/h" } }, "/h/.config", "/h/.local/share", "/h/.cache" },
        { { { "HOME", "/h" }, { "XDG_CONFIG_HOME", "/c" }, { "XDG_DATA_HOME", "/d" }, { "XDG_CACHE_HOME", "/k" } },
            "/c", "/d", "/k" },
        // Relative or empty XDG folders are ignored, as the base directory rules say.
        { { { "HOME", "/h" }, { "XDG_CONFIG_HOME", "rel" }, { "XDG_DATA_HOME", "" }, { "XDG_CACHE_HOME", "k" } },
            "/h/.config", "/h/.local/share", "/h/.cache" },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(core::homeDir(c.env)->string(), "/h");
        EXPECT_EQ(core::userConfigDir(c.env)->string(), c.config);
        EXPECT_EQ(core::userDataDir(c.env)->string(), c.data);
        EXPECT_EQ(core::userCacheDir(c.env)->string(), c.cache);
    }
    // An empty HOME counts as unset: the password database answers.
    auto fallback = core::homeDir(Environment { { "HOME", "" } });
    ASSERT_TRUE(fallback);
    EXPECT_FALSE(fallback->empty());
}

} // namespace
