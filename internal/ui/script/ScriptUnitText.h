#pragma once

#include <string>

#include "internal/speechscript/Script.h"

namespace ui {

// The unit's text in `lang`; an empty text when it has none in that language.
inline const std::string& scriptUnitText(const speechscript::Unit& u, const std::string& lang)
{
    static const std::string none;
    auto it = u.Text.find(lang);
    return it == u.Text.end() ? none : it->second;
}

} // namespace ui
