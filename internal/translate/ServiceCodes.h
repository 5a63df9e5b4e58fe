#pragma once

#include <string>
#include <string_view>

// Each machine-translation service's own language codes, from the short code
// NormalizeLanguage gives. An empty result means the service does not offer
// the language.
namespace translate {

// Baidu: the table's codes; any other non-empty code is sent unchanged.
std::string baiduLanguageCode(std::string_view code);
std::string deepLSourceCode(std::string_view code);
std::string deepLTargetCode(std::string_view code);
std::string youdaoLanguageCode(std::string_view code);

} // namespace translate
