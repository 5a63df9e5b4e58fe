/*
 * Checks that an error keeps its identity and typed detail while callers add context, and that TRY
 * hands on either the value or the error. parsePositive wraps the shared sentinel, doubled passes
 * the outcome through TRY, and the tests ask the result for its identity and text.
 */
#include <gtest/gtest.h>

#include "internal/core/Result.h"

namespace {

const core::Error ErrSentinel { "sentinel failure" };

core::Result<int> parsePositive(int v)
{
    if (v < 0)
        return core::fail(core::wrap("parse", ErrSentinel));
    return v;
}

core::Result<int> doubled(int v)
{
    // On failure TRY returns from doubled at once with the error unchanged, so -1 yields "parse:
    // sentinel failure" with no further prefix.
    int x = TRY(parsePositive(v));
    return 2 * x;
}

TEST(Error, SentinelIdentitySurvivesCopiesAndWrapping)
{
    core::Error copy = ErrSentinel;
    EXPECT_TRUE(copy.is(ErrSentinel));
    core::Error wrapped = core::wrap("outer", core::wrap("inner", copy));
    EXPECT_TRUE(wrapped.is(ErrSentinel));
    EXPECT_EQ(wrapped.message(), "outer: inner: sentinel failure");
    // Same text, different identity.
    EXPECT_FALSE(core::Error("sentinel failure").is(ErrSentinel));
    // Identity is looked for from a wrapper towards its cause, never from the cause outwards.
    EXPECT_FALSE(ErrSentinel.is(wrapped));
}

TEST(Error, TryPropagatesAndYieldsValue)
{
    EXPECT_EQ(doubled(4).value(), 8);
    auto r = doubled(-1);
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().is(ErrSentinel));
    EXPECT_EQ(r.error().message(), "parse: sentinel failure");
}

struct HttpDetail {
    int status;
};

TEST(Error, DetailFoundThroughWrapping)
{
    auto e = core::Error::withDetail("status=502", HttpDetail { 502 });
    auto w = core::wrap("deepl", e);
    ASSERT_NE(w.detail<HttpDetail>(), nullptr);
    EXPECT_EQ(w.detail<HttpDetail>()->status, 502);
    EXPECT_EQ(core::Error("x").detail<HttpDetail>(), nullptr);

    // Detail and a cause together: both stay findable.
    auto both = core::Error::withDetail("GET x: sentinel failure", ErrSentinel, HttpDetail { 0 });
    EXPECT_TRUE(core::wrap("outer", both).is(ErrSentinel));
    EXPECT_NE(core::wrap("outer", both).detail<HttpDetail>(), nullptr);
}

} // namespace
