#include "internal/asr/ConfigFile.h"

#include <nlohmann/json.hpp>

#include "configs/Embedded.h"
#include "internal/core/Files.h"

namespace asr {

namespace {

bool equalFoldAscii(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z')
            x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z')
            y = static_cast<char>(y - 'A' + 'a');
        if (x != y)
            return false;
    }
    return true;
}

template<class Apply>
bool readField(const nlohmann::json& object, std::string_view name, Apply apply)
{
    if (!object.is_object())
        return true;
    for (auto it = object.begin(); it != object.end(); ++it) {
        if (!equalFoldAscii(it.key(), name) || it.value().is_null())
            continue;
        if (!apply(it.value()))
            return false;
    }
    return true;
}

} // namespace

std::optional<std::string> readConfigOrEmbedded(std::string_view path)
{
    if (auto text = core::readFile(std::string(path)))
        return std::move(*text);
    if (auto text = configs::ReadEmbedded(path))
        return std::move(*text);
    return std::nullopt;
}

bool readBoolField(const nlohmann::json& object, std::string_view name, bool& value)
{
    return readField(object, name, [&](const nlohmann::json& v) {
        if (!v.is_boolean())
            return false;
        value = v.get<bool>();
        return true;
    });
}

bool readIntField(const nlohmann::json& object, std::string_view name, std::int64_t& value)
{
    return readField(object, name, [&](const nlohmann::json& v) {
        if (v.is_number_integer() && !(v.is_number_unsigned() && v.get<std::uint64_t>() > INT64_MAX)) {
            value = v.get<std::int64_t>();
            return true;
        }
        return false;
    });
}

} // namespace asr
