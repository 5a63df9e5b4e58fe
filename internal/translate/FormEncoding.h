#pragma once

#include <string>
#include <utility>
#include <vector>

namespace translate {

// application/x-www-form-urlencoded with the keys in alphabetical order
// (the form the signing services expect): unreserved bytes stay, a space
// becomes '+', everything else %XX.
std::string encodeForm(std::vector<std::pair<std::string, std::string>> fields);
std::string formEscape(std::string_view s);

} // namespace translate
