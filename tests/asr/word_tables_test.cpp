/*
 * Checks the fixed tables of languages, filler words and punctuation: no member is listed twice,
 * and a lookup matches only a whole member exactly as it is written.
 */
#include <gtest/gtest.h>

#include <set>

#include "internal/asr/WordTables.h"

namespace {

template<class T, std::size_t N>
bool allDistinct(const asr::FixedSet<T, N>& s)
{
    // The std::set merges equal members, so its size reaches N only if all of them differ.
    return std::set<T>(s.members.begin(), s.members.end()).size() == N;
}

TEST(WordTables, NoDuplicateMembers)
{
    EXPECT_TRUE(allDistinct(asr::nonAzureASRLanguages));
    EXPECT_TRUE(allDistinct(asr::asrHesitationFillers));
    EXPECT_TRUE(allDistinct(asr::asrInterjectionFillers));
    EXPECT_TRUE(allDistinct(asr::cutoffPunctuationRunes));
}

TEST(WordTables, LanguagesRecognisedWithoutAzure)
{
    // These are short codes without a region part, so zh is found and zh-cn is not.
    for (auto key : { "zh", "yue", "en", "ru", "th", "ko", "ja", "id", "vi", "de", "fr", "ar", "ms" })
        EXPECT_TRUE(asr::nonAzureASRLanguages.contains(key)) << key;
    // Burmese and Khmer need Azure; keys are compared whole and as given.
    for (auto key : { "my", "km", "es", "", "z", "zh-cn", "ZH", "中文" })
        EXPECT_FALSE(asr::nonAzureASRLanguages.contains(key)) << key;
}

TEST(WordTables, Fillers)
{
    EXPECT_TRUE(asr::asrHesitationFillers.contains("um"));
    EXPECT_TRUE(asr::asrHesitationFillers.contains("hmmm"));
    // Members are lower case: the reader lower-cases before looking up.
    EXPECT_FALSE(asr::asrHesitationFillers.contains("Um"));
    // Drawn-out spellings match only if listed: hmmm is a member, ummm is not.
    EXPECT_FALSE(asr::asrHesitationFillers.contains("ummm"));
    EXPECT_FALSE(asr::asrHesitationFillers.contains("umm "));
    EXPECT_FALSE(asr::asrHesitationFillers.contains("mm")); // an interjection, not a hesitation

    for (auto w : { "uh-huh", "えーっと", "うーん", "うん", "음음", "아" })
        EXPECT_TRUE(asr::asrInterjectionFillers.contains(w)) << w;
    // Punctuation must be taken off before the lookup, and a listed 음음 does not cover 음음음.
    for (auto w : { "うーん、", "uh", "um", "음음음", "huh?" })
        EXPECT_FALSE(asr::asrInterjectionFillers.contains(w)) << w;
}

TEST(WordTables, CutoffPunctuation)
{
    // Full-width and ASCII forms are separate members, so both are tried.
    for (char32_t r : { U'。', U'.', U'！', U'!', U'？', U'?', U'，', U',', U'；', U';', U'：', U':', U'、', U'…' })
        EXPECT_TRUE(asr::cutoffPunctuationRunes.contains(r)) << static_cast<unsigned>(r);
    // Dashes, tildes, the middle dot, a closing quote and the blank are no cutoff points.
    for (char32_t r : { U'~', U'～', U'—', U'-', U'·', U'」', U' ' })
        EXPECT_FALSE(asr::cutoffPunctuationRunes.contains(r)) << static_cast<unsigned>(r);
}

} // namespace
