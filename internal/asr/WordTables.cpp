/*
 * Defines the word and punctuation sets that recognised text is matched against. Each size must
 * equal its number of entries: too many do not compile, and too few leave empty members that would
 * then match.
 */
#include "internal/asr/WordTables.h"

namespace asr {

constinit const FixedSet<std::string_view, 13> nonAzureASRLanguages { {
    "zh", "yue", "en", "ru", "th", "ko", "ja", "id", "vi", "de", "fr", "ar", "ms",
} };

constinit const FixedSet<std::string_view, 9> asrHesitationFillers { {
    "um", "umm", "uhm", "uh", "uhh", "er", "erm", "hmm", "hmmm",
} };

constinit const FixedSet<std::string_view, 23> asrInterjectionFillers { {
    // English
    "mm", "mmm", "mhm", "ah", "ahh", "oh", "eh", "huh", "uh-huh",
    // Japanese
    "えー", "えーと", "えっと", "えーっと", "ええと", "あー", "あのー", "うーん", "んー", "うん",
    // Korean
    "음", "음음", "어", "아",
} };

// Full-width and ASCII forms are separate entries because members are compared by exact code
// point.
constinit const FixedSet<char32_t, 14> cutoffPunctuationRunes { {
    U'\u3002', U'.', U'\uFF01', U'!', U'\uFF1F', U'?', U'\uFF0C', U',',
    U'\uFF1B', U';', U'\uFF1A', U':', U'\u3001', U'\u2026',
} };

} // namespace asr
