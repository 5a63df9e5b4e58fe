/*
 * Writes a desktop entry for the installed program, and copies its icon into the user's icon theme
 * or takes it out again. CreateShortcut builds the whole text in memory, escaping the values that
 * vary, and only then writes the file. Both theme functions find the theme through userIconTheme,
 * and installThemeIcon reports in `made` the folders that were missing before it wrote.
 */
#include "internal/installation/Links.h"

#include <algorithm>
#include <system_error>

#include "internal/core/Files.h"
#include "internal/core/Format.h"
#include "internal/core/Strings.h"
#include "internal/installation/Package.h"
#include "internal/installation/ProgramNames.h"

namespace installation {

namespace {

// A string value of the file: '\' is the escape character.
std::string escapeValue(std::string_view s)
{
    std::string out;
    for (char c : s) {
        if (c == '\\')
            out += '\\';
        out += c;
    }
    return out;
}

} // namespace

std::string desktopExecArgument(std::string_view path)
{
    // For a$b% the quoting gives "a\$b%", the value escape turns that into "a\\$b%", and the last
    // loop doubles the percent sign: "a\\$b%%". A backslash in the path ends up as four.
    std::string quoted = "\"";
    for (char c : path) {
        if (c == '"' || c == '`' || c == '$' || c == '\\')
            quoted += '\\';
        quoted += c;
    }
    quoted += '"';
    std::string out;
    for (char c : escapeValue(quoted)) {
        if (c == '%')
            out += '%';
        out += c;
    }
    return out;
}

fs::path installedIcon(const fs::path& target)
{
    const fs::path folder = target.parent_path() / "assets" / "app_icon";
    // The first that exists wins, so a PNG is preferred to the others.
    for (const char* name : { "translation.png", "translation.svg", "translation.ico" }) {
        std::error_code ec;
        if (fs::is_regular_file(folder / name, ec))
            return folder / name;
    }
    return {};
}

core::Result<fs::path> userIconTheme(const core::Environment& env)
{
    return TRY(core::userDataDir(env)) / "icons" / "hicolor";
}

core::Result<bool> installThemeIcon(const fs::path& folder, const core::Environment& env,
    std::vector<fs::path>& made)
{
    const fs::path from = folder / "assets" / "app_icon" / "hicolor";
    std::error_code ec;
    if (!fs::is_directory(from, ec))
        return false;
    const fs::path theme = TRY(userIconTheme(env));
    bool copied = false;
    for (auto it = fs::recursive_directory_iterator(from, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        // The stem drops only the last extension, so com.simultalk.png matches while files of
        // other names are skipped.
        if (!it->is_regular_file(ec) || it->path().stem() != themeIconName)
            continue;
        const std::string bytes = TRY(core::readFile(it->path()));
        const fs::path to = theme / it->path().lexically_relative(from);
        // This has to come before the write, which makes the folders: afterwards none would be
        // missing. The search keeps a folder already in `made` from being listed twice.
        for (auto& f : missingFolders(to.parent_path()))
            if (std::ranges::find(made, f) == made.end())
                made.push_back(std::move(f));
        TRY(core::writeFileAtomic(to, bytes, fs::perms(0644), fs::perms(0755)));
        copied = true;
    }
    // A failed walk ends the loop early; icons copied before that stay.
    if (ec)
        return core::fail(core::sprintf("%s: %s", from.string(), ec.message()));
    return copied;
}

std::vector<fs::path> removeThemeIcon(const core::Environment& env)
{
    std::vector<fs::path> removed;
    auto theme = userIconTheme(env);
    if (!theme)
        return removed;
    std::error_code ec;
    for (const auto& size : fs::directory_iterator(*theme, ec)) {
        for (const char* extension : { ".png", ".svg" }) {
            const fs::path icon = size.path() / "apps" / (std::string(themeIconName) + extension);
            // remove gives false for a file that was not there, so only icons really deleted are
            // listed.
            if (fs::remove(icon, ec))
                removed.push_back(icon);
        }
    }
    return removed;
}

core::Result<> CreateShortcut(const fs::path& link, const fs::path& target, const fs::path& workingDir,
    std::string_view description, std::string_view icon)
{
    const std::string name = link.stem().string();
    // A line break in a value would start a new line of the entry, so these are refused before any
    // folder is made.
    if (core::hasControlCharacter(target.string()) || core::hasControlCharacter(workingDir.string())
        || core::hasControlCharacter(name) || core::hasControlCharacter(description)
        || core::hasControlCharacter(icon))
        return core::fail("设置快捷方式目标失败 路径里有控制字符");
    TRY(core::makeDirs(link.parent_path().empty() ? fs::path(".") : link.parent_path(), fs::perms(0755)));

    std::string text = "[Desktop Entry]\n"
                       "Type=Application\n";
    text += "Name=" + escapeValue(name) + "\n";
    // A comment that repeats the name only makes the menu say it twice.
    if (!description.empty() && description != name)
        text += "Comment=" + escapeValue(description) + "\n";
    // The argument comes with its backslashes already doubled, so it must not go through
    // escapeValue again.
    text += "Exec=" + desktopExecArgument(target.string()) + "\n";
    text += "Path=" + escapeValue(workingDir.string()) + "\n";
    if (!icon.empty())
        text += "Icon=" + escapeValue(icon) + "\n";
    else if (auto file = installedIcon(target); !file.empty())
        text += "Icon=" + escapeValue(file.string()) + "\n";
    text += "Terminal=false\n";
    if (auto r = core::writeFileAtomic(link, text, fs::perms(0755), fs::perms(0755)); !r)
        return core::fail(core::Error("保存快捷方式失败 " + r.error().message(), r.error()));
    return {};
}

} // namespace installation
