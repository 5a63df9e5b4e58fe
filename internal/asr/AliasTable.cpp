/*
 * Builds a map from spelling to value and looks up cleaned text in it.
 */
#include "internal/asr/AliasTable.h"

#include "internal/core/Strings.h"
#include "internal/textfix/Mojibake.h"

namespace asr {

AliasTable aliasTable(std::initializer_list<std::pair<const char*, std::initializer_list<const char*>>> rows)
{
    AliasTable t;
    for (const auto& [value, spellings] : rows)
        for (auto s : spellings)
            t[s] = value;
    return t;
}

std::string lookupLanguageAlias(const AliasTable& table, std::string_view text, std::string_view fallback)
{
    auto key = core::toLower(core::trimSpace(textfix::FixMojibake(text)));
    auto it = table.find(key);
    return it == table.end() ? std::string(fallback) : it->second;
}

} // namespace asr
