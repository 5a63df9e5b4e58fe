#include <gtest/gtest.h>

#include <algorithm>

#include "toolkit/text/GlyphCache.h"

using toolkit::GlyphStore;

// The block after the current one is asked for once per block started, and
// a spare made ahead is the next block: its pieces come zeroed like any.
TEST(GlyphStore, TheNextBlockIsMadeAheadOncePerBlock)
{
    GlyphStore store;
    EXPECT_FALSE(store.claimSpare());
    const size_t piece = GlyphStore::kBlockBytes / 8;
    auto first = store.allocate(piece);
    EXPECT_TRUE(store.claimSpare());
    EXPECT_FALSE(store.claimSpare()) << "claimed once";
    store.makeSpare();
    for (int i = 1; i < 8; ++i)
        (void)store.allocate(piece);
    EXPECT_FALSE(store.claimSpare()) << "no block started since";
    EXPECT_EQ(store.sparesUsed(), 0u);

    auto next = store.allocate(piece);
    EXPECT_EQ(store.sparesUsed(), 1u);
    EXPECT_NE(next.owner, first.owner);
    EXPECT_TRUE(std::all_of(next.bytes, next.bytes + piece, [](uint8_t b) { return b == 0; }));
    EXPECT_TRUE(store.claimSpare());

    // Without a spare the store maps its next block itself.
    for (int i = 1; i < 8; ++i)
        (void)store.allocate(piece);
    auto third = store.allocate(piece);
    EXPECT_NE(third.owner, next.owner);
    EXPECT_EQ(store.sparesUsed(), 1u);
}
