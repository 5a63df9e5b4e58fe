/*
 * Finds, reads and saves the JSON settings files and falls back to the defaults built into the
 * program. Reading for use goes through fileOrEmbedded, which takes a file's text only after the
 * caller's check has accepted it; readConfigText and readConfigOrEmbedded differ in the file spec
 * they pass to it. saveConfigJSON also reads first, so that the new record is made from what the
 * file holds at that moment.
 */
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
    // A home folder with a blank name counts as unknown.
    if (!home || core::trimSpace(home->string()).empty())
        return fs::path(".simulTalk") / n;
    return *home / ".simulTalk" / n;
}

fs::path configPathOr(const core::Environment& env, std::string_view path, std::string_view defaultName)
{
    // Trimming serves the test alone: a path that is not blank keeps its spaces, and "a/../b.json"
    // becomes "b.json".
    if (core::trimSpace(path).empty())
        return localConfigPath(env, defaultName).lexically_normal();
    return fs::path(path).lexically_normal();
}

core::UserFileSpec settingsFileSpec(const fs::path& path)
{
    return { .path = path, .maxBytes = core::MaxSettingsFileBytes };
}

namespace {

// The file's text when `check` takes it, else the embedded default named
// `embedded`; a file that is there and does not read is named in `unread`.
core::Result<std::string> fileOrEmbedded(const core::UserFileSpec& spec, std::string_view embedded,
    const core::UserFile::Decode& check, std::optional<core::UnreadFile>* unread)
{
    core::UserFile f(spec);
    std::string text;
    // The text is kept only after the check, so a refused file leaves nothing behind; with an
    // empty check, whatever was read is taken.
    if (f.read([&](std::string t) -> core::Result<> {
            if (check)
                TRY(check(t));
            text = std::move(t);
            return {};
        })
        == core::UserFile::Found::Read)
        return text;
    // Replaces what the caller had there, but is not reached when the file was read.
    if (unread)
        *unread = f.unread();
    return configs::ReadEmbedded(embedded);
}

} // namespace

core::Result<std::string> readConfigText(const fs::path& path, const core::UserFile::Decode& check,
    std::optional<core::UnreadFile>* unread)
{
    return fileOrEmbedded(settingsFileSpec(path), path.filename().string(), check, unread);
}

FileServiceFields fileServiceFields(const std::optional<std::string>& fileText)
{
    FileServiceFields f;
    if (!fileText)
        return f;
    // With exceptions turned off, text that does not parse gives a discarded value. That is not an
    // object, so the fields stay empty as they do for no file.
    auto j = nlohmann::json::parse(*fileText, nullptr, false);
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

std::string textOrEmbedded(const fs::path& path, const std::optional<std::string>& fileText)
{
    if (fileText)
        return *fileText;
    return configs::ReadEmbedded(path.filename().string()).value_or("{}");
}

core::Result<> saveConfigJSON(const fs::path& path, const core::UserFile::Decode& check,
    const std::function<core::Result<nlohmann::ordered_json>(const std::optional<std::string>& fileText)>& record,
    std::optional<core::UnreadFile>* setAside)
{
    core::UserFile f(settingsFileSpec(path));
    std::optional<std::string> current;
    // Serves the first read and a later re-read, so current holds only text that passed the check.
    // The check is called without a test and must not be empty.
    auto take = [&](std::string t) -> core::Result<> {
        TRY(check(t));
        current = std::move(t);
        return {};
    };
    if (f.read(take) == core::UserFile::Found::Unread && setAside)
        *setAside = f.unread();
    // The record is made inside the callback so that it can be made again from newer text. The
    // last argument is null once setAside is filled, which keeps the name from the first read.
    return f.write(
        [&]() -> core::Result<std::string> {
            auto j = TRY(record(current));
            // dump throws on a string that is not valid UTF-8; here that becomes a failed save.
            try {
                return j.dump(2);
            } catch (const nlohmann::ordered_json::exception& e) {
                return core::fail(core::sprintf("json: %s", e.what()));
            }
        },
        [&](std::string t) -> core::Result<core::UserFile::Take> {
            TRY(take(std::move(t)));
            return core::UserFile::Take::Merged;
        },
        setAside && *setAside ? nullptr : setAside);
}

std::optional<std::string> readConfigOrEmbedded(std::string_view path, const core::UserFile::Decode& check,
    std::optional<core::UnreadFile>* unread)
{
    // The operator's tuning beside the program: only read, named by its full
    // path when it does not read.
    std::error_code ec;
    fs::path file = fs::absolute(fs::path(path), ec);
    if (ec)
        file = fs::path(path);
    auto text = fileOrEmbedded({ .path = file.lexically_normal(), .maxBytes = core::MaxSettingsFileBytes,
                                   .whenUnread = core::WhenUnread::KeepInPlace, .readOnly = true },
        path, check, unread);
    if (!text)
        return std::nullopt;
    return std::move(*text);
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
