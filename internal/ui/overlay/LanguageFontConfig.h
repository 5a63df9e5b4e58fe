#pragma once

#include <map>
#include <string>
#include <string_view>

#include "internal/core/Environment.h"
#include "internal/core/Result.h"
#include "internal/ui/runtime/StringPrefs.h"

namespace ui {

// configs/language_fonts.json: the display font file of each subtitle
// language, keyed by normalised language key ("en", "yue", "th").
struct LanguageFontConfig {
    int Version = 1;
    std::map<std::string, std::string> Languages;

    void normalize();
    // The trimmed file name for a language (any spelling), or "".
    std::string get(std::string_view language) const;
    // Stores the trimmed file name; a blank name removes the entry.
    void set(std::string_view language, std::string_view fileName);

    friend bool operator==(const LanguageFontConfig&, const LanguageFontConfig&) = default;
};

// The file read: the trimmed path or "configs/language_fonts.json";
// absolute paths are only cleaned; relative ones go under `env`'s
// $SIMUL_TALK_CONFIG_DIR when set, else under the user's own folder when the
// user's copy exists there, else the working folder when the file exists
// there, else the program's folder (the shipped defaults).
std::string resolveLanguageFontConfigPath(const core::Environment& env, std::string_view path);
// The file written: as above, but a relative path without
// $SIMUL_TALK_CONFIG_DIR always goes under the user's own folder
// ($XDG_CONFIG_HOME/com.simultalk, ~/.config/com.simultalk): the program's
// folder may be read-only and is never written. Empty when the user has no
// configuration folder.
std::string userLanguageFontConfigPath(const core::Environment& env, std::string_view path);

// A missing file is an empty configuration without error; any other read or
// parse failure is an empty configuration with the error.
struct LoadedLanguageFontConfig {
    LanguageFontConfig config;
    core::Error error; // ok() when there was none
};
LoadedLanguageFontConfig loadLanguageFontConfig(const core::Environment& env, std::string_view path);
// Writes the normalised configuration to the user's copy
// (userLanguageFontConfigPath) with two-space indentation, whole or not at
// all (temporary file, then rename). A copy that is there and that
// loadLanguageFontConfig refuses (damaged, unreadable, not a regular file)
// is never written over: the save fails with that reader's message, as an
// error that is ErrLanguageFontFileKept.
inline const core::Error ErrLanguageFontFileKept { "the language fonts file cannot be used and is left as it is" };
core::Result<> saveLanguageFontConfig(const core::Environment& env, std::string_view path,
    const LanguageFontConfig& config);

// The start-up steps: load (a failure is logged and leaves an empty
// configuration), write the user's copy when no file exists to read, and
// once per installation drop a 中文 entry naming "NotoSansSC-Bold.ttf".
LanguageFontConfig initLanguageFontConfig(const core::Environment& env, StringPreferenceStore* prefs,
    std::string_view path = {});

} // namespace ui
