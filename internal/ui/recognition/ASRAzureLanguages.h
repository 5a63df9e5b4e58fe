#pragma once

#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// Which languages only Azure Speech recognises, and which languages an Azure
// session listens for. Pure; any thread.
namespace ui {

// The Azure speech locale of a language name or code by its language key
// (zh-CN, zh-HK, en-US, ...); "" for a language outside the table.
std::string azureSpeechLocale(std::string_view language);

// True when the language has a key outside the ones the other engines
// recognise and Azure has a locale for it (缅甸语, 柬埔寨语).
bool asrLanguageNeedsAzure(std::string_view language);

// The primary language and then the others, trimmed, each with an Azure
// locale and no two of one language, at most four.
std::vector<std::string> azureRecognitionLanguages(std::string_view primary, std::span<const std::string> others);

// The locales of the languages that have one, in order, and the language the
// session starts with: the first whose locale the engine's own mapping gives
// back unchanged, else "英语".
std::pair<std::string, std::vector<std::string>> azureSessionLanguages(std::span<const std::string> languages);

// "<language>只有 Azure 语音能识别" for the first of the speaker language and
// the script's recognition languages that needs Azure; "" when none does.
std::string azureOnlyLanguageNotice(std::string_view speaker, std::span<const std::string> scriptLanguages);

} // namespace ui
