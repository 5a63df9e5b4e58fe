#include "internal/asr/ConfigFile.h"

#include "configs/Embedded.h"
#include "internal/asr/JsonFields.h"
#include "internal/core/Files.h"
#include "internal/core/Format.h"
#include "internal/core/Strings.h"

namespace asr {

namespace fs = std::filesystem;

fs::path localConfigPath(const core::Environment& env, std::string_view name)
{
    std::string n(core::trimSpace(name));
    auto home = core::homeDir(env);
    if (!home || core::trimSpace(home->string()).empty())
        return fs::path(".simulTalk") / n;
    return *home / ".simulTalk" / n;
}

fs::path configPathOr(const core::Environment& env, std::string_view path, std::string_view defaultName)
{
    if (core::trimSpace(path).empty())
        return localConfigPath(env, defaultName).lexically_normal();
    return fs::path(path).lexically_normal();
}

core::UserFileSpec settingsFileSpec(const fs::path& path)
{
    return { .path = path, .maxBytes = core::MaxSettingsFileBytes };
}

core::Result<std::string> readConfigText(const fs::path& path, const core::UserFile::Decode& check,
    std::optional<core::UnreadFile>* unread)
{
    core::UserFile f(settingsFileSpec(path));
    std::string text;
    if (f.read([&](std::string t) -> core::Result<> {
            TRY(check(t));
            text = std::move(t);
            return {};
        })
        == core::UserFile::Found::Read)
        return text;
    if (unread)
        *unread = f.unread();
    return configs::ReadEmbedded(path.filename().string());
}

namespace {

FileServiceFields serviceFieldsOf(std::string_view text)
{
    FileServiceFields f;
    auto j = nlohmann::json::parse(text, nullptr, false);
    if (!j.is_object())
        return f;
    auto take = [&](const char* key, std::string& out) {
        if (auto it = j.find(key); it != j.end() && it->is_string())
            out = it->get<std::string>();
    };
    take("region", f.region);
    take("workspace_id", f.workspaceID);
    take("api_key", f.apiKey);
    take("model", f.model);
    take("base_url", f.baseURL);
    return f;
}

} // namespace

core::Result<> saveConfigJSON(const fs::path& path, const core::UserFile::Decode& check,
    const std::function<nlohmann::ordered_json(const FileServiceFields& onDisk)>& record)
{
    core::UserFile f(settingsFileSpec(path));
    FileServiceFields onDisk;
    auto take = [&](std::string t) -> core::Result<> {
        TRY(check(t));
        onDisk = serviceFieldsOf(t);
        return {};
    };
    (void)f.read(take);
    return f.write(
        [&]() -> core::Result<std::string> {
            try {
                return record(onDisk).dump(2);
            } catch (const nlohmann::ordered_json::exception& e) {
                return core::fail(core::sprintf("json: %s", e.what()));
            }
        },
        take);
}

std::optional<std::string> readConfigOrEmbedded(std::string_view path)
{
    if (auto text = core::readRegularFile(std::string(path), core::MaxSettingsFileBytes))
        return std::move(*text);
    if (auto text = configs::ReadEmbedded(path))
        return std::move(*text);
    return std::nullopt;
}

bool readBoolField(const nlohmann::json& object, std::string_view name, bool& value)
{
    return json_fields::read(object, name, value).has_value();
}

bool readIntField(const nlohmann::json& object, std::string_view name, std::int64_t& value)
{
    return json_fields::read(object, name, value).has_value();
}

} // namespace asr
