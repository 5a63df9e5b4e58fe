/*
 * Checks how an embedded config is looked up by name: the name is trimmed and cut to its last path
 * element, which then has to match a listed file exactly. A name with no usable last element and a
 * name that matches no file are two different errors. The listing and the lookup are also held
 * against each other, so each listed name must read back as non-empty text.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "configs/Embedded.h"

namespace {

TEST(ReadEmbedded, OnlyTheLastPathElementCounts)
{
    auto bare = configs::ReadEmbedded("translator.json");
    ASSERT_TRUE(bare.has_value()) << bare.error().message();
    EXPECT_FALSE(bare->empty());

    // Both kinds of slash separate, outer blanks are trimmed and a trailing slash is dropped, so
    // each form comes down to "translator.json".
    for (const char* name : { "configs/translator.json", "configs\\translator.json", "  translator.json \t",
             "C:\\Program Files\\app\\configs\\translator.json", "/abs/configs/translator.json",
             "configs/translator.json/" }) {
        auto got = configs::ReadEmbedded(name);
        ASSERT_TRUE(got.has_value()) << name << ": " << got.error().message();
        EXPECT_EQ(*got, *bare) << name;
    }
}

TEST(ReadEmbedded, NamesWithoutABaseAreInvalid)
{
    struct Case {
        const char* name;
        const char* message;
    };
    // The message quotes the name as given, not its last element, and escapes it: the single
    // backslash in the last case shows doubled.
    for (const Case& c : { Case { "", "invalid embedded config name: \"\"" },
             Case { "   ", "invalid embedded config name: \"   \"" },
             Case { ".", "invalid embedded config name: \".\"" },
             Case { "configs\\.", "invalid embedded config name: \"configs\\\\.\"" } }) {
        auto got = configs::ReadEmbedded(c.name);
        ASSERT_FALSE(got.has_value()) << c.name;
        EXPECT_EQ(got.error().message(), c.message);
        // Callers can tell a malformed name from an absent file by the error's kind.
        EXPECT_FALSE(got.error().is(configs::ErrEmbeddedNotFound));
    }
}

TEST(ReadEmbedded, UnknownNamesAreNotFound)
{
    // "a/" reads the file "a"; a name of slashes only reads "/"; case matters.
    for (const char* name : { "a/", "///", "..", "Translator.json", "TRANSLATOR.JSON", "translator", "nope.json" }) {
        auto got = configs::ReadEmbedded(name);
        ASSERT_FALSE(got.has_value()) << name;
        EXPECT_TRUE(got.error().is(configs::ErrEmbeddedNotFound)) << name << ": " << got.error().message();
    }
}

TEST(ReadEmbedded, EveryListedNameReadsBack)
{
    auto names = configs::EmbeddedNames();
    ASSERT_FALSE(names.empty());
    EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
    for (const auto& n : names) {
        auto got = configs::ReadEmbedded(n);
        ASSERT_TRUE(got.has_value()) << n;
        EXPECT_FALSE(got->empty()) << n;
    }
}

TEST(ReadEmbedded, ReturnsAnIndependentCopy)
{
    auto first = configs::ReadEmbedded("translator.json");
    ASSERT_TRUE(first.has_value());
    std::string original = *first;
    // Changing the returned string must not reach the text that later reads get.
    first->assign("changed");
    EXPECT_EQ(*configs::ReadEmbedded("translator.json"), original);
}

} // namespace
