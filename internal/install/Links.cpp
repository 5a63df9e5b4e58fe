/*
 * Writes a desktop entry as text, line by line, and saves it atomically. CreateShortcut first
 * refuses control characters, then makes the folder, then assembles the keys; each variable value
 * passes through escapeValue, and the Exec path through the stricter desktopExecArgument, which
 * calls escapeValue itself.
 */
#include "internal/install/Links.h"

#include <system_error>

#include "internal/core/Files.h"
#include "internal/core/Strings.h"
#include "internal/install/ProgramNames.h"

namespace install {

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
    std::string quoted = "\"";
    for (char c : path) {
        if (c == '"' || c == '`' || c == '$' || c == '\\')
            quoted += '\\';
        quoted += c;
    }
    quoted += '"';
    std::string out;
    // Escaping runs on the already quoted text, so the order matters: /a$b% becomes "/a\$b%" in
    // quotes, then "/a\\$b%", and finally "/a\\$b%%". A single backslash in the path ends up as
    // four.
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
    // The order is the preference, and the error code makes an unreadable folder count as having
    // no icon.
    for (const char* name : { "translation.png", "translation.svg", "translation.ico" }) {
        std::error_code ec;
        if (fs::is_regular_file(folder / name, ec))
            return folder / name;
    }
    return {};
}

core::Result<> CreateShortcut(const fs::path& link, const fs::path& target, const fs::path& workingDir,
    std::string_view description)
{
    const std::string name = link.stem().string();
    // A newline in a value would start a new key line, and escapeValue handles only backslashes.
    // The icon path needs no check of its own, as it is built from the target's folder and fixed
    // names.
    if (core::hasControlCharacter(target.string()) || core::hasControlCharacter(workingDir.string()) || core::hasControlCharacter(name)
        || core::hasControlCharacter(description))
        return core::fail("设置快捷方式目标失败 路径里有控制字符");
    TRY(core::makeDirs(link.parent_path().empty() ? fs::path(".") : link.parent_path(), fs::perms(0755)));

    std::string text = "[Desktop Entry]\n"
                       "Type=Application\n";
    text += "Name=" + escapeValue(name) + "\n";
    // A comment that repeats the name only makes the menu say it twice.
    if (!description.empty() && description != name)
        text += "Comment=" + escapeValue(description) + "\n";
    text += "Exec=" + desktopExecArgument(target.string()) + "\n";
    text += "Path=" + escapeValue(workingDir.string()) + "\n";
    if (auto icon = installedIcon(target); !icon.empty())
        text += "Icon=" + escapeValue(icon.string()) + "\n";
    text += "Terminal=false\n";
    if (auto r = core::writeFileAtomic(link, text, fs::perms(0755), fs::perms(0755)); !r)
        return core::fail(core::Error("保存快捷方式失败 " + r.error().message(), r.error()));
    return {};
}

} // namespace install
