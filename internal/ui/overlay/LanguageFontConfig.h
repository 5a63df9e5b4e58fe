#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "internal/core/Environment.h"
#include "internal/core/Result.h"
#include "internal/core/UserFile.h"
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

// The configuration the subtitles use: the operator's copy, else the
// shipped defaults; empty when neither reads. The operator's copy that does
// not read is set aside (the defaults then serve), a defaults file that does
// not read is left where it is, and `unread`, when given, names the first
// of them.
LanguageFontConfig loadLanguageFontConfig(const core::Environment& env, std::string_view path,
    std::optional<core::UnreadFile>* unread = nullptr);
// Applies `change` to what the operator's copy (userLanguageFontConfigPath)
// holds now, or to `held` (what the caller uses) where there is no copy or
// it was set aside, and writes the
// normalised result there with two-space indentation, whole or not at all:
// a hand edit made while the program runs, or a copy mended after it was
// set aside, is kept under the change. A copy that does not read is set
// aside first (named in `setAside`); one that cannot be moved fails the
// save. The configuration written.
core::Result<LanguageFontConfig> updateLanguageFontConfig(const core::Environment& env, std::string_view path,
    const LanguageFontConfig& held, const std::function<void(LanguageFontConfig&)>& change,
    std::optional<core::UnreadFile>* setAside = nullptr);

// The start-up steps: load (a failure is logged and leaves an empty
// configuration), write the user's copy when no file exists to read, and
// once per installation drop a 中文 entry naming "NotoSansSC-Bold.ttf".
LanguageFontConfig initLanguageFontConfig(const core::Environment& env, StringPreferenceStore* prefs,
    std::string_view path = {});

} // namespace ui
