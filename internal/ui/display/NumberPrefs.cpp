/*
 * Stores numbers as text and reads them back strictly: the whole trimmed text must be one finite
 * number, or the caller's fallback is returned.
 */
#include "internal/ui/display/NumberPrefs.h"

#include <charconv>
#include <cmath>
#include <string>

#include "internal/core/Strings.h"

namespace ui {

double prefDouble(const StringPreferenceStore& prefs, std::string_view key, double fallback)
{
    std::string text = prefs.StringWithFallback(key, "");
    std::string_view t = core::trimSpace(text);
    if (t.empty())
        return fallback;
    double v = 0;
    auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
    // Rejects trailing characters ("12px"), values out of range for a double, and "inf" or "nan",
    // which from_chars accepts.
    if (ec != std::errc() || end != t.data() + t.size() || !std::isfinite(v))
        return fallback;
    return v;
}

float prefFloat(const StringPreferenceStore& prefs, std::string_view key, float fallback)
{
    return static_cast<float>(prefDouble(prefs, key, fallback));
}

int prefInt(const StringPreferenceStore& prefs, std::string_view key, int fallback)
{
    double v = prefDouble(prefs, key, fallback);
    // Checked before the cast, because converting an out-of-range double to int is undefined.
    // Fractions are cut toward zero: "3.9" reads as 3.
    if (v < -2147483648.0 || v > 2147483647.0)
        return fallback;
    return static_cast<int>(std::trunc(v));
}

void setPrefFloat(StringPreferenceStore& prefs, std::string_view key, double value)
{
    char buf[64];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
    prefs.SetString(key, ec == std::errc() ? std::string_view(buf, end - buf) : std::string_view("0"));
}

void setPrefInt(StringPreferenceStore& prefs, std::string_view key, int value)
{
    prefs.SetString(key, std::to_string(value));
}

} // namespace ui
