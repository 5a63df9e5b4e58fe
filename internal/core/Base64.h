#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "internal/core/Result.h"

namespace core {

// Standard Base64 with padding (RFC 4648, section 4).
std::string base64Encode(std::string_view bytes);
// Appends the encoding to `out`.
void base64Append(std::string& out, std::span<const std::uint8_t> bytes);

// Decodes padded standard Base64; anything else (another alphabet, missing or
// misplaced padding, white space, a length not a multiple of 4) is an error.
Result<std::string> base64Decode(std::string_view text);

} // namespace core
