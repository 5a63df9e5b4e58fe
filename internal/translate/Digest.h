#pragma once

#include <string>
#include <string_view>

namespace translate {

// The lower-case hexadecimal MD5 of a text's bytes (request signatures; the
// SHA-256 form is core::sha256Hex).
std::string md5Hex(std::string_view data);

} // namespace translate
