/*
 * Remembers the text translations of one translator under a key built from both language codes and
 * the trimmed text, with a mutex around the map so that threads can share it.
 */
#include "internal/translate/TranslatorCache.h"

#include "internal/core/Strings.h"

namespace translate {

std::string TranslatorCache::key(std::string_view sourceCode, std::string_view targetCode, std::string_view text)
{
    std::string k;
    // An upper bound, as trimming only shortens the text; the 2 is for the separators.
    k.reserve(sourceCode.size() + targetCode.size() + text.size() + 2);
    k.append(sourceCode);
    // Without the NULs, codes "a" + "bc" and "ab" + "c" would give the same key.
    k.push_back('\0');
    k.append(targetCode);
    k.push_back('\0');
    k.append(core::trimSpace(text));
    return k;
}

std::optional<std::string> TranslatorCache::lookup(const std::string& key) const
{
    std::lock_guard lock(m_mu);
    auto it = m_entries.find(key);
    if (it == m_entries.end() || core::trimSpace(it->second).empty())
        return std::nullopt;
    // Returned as a copy, since another thread may clear the map once the lock is gone.
    return it->second;
}

void TranslatorCache::store(const std::string& key, std::string translation)
{
    std::lock_guard lock(m_mu);
    // The check comes before the insert, so the map can hold 512 entries; the store after that
    // starts from an empty map.
    if (m_entries.size() > Limit)
        m_entries.clear();
    // An existing key keeps its first translation; a later store does not replace it.
    m_entries.try_emplace(key, std::move(translation));
}

std::size_t TranslatorCache::size() const
{
    std::lock_guard lock(m_mu);
    return m_entries.size();
}

} // namespace translate
