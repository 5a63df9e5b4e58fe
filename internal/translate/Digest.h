#pragma once

#include <string>
#include <string_view>

namespace translate {

// Lower-case hexadecimal digests of a text's bytes (request signatures).
std::string md5Hex(std::string_view data);
std::string sha256Hex(std::string_view data);

} // namespace translate
