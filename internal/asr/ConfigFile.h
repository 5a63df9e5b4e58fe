#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "internal/core/Environment.h"
#include "internal/core/Result.h"
#include "internal/core/Strings.h"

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

// The file's text; when there is no file, the embedded default named like
// the path's last element. A file that is there but cannot be read (no
// permission; not a regular file or a link to one; more than
// core::MaxSettingsFileBytes) is an error: the operator's file, reported.
core::Result<std::string> readConfigText(const std::filesystem::path& path);

// Writes the record as JSON with two-space indentation through a temporary
// file in the same folder (0700 folder, 0600 file). A file that is there but
// is not valid JSON is kept beside it as "<name>.bad" (".bad.2", ... beside
// earlier copies) first, so a save never destroys what a damaged file still
// holds; one that cannot be read is left as it is and the save fails.
core::Result<> writeConfigJSON(const std::filesystem::path& path, const nlohmann::ordered_json& record);

// Where the service is and how to sign in, as a settings file holds them
// now: each member the file's text for its key (empty when the key is absent
// or not text, and for a missing file or one that is not JSON). A file that
// is there but cannot be read is an error: a save must not replace what it
// could not see.
struct FileServiceFields {
    std::string region, workspaceID, apiKey, model, baseURL;
};
core::Result<FileServiceFields> readFileServiceFields(const std::filesystem::path& path);

// The text of `path` (relative to the working folder), else the embedded
// default of the same base name; nullopt when both fail.
std::optional<std::string> readConfigOrEmbedded(std::string_view path);

// Field access with the rules the settings files have always been read by
// (see JsonFields.h): false when the value has the wrong type, which makes
// the whole file count as unreadable.
bool readBoolField(const nlohmann::json& object, std::string_view name, bool& value);
bool readIntField(const nlohmann::json& object, std::string_view name, std::int64_t& value);

} // namespace asr
