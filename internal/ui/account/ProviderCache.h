#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/billing/Records.h"
#include "internal/dashscope/Region.h"

// The provider rows the web service handed the logged-in account, and the
// small readers of their region and extra fields.
namespace ui {

// "beijing" or "singapore" (trimmed, any case); none for anything else.
std::optional<dashscope::Region> canonicalProviderRegion(std::string_view region);

// The row's extra text as a map of trimmed strings; none when it is blank or
// not a JSON object (the latter logged). Non-string members keep their JSON
// text without surrounding quotes; null members are left out.
std::optional<std::map<std::string, std::string>> parseProviderExtra(std::string_view extra);
// The value of `key`, or "" when the map or the key is missing.
std::string extraValue(const std::optional<std::map<std::string, std::string>>& extra, const std::string& key);

// "（无）", or the regions' labels joined with "、".
std::string regionLabelList(const std::vector<dashscope::Region>& regions);

// The rows of the last successful fetch. Any thread; the lock is never held
// beyond one call.
class RemoteProviderCache {
public:
    void replace(std::vector<billing::APIProviderConfig> rows);
    // The row of `provider` for `region`: one whose recognised region equals
    // it, else the first with a blank region.
    std::optional<billing::APIProviderConfig> find(std::string_view provider, std::string_view region) const;
    // The distinct recognised regions of the provider's rows, in order.
    std::vector<dashscope::Region> enabledRegions(std::string_view provider) const;
    bool empty() const;

private:
    mutable std::mutex m_mu;
    std::vector<billing::APIProviderConfig> m_rows;
};

} // namespace ui
