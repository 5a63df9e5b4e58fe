#include "internal/asr/ConfigFile.h"

#include "configs/Embedded.h"
#include "internal/asr/JsonFields.h"
#include "internal/core/Files.h"
#include "internal/core/Format.h"
#include "internal/core/Log.h"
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

core::Result<std::string> readConfigText(const fs::path& path)
{
    auto text = core::readRegularFile(path, core::MaxSettingsFileBytes);
    if (text || !text.error().is(core::ErrNotExist))
        return text;
    return configs::ReadEmbedded(path.filename().string());
}

core::Result<> writeConfigJSON(const fs::path& path, const nlohmann::ordered_json& record)
{
    std::string text;
    try {
        text = record.dump(2);
    } catch (const nlohmann::ordered_json::exception& e) {
        return core::fail(core::sprintf("json: %s", e.what()));
    }
    // Never a file the next start would refuse.
    if (text.size() > core::MaxSettingsFileBytes)
        return core::fail(core::sprintf("%s would hold more than %d bytes; left unchanged", path.string(),
            core::MaxSettingsFileBytes));
    if (auto old = core::readRegularFile(path, core::MaxSettingsFileBytes)) {
        if (!nlohmann::json::accept(*old)) {
            auto kept = core::setAside(path);
            if (!kept)
                return core::fail(core::sprintf("keep damaged %s: %s", path.string(), kept.error().message()));
            core::logf("[asr-config] damaged settings file kept as %s", kept->string());
        }
    } else if (!old.error().is(core::ErrNotExist)) {
        // Unseen, so neither replaced nor judged damaged.
        return core::fail(core::Error(core::sprintf("%s cannot be read; left unchanged", path.string()), old.error()));
    }
    return core::writeFileAtomic(core::writeTarget(path), text, fs::perms(0600), fs::perms(0700));
}

core::Result<FileServiceFields> readFileServiceFields(const fs::path& path)
{
    FileServiceFields f;
    auto text = core::readRegularFile(path, core::MaxSettingsFileBytes);
    if (!text) {
        if (text.error().is(core::ErrNotExist))
            return f;
        return core::fail(core::Error(core::sprintf("%s cannot be read; left unchanged", path.string()), text.error()));
    }
    auto j = nlohmann::json::parse(*text, nullptr, false);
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
