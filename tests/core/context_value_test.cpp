/*
 * Checks that a context's values are looked up by type through its ancestors, and that contexts
 * carrying values still take part in cancellation.
 */
#include <gtest/gtest.h>

#include "internal/core/Context.h"

namespace {

struct Note {
    int n = 0;
};
struct Other {
    std::string s;
};

TEST(ContextValue, TravelsToChildrenNearestWinsAndTypesStayApart)
{
    core::ManualClock clock;
    auto root = core::Context::background(clock);
    EXPECT_EQ(root.value<Note>(), nullptr);

    auto withNote = root.withValue(std::make_shared<const Note>(Note { 1 }));
    auto child = withNote.withTimeout(std::chrono::seconds(1)).withCancel();
    ASSERT_NE(child.value<Note>(), nullptr);
    EXPECT_EQ(child.value<Note>()->n, 1);
    EXPECT_EQ(child.value<Other>(), nullptr);

    // The new value hides the inherited one only from this context downwards; child still finds 1.
    auto shadow = child.withValue(std::make_shared<const Note>(Note { 2 }));
    EXPECT_EQ(shadow.value<Note>()->n, 2);
    EXPECT_EQ(child.value<Note>()->n, 1);

    // A value context is still cancelled with its parent.
    withNote.cancel();
    EXPECT_TRUE(shadow.err().is(core::ErrCanceled));
    EXPECT_FALSE(root.done());
}

} // namespace
