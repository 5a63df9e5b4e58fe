/*
 * Finds a display name for an executable by walking the application folders, the user's own first,
 * and parsing each .desktop file into an Entry. Names are compared first, and only if they all
 * differ is the entry's command resolved to a real path and held against the executable's image.
 * The first matching entry ends the search; an empty string means none matched. Nothing is kept
 * between calls, so every call reads the files again.
 */
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

#include "internal/core/Files.h"
#include "internal/core/Strings.h"

// Names applications the way the desktop does: the Name of the desktop entry
// (XDG application folders) whose command starts the executable.
namespace platform {

namespace fs = std::filesystem;

namespace {

struct Entry {
    std::string name, exec, tryExec, wmClass, type;
    bool hidden = false;
};

// A file that cannot be opened yields an empty Entry, which the caller drops for its missing name.
// A key given twice keeps its last value.
Entry readEntry(const fs::path& file)
{
    Entry e;
    std::ifstream in(file);
    std::string line;
    bool inMain = false;
    while (std::getline(in, line)) {
        auto t = core::trimSpace(line);
        if (t.empty() || t.front() == '#')
            continue;
        if (t.front() == '[') {
            // Other groups, such as those for desktop actions, carry a Name and Exec of their own,
            // which would overwrite the application's.
            inMain = t == "[Desktop Entry]";
            continue;
        }
        if (!inMain)
            continue;
        // Only the first '=' splits, so "Exec=env A=1 app" keeps "env A=1 app" whole. A translated
        // key such as "Name[de]" equals none of the keys below and is passed over.
        auto eq = t.find('=');
        if (eq == std::string_view::npos)
            continue;
        auto key = core::trimSpace(t.substr(0, eq));
        auto value = std::string(core::trimSpace(t.substr(eq + 1)));
        if (key == "Name")
            e.name = value;
        else if (key == "Exec")
            e.exec = value;
        else if (key == "TryExec")
            e.tryExec = value;
        else if (key == "StartupWMClass")
            e.wmClass = value;
        else if (key == "Type")
            e.type = value;
        else if (key == "Hidden")
            e.hidden = value == "true";
    }
    return e;
}

// The program an Exec line runs: its first word, past "env" and its
// VAR=value assignments; quotes removed.
std::string execProgram(const std::string& exec)
{
    // For example, env LANG=C "/opt/My App/run" %U splits into four words; the first two are
    // skipped and /opt/My App/run is returned.
    std::vector<std::string> words;
    std::string cur;
    // `any` records that quotes were seen, so that "" still counts as a word although `cur` is
    // empty.
    bool quoted = false, any = false;
    for (char ch : exec) {
        if (ch == '"') {
            quoted = !quoted;
            any = true;
        } else if (!quoted && (ch == ' ' || ch == '\t')) {
            if (any || !cur.empty())
                words.push_back(cur);
            cur.clear();
            any = false;
        } else {
            cur += ch;
        }
    }
    if (any || !cur.empty())
        words.push_back(cur);
    std::size_t i = 0;
    if (i < words.size() && (words[i] == "env" || words[i].ends_with("/env"))) {
        ++i;
        while (i < words.size() && words[i].find('=') != std::string::npos)
            ++i;
    }
    return i < words.size() ? words[i] : std::string();
}

// Gives a path with links resolved, comparable to the canonical image path, or an empty string
// when nothing is found: canonical fails for a file that does not exist.
std::string resolveOnPath(const core::Environment& env, const std::string& program)
{
    if (program.empty())
        return {};
    std::error_code ec;
    if (program.find('/') != std::string::npos) {
        auto p = fs::canonical(program, ec);
        return ec ? std::string() : p.string();
    }
    const auto path = env.find("PATH");
    for (auto& dir : core::split(path ? *path : "/usr/local/bin:/usr/bin:/bin", ":")) {
        if (dir.empty())
            continue;
        auto p = fs::canonical(fs::path(dir) / program, ec);
        if (!ec)
            return p.string();
    }
    return {};
}

std::vector<fs::path> applicationDirs(const core::Environment& env)
{
    std::vector<fs::path> dirs;
    if (auto d = core::userDataDir(env))
        dirs.push_back(*d / "applications");
    std::string list = env.value("XDG_DATA_DIRS");
    if (list.empty())
        list = "/usr/local/share:/usr/share";
    for (auto& d : core::split(list, ":")) {
        if (!d.empty())
            dirs.push_back(fs::path(d) / "applications");
    }
    return dirs;
}

// An empty `a` matches nothing, so an entry without TryExec or StartupWMClass cannot match an
// empty `exe`.
bool sameName(const std::string& a, const std::string& b) { return !a.empty() && core::toLower(a) == core::toLower(b); }

} // namespace

std::string desktopEntryName(const core::Environment& env, const std::string& imagePath, const std::string& exe)
{
    std::error_code ec;
    // The weak form also accepts a path whose file is gone. If it fails, `image` is empty and the
    // path comparison below is skipped.
    std::string image = imagePath.empty() ? std::string() : fs::weakly_canonical(imagePath, ec).string();
    for (auto& dir : applicationDirs(env)) {
        fs::recursive_directory_iterator it(dir, fs::directory_options::skip_permission_denied, ec), end;
        // A folder that cannot be opened sets `ec`, so the loop is skipped and the search goes on
        // with the next folder.
        for (; !ec && it != end; it.increment(ec)) {
            // Depth 0 is the folder itself: a/b/c.desktop has depth 2 and is read, a/b/c/d.desktop
            // has depth 3 and is not.
            if (it.depth() > 2) {
                it.disable_recursion_pending();
                continue;
            }
            const fs::path& p = it->path();
            if (p.extension() != ".desktop")
                continue;
            Entry e = readEntry(p);
            if (e.hidden || e.name.empty() || (!e.type.empty() && e.type != "Application"))
                continue;
            std::string program = execProgram(e.exec);
            std::string programBase = fs::path(program).filename().string();
            bool match = sameName(programBase, exe) || sameName(fs::path(e.tryExec).filename().string(), exe)
                || sameName(p.stem().string(), exe) || sameName(e.wmClass, exe);
            // Left until last because it goes to the file system for each entry. An unresolved
            // program gives an empty string, which cannot equal the non-empty image.
            if (!match && !image.empty())
                match = resolveOnPath(env, program) == image;
            if (match)
                return e.name;
        }
        ec.clear();
    }
    return {};
}

} // namespace platform
