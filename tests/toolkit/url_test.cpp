/*
 * Feeds checkOpenableURL strings it must accept and strings it must refuse.
 */
#include <gtest/gtest.h>

#include "toolkit/Application.h"

TEST(OpenURL, OnlyPlainURLsReachTheOpener)
{
    for (auto ok : { "https://example.com/a?b=c", "mailto:someone@example.com", "http://127.0.0.1:8080/" })
        EXPECT_TRUE(toolkit::checkOpenableURL(ok)) << ok;
    // Empty, dash-led, schemeless and whitespace-holding strings are refused.
    for (auto bad : { "", "-–help", "--version", "no scheme", "://x", "ht tp://x", "https://x\n-y" })
        EXPECT_FALSE(toolkit::checkOpenableURL(bad)) << bad;
}
