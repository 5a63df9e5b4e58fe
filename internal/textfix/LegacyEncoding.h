#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace textfix {

enum class CodePage {
    Windows1252,
    GB18030,
};

// The UTF-8 `text` encoded in `codePage`, or nothing when the text is not
// valid UTF-8 or holds a character the code page cannot represent (never a
// silent substitute byte).
std::optional<std::string> encodeLegacy(std::string_view text, CodePage codePage);

} // namespace textfix
