#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace translate {

// The result cache of one machine translator: repeated sentences of a pair
// are answered without a request. Past 511 keys the next store empties it
// wholesale; failures are never stored.
class TranslatorCache {
public:
    static constexpr std::size_t Limit = 511;

    // source code, NUL, target code, NUL, trimmed text.
    static std::string key(std::string_view sourceCode, std::string_view targetCode, std::string_view text);

    // A hit only for a non-blank translation.
    std::optional<std::string> lookup(const std::string& key) const;
    void store(const std::string& key, std::string translation);
    std::size_t size() const;

private:
    mutable std::mutex m_mu;
    std::unordered_map<std::string, std::string> m_entries;
};

} // namespace translate
