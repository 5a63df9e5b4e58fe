#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "internal/core/Environment.h"
#include "internal/core/Result.h"
#include "internal/core/Strings.h"
#include "internal/core/UserFile.h"

// Where the recognition settings files live and how they are read and
// written. Every load and save takes a path; a blank path means the file of
// that name in the per-user folder. Also the small tuning files under
// configs/ that recognition loads at session start.
namespace asr {

// ~/.simulTalk/<name> of `env`'s home; .simulTalk/<name> under the working
// folder when the home folder is unknown.
std::filesystem::path localConfigPath(const core::Environment& env, std::string_view name);

// The path a load or save uses: the given one, cleaned, or the default one.
std::filesystem::path configPathOr(const core::Environment& env, std::string_view path, std::string_view defaultName);

// A settings file as the program keeps it: a core::UserFile of at most
// core::MaxSettingsFileBytes (0700 folder, 0600 file), set aside as
// "<name>.bad" (".bad.2", ...) when it cannot be read.
core::UserFileSpec settingsFileSpec(const std::filesystem::path& path);

// The text the settings come from: the file's, when `check` (the settings'
// own decoder) takes it; else the embedded default named like the path's
// last element, for no file as for one that cannot be read or decoded,
// which is set aside (or kept, where it cannot be moved) and named in
// `unread` when given.
core::Result<std::string> readConfigText(const std::filesystem::path& path, const core::UserFile::Decode& check,
    std::optional<core::UnreadFile>* unread = nullptr);

// Where the service is and how to sign in, as a settings file holds them
// now: each member the file's text for its key (empty when the key is absent
// or not text, and for no file).
struct FileServiceFields {
    std::string region, workspaceID, apiKey, model, baseURL;
};
FileServiceFields fileServiceFields(const std::optional<std::string>& fileText);
// Writes the record `record` makes of the file's text as it is now (none:
// no file, or one set aside) as JSON with two-space indentation, whole or
// not at all. The file is read first with `check`: one that does not read is
// set aside first (a save never destroys what it holds; named in
// `setAside`); one that cannot be moved fails the save. One that changed
// by the time it is written is read again and the record made anew of it.
core::Result<> saveConfigJSON(const std::filesystem::path& path, const core::UserFile::Decode& check,
    const std::function<core::Result<nlohmann::ordered_json>(const std::optional<std::string>& fileText)>& record,
    std::optional<core::UnreadFile>* setAside = nullptr);
// The file's text, else the embedded default named like the path's last
// element, else "{}": what a save makes its change on.
std::string textOrEmbedded(const std::filesystem::path& path, const std::optional<std::string>& fileText);

// The text of `path` (relative to the working folder) when `check` takes
// it, else the embedded default of the same base name; nullopt when both
// fail. The file is only read: one that is there and does not read stays as
// it is and is named (by its full path) in `unread`.
std::optional<std::string> readConfigOrEmbedded(std::string_view path, const core::UserFile::Decode& check = {},
    std::optional<core::UnreadFile>* unread = nullptr);

// Field access with the rules the settings files have always been read by
// (see JsonFields.h): false when the value has the wrong type, which makes
// the whole file count as unreadable.
bool readBoolField(const nlohmann::json& object, std::string_view name, bool& value);
bool readIntField(const nlohmann::json& object, std::string_view name, std::int64_t& value);

} // namespace asr
