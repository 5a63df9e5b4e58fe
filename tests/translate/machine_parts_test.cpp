/*
 * Checks the small parts that the machine translators are built from: digests for signing, the
 * mapping from language codes to each service's own codes, the decoding of answers, and the cache
 * of finished translations. Each test calls its part directly, without a server or a clock.
 */
#include <gtest/gtest.h>

#include "internal/core/Sha256.h"
#include "internal/core/Utf8.h"
#include "internal/translate/MachineCommon.h"
#include "internal/translate/Digest.h"
#include "internal/translate/ServiceCodes.h"
#include "internal/translate/TranslatorCache.h"

namespace {

using namespace translate;

// The usual published test values for "abc" and the empty string.
TEST(Digest, KnownAnswers)
{
    EXPECT_EQ(md5Hex("abc"), "900150983cd24fb0d6963f7d28e17f72");
    EXPECT_EQ(md5Hex(""), "d41d8cd98f00b204e9800998ecf8427e");
    EXPECT_EQ(core::sha256Hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

// The services treat gaps differently: an unknown "nl" passes through for Baidu but gives an empty
// string for DeepL and Youdao. DeepL also has separate source and target tables, so "zh" is "ZH"
// as a source while Chinese as a target is "ZH-HANS".
TEST(ServiceCodes, TableAndGaps)
{
    EXPECT_EQ(baiduLanguageCode("ja"), "jp");
    EXPECT_EQ(baiduLanguageCode("yue"), "zh");
    EXPECT_EQ(baiduLanguageCode("nl"), "nl");
    EXPECT_EQ(baiduLanguageCode(""), "");
    EXPECT_EQ(deepLSourceCode("zh"), "ZH");
    EXPECT_EQ(deepLTargetCode("yue"), "ZH-HANS");
    EXPECT_EQ(deepLTargetCode("pt"), "PT-PT");
    EXPECT_EQ(deepLSourceCode("hi"), "");
    EXPECT_EQ(deepLTargetCode("nl"), "");
    EXPECT_EQ(youdaoLanguageCode("zh"), "zh-CHS");
    EXPECT_EQ(youdaoLanguageCode("hi"), "hi");
    EXPECT_EQ(youdaoLanguageCode("nl"), "");
}

// An answer cut off inside a character: the parser quotes the byte it
// stopped at, and the message (shown on the status line) stays valid UTF-8.
TEST(DecodeAnswer, AnAnswerBrokenInsideACharacterGivesAValidMessage)
{
    // The second body ends after two bytes of a three-byte character, the third after the lead
    // byte of a two-byte one.
    for (const char* body : { "\xC3\xAF{}", "{\"a\": 1} \xE4\xB8", "\xC3" }) {
        net::Response r;
        r.status = 200;
        r.body = body;
        auto d = machine::decodeAnswer("deepl", r);
        ASSERT_FALSE(d) << body;
        EXPECT_TRUE(core::utf8::valid(d.error().message())) << core::utf8::toValid(d.error().message());
    }
}

TEST(TranslatorCacheTest, HitsMissesAndWholesaleClear)
{
    TranslatorCache cache;
    auto k = TranslatorCache::key("en", "th", "  hi  ");
    // The text is trimmed before it enters the key. The length is given because the parts are
    // joined by NUL bytes, at which a plain C string would end: 2 + 1 + 2 + 1 + 2 = 8.
    EXPECT_EQ(k, std::string("en\0th\0hi", 8));
    EXPECT_FALSE(cache.lookup(k));
    cache.store(k, "  ");
    EXPECT_FALSE(cache.lookup(k)); // blank is no hit
    cache.store(k, "สวัสดี");
    EXPECT_FALSE(cache.lookup(k)); // the first store of a key stays

    TranslatorCache c2;
    // Fills the cache to its limit of 512 entries, which are all still held. The next new key
    // empties it first, so the size drops to 1 and the old keys miss.
    for (int i = 0; i < 512; ++i)
        c2.store(TranslatorCache::key("a", "b", std::to_string(i)), "x");
    EXPECT_EQ(c2.size(), 512u);
    EXPECT_EQ(*c2.lookup(TranslatorCache::key("a", "b", "7")), "x");
    c2.store(TranslatorCache::key("a", "b", "new"), "y");
    EXPECT_EQ(c2.size(), 1u);
    EXPECT_FALSE(c2.lookup(TranslatorCache::key("a", "b", "7")));
    EXPECT_EQ(*c2.lookup(TranslatorCache::key("a", "b", "new")), "y");
}

} // namespace
