/*
 * Finds the user's desktop and documents folders by reading the shell-style assignments in
 * user-dirs.dirs. recordedUserDir picks out the line for one name, quotedValue undoes its quoting,
 * and a leading $HOME is replaced by what homeDir gives. Nothing is cached, so each call reads the
 * file again.
 */
#include "internal/core/UserDirs.h"

#include <string>

#include "internal/core/Files.h"
#include "internal/core/Strings.h"

namespace core {

namespace {

// The value of one `XDG_NAME_DIR="..."` line, unescaped; nullopt when the
// quotes are missing.
std::optional<std::string> quotedValue(std::string_view rest)
{
    rest = trimSpace(rest);
    if (rest.size() < 2 || rest.front() != '"')
        return std::nullopt;
    std::string out;
    for (std::size_t i = 1; i < rest.size(); ++i) {
        char c = rest[i];
        // A backslash takes the next character literally, so an escaped quote does not end the
        // value.
        if (c == '\\' && i + 1 < rest.size()) {
            out += rest[++i];
            continue;
        }
        if (c == '"')
            return out;
        out += c;
    }
    return std::nullopt;
}

} // namespace

std::optional<fs::path> recordedUserDir(const Environment& env, std::string_view name)
{
    auto config = userConfigDir(env);
    if (!config)
        return std::nullopt;
    auto text = readRegularFile(*config / "user-dirs.dirs", 64 * 1024);
    if (!text)
        return std::nullopt;
    const std::string key = "XDG_" + std::string(name) + "_DIR";
    std::optional<fs::path> found;
    for (std::string_view line : split(*text, "\n")) {
        line = trimSpace(line);
        // The equals sign must follow the key directly; a commented-out line fails already at its
        // first character.
        if (!line.starts_with(key) || line.substr(key.size()).find('=') != 0)
            continue;
        auto value = quotedValue(line.substr(key.size() + 1));
        if (!value)
            continue;
        std::string_view v = *value;
        if (v == "$HOME" || v.starts_with("$HOME/")) {
            auto home = homeDir(env);
            if (!home)
                continue;
            // Skips the five characters of $HOME. The slashes after it must go too, since joining
            // an absolute path would drop the home part: "$HOME/Desk" leaves "Desk".
            std::string_view rel = v.substr(5);
            while (rel.starts_with('/'))
                rel.remove_prefix(1);
            found = rel.empty() ? *home : *home / rel;
        } else if (v.starts_with('/')) {
            found = fs::path(v);
        }
        // A later line replaces an earlier one, as the shell would read them.
    }
    return found;
}

Result<fs::path> desktopDir(const Environment& env)
{
    if (auto dir = recordedUserDir(env, "DESKTOP"))
        return *dir;
    // Fails only when nothing is recorded and homeDir fails as well.
    return TRY(homeDir(env)) / "Desktop";
}

Result<fs::path> documentsDir(const Environment& env)
{
    if (auto dir = recordedUserDir(env, "DOCUMENTS"))
        return *dir;
    return TRY(homeDir(env)) / "Documents";
}

} // namespace core
