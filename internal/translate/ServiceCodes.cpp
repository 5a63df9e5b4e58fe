/*
 * Translates a short language code into the code that each translation service expects. The four
 * public functions look up the same table through find and differ in the column they return and in
 * what they do with an unknown code: Baidu gets it unchanged, the others give an empty string.
 */
#include "internal/translate/ServiceCodes.h"

#include <array>

namespace translate {

namespace {

struct Row {
    std::string_view code, baidu, deepLSource, deepLTarget, youdao;
};

// The size must match the number of rows: missing rows would be filled with empty fields, and an
// empty code would then find one. Empty DeepL fields, as for hi, report the language as not
// offered.
constexpr std::array<Row, 21> rows { {
    { "zh", "zh", "ZH", "ZH-HANS", "zh-CHS" },
    { "yue", "zh", "ZH", "ZH-HANS", "zh-CHS" },
    { "en", "en", "EN", "EN", "en" },
    { "ru", "ru", "RU", "RU", "ru" },
    { "th", "th", "TH", "TH", "th" },
    { "ko", "kor", "KO", "KO", "ko" },
    { "ja", "jp", "JA", "JA", "ja" },
    { "id", "id", "ID", "ID", "id" },
    { "vi", "vie", "VI", "VI", "vi" },
    { "de", "de", "DE", "DE", "de" },
    { "fr", "fra", "FR", "FR", "fr" },
    { "ar", "ara", "AR", "AR", "ar" },
    { "ms", "may", "MS", "MS", "ms" },
    { "es", "spa", "ES", "ES", "es" },
    { "pt", "pt", "PT", "PT-PT", "pt" },
    { "it", "it", "IT", "IT", "it" },
    { "tr", "tr", "TR", "TR", "tr" },
    { "hi", "hi", "", "", "hi" },
    { "my", "my", "MY", "MY", "my" },
    { "km", "km", "KM", "KM", "km" },
    { "tl", "tl", "TL", "TL", "tl" },
} };

// The match is exact, so "EN" finds nothing.
const Row* find(std::string_view code)
{
    for (const Row& r : rows) {
        if (r.code == code)
            return &r;
    }
    return nullptr;
}

} // namespace

std::string baiduLanguageCode(std::string_view code)
{
    if (const Row* r = find(code))
        return std::string(r->baidu);
    return std::string(code);
}

std::string deepLSourceCode(std::string_view code)
{
    const Row* r = find(code);
    return r ? std::string(r->deepLSource) : std::string();
}

std::string deepLTargetCode(std::string_view code)
{
    const Row* r = find(code);
    return r ? std::string(r->deepLTarget) : std::string();
}

std::string youdaoLanguageCode(std::string_view code)
{
    const Row* r = find(code);
    return r ? std::string(r->youdao) : std::string();
}

} // namespace translate
