#pragma once

#include "toolkit/Resource.h"
#include "toolkit/text/TextStyle.h"

namespace toolkit {

// The toolkit's own fonts, found under assets/fonts beside the program or in
// the working folder, else in the system's font folders. Null when absent.
ResourcePtr builtinFont(const TextStyle& style);
ResourcePtr builtinEmojiFont();
// The Material Design icon font the theme's icons come from.
ResourcePtr iconFont();
// Loads a font file by name from the same folders (once per name in the
// calling thread's UiContext).
ResourcePtr findFontFile(std::string_view fileName);

class FontFiles;

namespace detail {
// Looks the file up in those folders every time; the bytes come from `files`.
ResourcePtr searchFontFile(FontFiles& files, std::string_view fileName);
}

} // namespace toolkit
