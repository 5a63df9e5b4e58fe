/*
 * Checks the command line by which a program hands its process id and paths to the update helper.
 * One test writes arguments and parses them back, the other parses hand-written ones. Both compare
 * whole structs, so a field that was not given must keep its default.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "internal/installation/UpdateHelperArgs.h"

namespace {

using installation::UpdateHelperArgs;

TEST(UpdateHelperArgs, WhatTheProgramWritesTheHelperReadsBack)
{
    const std::vector<UpdateHelperArgs> cases = {
        {},
        { .pid = 4242, .staging = "/tmp/u/v1.2_staging", .install = "/opt/app", .exe = "沐澜声AI同传翻译" },
        { .pid = 7, .staging = "/home/user/My Downloads/v 2 staging", .install = "/home/user/My Apps/沐澜声 AI",
            .exe = "program with spaces" },
        // Values that look like flags, carry "=" or are empty stay what they are.
        { .pid = 1, .staging = "-install", .install = "/opt/a=b", .exe = "--" },
        { .pid = 2147483647, .staging = "", .install = "", .exe = "" },
        { .pid = 3, .staging = " leading and trailing ", .install = "/x/\"quoted\" 'and' \\back", .exe = "-exe=x" },
    };
    // The arguments travel as a list and not through a shell, so quotes, spaces and empty values
    // need no escaping and must come back unchanged.
    for (const auto& c : cases) {
        const std::vector<std::string> args = c.toArgs();
        auto parsed = UpdateHelperArgs::parse(args);
        ASSERT_TRUE(parsed) << testing::PrintToString(args) << ": " << parsed.error().message();
        EXPECT_EQ(*parsed, c) << testing::PrintToString(args);
    }
}

TEST(UpdateHelperArgs, TypedCommandLines)
{
    struct Case {
        std::vector<std::string> args;
        UpdateHelperArgs want;
    };
    // A value may follow "=" or stand as the next argument. 4294967296 is 2^32, which would wrap
    // to 0 in 32 bits.
    const std::vector<Case> cases = {
        { { "-pid=12", "-staging=/s t", "-install", "/i" }, { .pid = 12, .staging = "/s t", .install = "/i" } },
        // A process id the helper cannot wait for reads as none.
        { { "-pid", "-5" }, {} },
        { { "-pid", "4294967296" }, {} },
    };
    for (const auto& c : cases) {
        auto parsed = UpdateHelperArgs::parse(c.args);
        ASSERT_TRUE(parsed) << testing::PrintToString(c.args) << ": " << parsed.error().message();
        EXPECT_EQ(*parsed, c.want) << testing::PrintToString(c.args);
    }
    // Text that is no number is an error, unlike a number out of range, and so is an unknown flag.
    EXPECT_FALSE(UpdateHelperArgs::parse(std::vector<std::string> { "-pid", "x" }));
    EXPECT_FALSE(UpdateHelperArgs::parse(std::vector<std::string> { "-stage", "/s" }));
}

} // namespace
