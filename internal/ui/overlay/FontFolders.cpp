/*
 * Decides where fonts are looked for and which file a font name leads to. The roots are turned
 * into ordered folder lists, one for interface fonts and one for display fonts, and the order of a
 * list is its priority. firstExistingFont walks such a list for fixed names and, in system
 * folders, also accepts a substitute from a table. Display fonts are instead listed from their
 * folders, and the operator's text or stored choice is matched against that list. Disk errors
 * count as "not found" in these checks and scans.
 */
#include "internal/ui/overlay/FontFolders.h"

#include <algorithm>
#include <map>
#include <set>
#include <system_error>

#include "internal/core/Files.h"
#include "internal/core/Strings.h"
#include "internal/ui/overlay/FontResource.h"

namespace ui {

namespace {

bool hasFontExtension(const fs::path& p)
{
    std::string ext = core::toLowerAscii(p.extension().string());
    return ext == ".otf" || ext == ".ttc" || ext == ".ttf";
}

// The error_code overloads keep an unreadable path from throwing; it simply doesn't count as a
// font. The extension is compared in lower case, so "LEELAWAD.TTF" passes.
bool isFontFile(const fs::path& p)
{
    std::error_code ec;
    return hasFontExtension(p) && fs::exists(p, ec) && !fs::is_directory(p, ec);
}

void addDir(std::vector<FontDir>& dirs, const fs::path& p, bool system)
{
    // Normalising works on the text alone and follows no links. When a path is already listed, the
    // first entry stays with its `system` flag, so a program folder named again as a system folder
    // still gets no substitutes.
    FontDir d { p.lexically_normal(), system };
    if (std::find_if(dirs.begin(), dirs.end(), [&](const FontDir& x) { return x.path == d.path; }) == dirs.end())
        dirs.push_back(std::move(d));
}

} // namespace

FontFolderRoots defaultFontFolderRoots()
{
    FontFolderRoots r;
    if (auto p = core::programDir())
        r.programDir = *p;
    std::error_code ec;
    // Fails, for example, when the current folder has been deleted; the root then stays unset and
    // its folders are left out of the search.
    auto wd = fs::current_path(ec);
    if (!ec)
        r.workingDir = wd;
    r.systemDirs = {
        "/usr/share/fonts/opentype/noto",
        "/usr/share/fonts/truetype/noto",
        "/usr/share/fonts/truetype/dejavu",
    };
    return r;
}

// Fonts shipped beside the program come before those of the working folder, and both before
// installed ones. If program and working folder are the same, addDir reduces the four entries to
// two.
std::vector<FontDir> candidateDirs(const FontFolderRoots& roots)
{
    std::vector<FontDir> dirs;
    if (roots.programDir) {
        addDir(dirs, *roots.programDir / "assets" / "fonts", false);
        addDir(dirs, *roots.programDir / "configs" / "fonts", false);
    }
    if (roots.workingDir) {
        addDir(dirs, *roots.workingDir / "assets" / "fonts", false);
        addDir(dirs, *roots.workingDir / "configs" / "fonts", false);
    }
    for (const auto& s : roots.systemDirs)
        addDir(dirs, s, true);
    return dirs;
}

std::vector<FontDir> displayFontDirs(const FontFolderRoots& roots)
{
    std::vector<FontDir> dirs;
    if (roots.programDir)
        addDir(dirs, *roots.programDir / "assets" / "disFonts", false);
    if (roots.workingDir)
        addDir(dirs, *roots.workingDir / "assets" / "disFonts", false);
    return dirs;
}

std::string fontStandIn(std::string_view name)
{
    // Debian ships static Regular/Bold Noto files and one CJK collection per
    // weight (faces JP=0, KR=1, SC=2, TC=3, HK=4); the display fonts are bold.
    static const std::map<std::string, std::string, std::less<>> table = {
        { "notosanssc-bold.ttf", "NotoSansCJK-Bold.ttc#2" },
        { "msyhbd.ttc", "NotoSansCJK-Bold.ttc#2" },
        { "simhei.ttf", "NotoSansCJK-Bold.ttc#2" },
        { "msyh.ttc", "NotoSansCJK-Regular.ttc#2" },
        { "msyhl.ttc", "NotoSansCJK-Regular.ttc#2" },
        { "notosanscjksc-regular.otf", "NotoSansCJK-Regular.ttc#2" },
        { "notosanscjksc-regular.ttf", "NotoSansCJK-Regular.ttc#2" },
        { "notosanscjk-regular.otf", "NotoSansCJK-Regular.ttc#2" },
        { "notosanscjk-regular.ttf", "NotoSansCJK-Regular.ttc#2" },
        { "notosansjp-regular.ttf", "NotoSansCJK-Regular.ttc#0" },
        { "notosanskr-regular.ttf", "NotoSansCJK-Regular.ttc#1" },
        { "malgun.ttf", "NotoSansCJK-Regular.ttc#1" },
        { "koreabold.ttf", "NotoSansCJK-Bold.ttc#1" },
        { "malgunbd.ttf", "NotoSansCJK-Bold.ttc#1" },
        { "jp-bold.ttf", "NotoSansCJK-Bold.ttc#0" },
        { "yugothb.ttc", "NotoSansCJK-Bold.ttc#0" },
        { "notosanshk-variablefont_wght.ttf", "NotoSansCJK-Bold.ttc#4" },
        { "russia-regular.ttf", "NotoSans-Regular.ttf" },
        { "notosans-variablefont_wdth,wght.ttf", "NotoSans-Regular.ttf" },
        { "arial.ttf", "NotoSans-Regular.ttf" },
        { "arial unicode.ttf", "NotoSans-Regular.ttf" },
        { "thai-bold.ttf", "NotoSansThai-Bold.ttf" },
        { "notosansthai-variable.ttf", "NotoSansThai-Bold.ttf" },
        { "notosansarabic-variablefont_wdth,wght.ttf", "NotoSansArabic-Bold.ttf" },
        { "notosansarabic-variablefont_wght.ttf", "NotoSansArabic-Bold.ttf" },
        { "notosansarabic-variablefont_wdth.ttf", "NotoSansArabic-Regular.ttf" },
        { "notosansdevanagari-variable.ttf", "NotoSansDevanagari-Bold.ttf" },
        { "mangal.ttf", "NotoSansDevanagari-Regular.ttf" },
        { "notosansmyanmar-variable.ttf", "NotoSansMyanmar-Bold.ttf" },
        { "myanmar-text.ttf", "NotoSansMyanmar-Regular.ttf" },
        { "mmrtext.ttf", "NotoSansMyanmar-Regular.ttf" },
        { "notosanskhmer-variable.ttf", "NotoSansKhmer-Bold.ttf" },
        { "khmerui.ttf", "NotoSansKhmer-Regular.ttf" },
    };
    // Keys must be written in lower case, since the name is lowered before the lookup:
    // "Malgun.ttf" finds "malgun.ttf" and gives "NotoSansCJK-Regular.ttc#1", the Korean face.
    auto it = table.find(core::toLowerAscii(name));
    return it == table.end() ? std::string() : it->second;
}

// Goes folder by folder, then name by name, and tries a name's substitute before the next name.
// Thus in a system folder a substitute for an early name beats a real file with a later name. The
// result is empty when nothing matches.
std::string firstExistingFont(const std::vector<FontDir>& dirs, const std::vector<std::string>& names)
{
    for (const auto& dir : dirs) {
        for (const auto& name : names) {
            if (name.empty())
                continue;
            fs::path p = dir.path / name;
            if (isFontFile(p))
                return p.string();
            if (!dir.system)
                continue;
            std::string standIn = fontStandIn(name);
            if (standIn.empty())
                continue;
            FontFileRef ref = splitFontPath(standIn);
            // The "#2" is not part of the file name on disk, so existence is checked without it,
            // while the returned path keeps it to say which face to open. "simhei.ttf" is thus
            // checked as "NotoSansCJK-Bold.ttc" and returned as "NotoSansCJK-Bold.ttc#2".
            fs::path sp = dir.path / ref.file;
            if (isFontFile(sp))
                return (dir.path / standIn).string();
        }
    }
    return {};
}

std::vector<DisplayFontOption> listDisplayFonts(const FontFolderRoots& roots)
{
    std::vector<DisplayFontOption> out;
    std::set<std::string> seen;
    for (const auto& dir : displayFontDirs(roots)) {
        std::error_code ec;
        std::vector<fs::path> files;
        // A missing folder sets `ec` at once, so the loop is skipped and the folder adds no fonts.
        for (fs::directory_iterator it(dir.path, ec), end; !ec && it != end; it.increment(ec)) {
            if (!it->is_directory(ec) && hasFontExtension(it->path()))
                files.push_back(it->path());
        }
        // Directory iteration has no defined order; sorting here makes the result the same on each
        // run.
        std::sort(files.begin(), files.end());
        for (const auto& f : files) {
            std::string file = f.filename().string();
            // The same file name in a later folder is dropped, so the program's copy hides the one
            // in the working folder.
            if (!seen.insert(file).second)
                continue;
            out.push_back({ f.stem().string(), f.string() });
        }
    }
    // Stable, so names that are equal apart from case keep their earlier order: "A.otf" stays
    // before "A.ttf" from the same folder, both being shown as "A".
    std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) {
        return core::toLower(a.Name) < core::toLower(b.Name);
    });
    return out;
}

ResolvedDisplayFont resolveDisplayFont(const std::vector<DisplayFontOption>& options, std::string_view text)
{
    std::string t = core::toLower(core::trimSpace(text));
    if (t.empty())
        return {};
    for (const auto& o : options) {
        std::string file = fs::path(o.Path).filename().string();
        // Accepts the shown name, the file name or the full path, regardless of case. The first
        // match in list order wins, so "a" picks "A.otf" over "A.ttf", while "a.ttf" names the
        // second one exactly.
        if (core::toLower(o.Name) == t || core::toLower(file) == t || core::toLower(o.Path) == t)
            return { o.Name, o.Path, true };
    }
    return {};
}

std::string resolveStoredDisplayFontPath(const FontFolderRoots& roots, std::string_view stored)
{
    std::string s(core::trimSpace(stored));
    if (s.empty())
        return {};
    auto r = resolveDisplayFont(listDisplayFonts(roots), s);
    if (r.found)
        return r.path;
    // A choice that isn't in the list may still be a path to a font elsewhere, perhaps with a face
    // number. The number is cut off for the check only and stays in the result. A choice whose
    // file is gone gives an empty path.
    if (isFontFile(splitFontPath(s).file))
        return s;
    return {};
}

} // namespace ui
