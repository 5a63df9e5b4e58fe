/*
 * Holds the account's provider rows behind one mutex and turns their free-text region and extra
 * fields into values callers can compare. replace swaps the whole list, while find and
 * enabledRegions scan it under the lock and hand back copies. Both pass a row's region through
 * canonicalProviderRegion, so a region text it does not recognise never counts as a match.
 */
#include "internal/ui/account/ProviderCache.h"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "internal/core/Log.h"
#include "internal/core/Strings.h"

namespace ui {

std::optional<dashscope::Region> canonicalProviderRegion(std::string_view region)
{
    const auto r = core::toLowerAscii(core::trimSpace(region));
    if (r == dashscope::Beijing || r == dashscope::Singapore)
        return r;
    return std::nullopt;
}

std::optional<std::map<std::string, std::string>> parseProviderExtra(std::string_view extra)
{
    const auto text = core::trimSpace(extra);
    if (text.empty())
        return std::nullopt;
    // With exceptions switched off, malformed text gives a discarded value instead of throwing,
    // and the next check catches it.
    auto j = nlohmann::json::parse(text, nullptr, false);
    if (j.is_discarded() || !(j.is_object() || j.is_null())) {
        core::logf("[api-config] extra 字段不是合法 JSON，已忽略其中的附加参数: %v",
            std::string(j.is_discarded() ? "invalid JSON" : "not a JSON object"));
        return std::nullopt;
    }
    std::map<std::string, std::string> out;
    // A JSON null counts as valid and gives an empty map, without a log line; extraValue answers
    // "" for it just as for no map.
    if (j.is_null())
        return out;
    for (auto& [k, v] : j.items()) {
        if (v.is_null())
            continue;
        if (v.is_string()) {
            out[k] = std::string(core::trimSpace(v.get<std::string>()));
            continue;
        }
        // Numbers, booleans and nested values become compact JSON text: 30 gives "30" and true
        // gives "true".
        auto s = v.dump();
        while (!s.empty() && s.front() == '"')
            s.erase(s.begin());
        while (!s.empty() && s.back() == '"')
            s.pop_back();
        out[k] = s;
    }
    return out;
}

std::string extraValue(const std::optional<std::map<std::string, std::string>>& extra, const std::string& key)
{
    if (!extra)
        return {};
    auto it = extra->find(key);
    return it == extra->end() ? std::string() : it->second;
}

std::string regionLabelList(const std::vector<dashscope::Region>& regions)
{
    if (regions.empty())
        return "（无）";
    std::string out;
    for (const auto& r : regions) {
        if (!out.empty())
            out += "、";
        out += dashscope::Label(r);
    }
    return out;
}

void RemoteProviderCache::replace(std::vector<billing::APIProviderConfig> rows)
{
    std::lock_guard lk(m_mu);
    m_rows = std::move(rows);
}

// The scan does not stop at a blank region: with a blank row first and a singapore row second, a
// request for singapore returns the second. The pointer to the blank row is only good under the
// lock, so the row is copied out before the lock is released.
std::optional<billing::APIProviderConfig> RemoteProviderCache::find(std::string_view provider, std::string_view region) const
{
    const auto wanted = dashscope::NormalizeRegion(region);
    std::lock_guard lk(m_mu);
    const billing::APIProviderConfig* blank = nullptr;
    for (const auto& row : m_rows) {
        if (row.Provider != provider)
            continue;
        if (core::trimSpace(row.Region).empty()) {
            if (!blank)
                blank = &row;
            continue;
        }
        auto r = canonicalProviderRegion(row.Region);
        if (r && dashscope::NormalizeRegion(*r) == wanted)
            return row;
    }
    if (blank)
        return *blank;
    return std::nullopt;
}

std::vector<dashscope::Region> RemoteProviderCache::enabledRegions(std::string_view provider) const
{
    std::lock_guard lk(m_mu);
    std::vector<dashscope::Region> out;
    for (const auto& row : m_rows) {
        if (row.Provider != provider)
            continue;
        // A row with a blank region adds nothing here although find may return it, so this list
        // can be empty while find succeeds.
        auto r = canonicalProviderRegion(row.Region);
        if (r && std::find(out.begin(), out.end(), *r) == out.end())
            out.push_back(*r);
    }
    return out;
}

bool RemoteProviderCache::empty() const
{
    std::lock_guard lk(m_mu);
    return m_rows.empty();
}

} // namespace ui
