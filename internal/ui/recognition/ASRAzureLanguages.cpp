/*
 * Finds the Azure speech locale of a language in one fixed table and derives from it whether a
 * language needs Azure, which languages a session listens for and which notice to show. Table
 * lookups go through the normalised language key, not the caller's spelling. A session start first
 * picks its languages with azureRecognitionLanguages and passes the result to
 * azureSessionLanguages.
 */
#include "internal/ui/recognition/ASRAzureLanguages.h"

#include <array>

#include "internal/asr/AzureLanguages.h"
#include "internal/asr/WordTables.h"
#include "internal/core/Strings.h"
#include "internal/translate/Languages.h"

namespace ui {

namespace {

constexpr std::array<std::pair<std::string_view, std::string_view>, 15> azureLocales { {
    { "zh", "zh-CN" },
    { "yue", "zh-HK" },
    { "en", "en-US" },
    { "ru", "ru-RU" },
    { "th", "th-TH" },
    { "ja", "ja-JP" },
    { "id", "id-ID" },
    { "vi", "vi-VN" },
    { "de", "de-DE" },
    { "ko", "ko-KR" },
    { "fr", "fr-FR" },
    { "ar", "ar-SA" },
    { "ms", "ms-MY" },
    { "my", "my-MM" },
    { "km", "km-KH" },
} };

} // namespace

std::string azureSpeechLocale(std::string_view language)
{
    const std::string key = translate::normalizedLangKey(language);
    for (const auto& [k, locale] : azureLocales)
        if (k == key)
            return std::string(locale);
    return {};
}

bool asrLanguageNeedsAzure(std::string_view language)
{
    const std::string key = translate::normalizedLangKey(language);
    // A key the other engines cover ends here, even when the table has a locale for it.
    if (key.empty() || asr::nonAzureASRLanguages.contains(key))
        return false;
    return !azureSpeechLocale(language).empty();
}

std::vector<std::string> azureRecognitionLanguages(std::string_view primary, std::span<const std::string> others)
{
    std::vector<std::string> taken;
    auto consider = [&taken](std::string_view name) {
        // The primary language is considered first, so it is not the one that drops out when the
        // four places are full.
        if (taken.size() >= 4)
            return;
        const std::string trimmed(core::trimSpace(name));
        if (trimmed.empty() || azureSpeechLocale(trimmed).empty())
            return;
        // Compared as languages and not as text, so two names of one language take a single place.
        for (const auto& t : taken)
            if (translate::sameLanguage(t, trimmed))
                return;
        taken.push_back(trimmed);
    };
    consider(primary);
    for (const auto& o : others)
        consider(o);
    return taken;
}

std::pair<std::string, std::vector<std::string>> azureSessionLanguages(std::span<const std::string> languages)
{
    std::string start;
    std::vector<std::string> locales;
    for (const auto& lang : languages) {
        std::string locale = azureSpeechLocale(lang);
        if (locale.empty())
            continue;
        // What is kept is the language as the caller wrote it, not its locale.
        if (start.empty() && asr::MapToAzureSpeechLanguage(lang) == locale)
            start = lang;
        locales.push_back(std::move(locale));
    }
    // An empty input also ends here, with no locales beside the default.
    if (start.empty())
        start = "英语";
    return { start, locales };
}

std::string azureOnlyLanguageNotice(std::string_view speaker, std::span<const std::string> scriptLanguages)
{
    if (asrLanguageNeedsAzure(speaker))
        return std::string(speaker) + "只有 Azure 语音能识别";
    for (const auto& lang : scriptLanguages)
        if (asrLanguageNeedsAzure(lang))
            return lang + "只有 Azure 语音能识别";
    return {};
}

} // namespace ui
