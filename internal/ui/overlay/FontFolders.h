#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ui {

namespace fs = std::filesystem;

// Where fonts are looked for. The program's folder and the working folder
// come from the process; the system folders stand where the Windows font
// folder stands on the original platform. The application builds the roots
// once and hands them down; tests build their own.
struct FontFolderRoots {
    std::optional<fs::path> programDir;
    std::optional<fs::path> workingDir;
    std::vector<fs::path> systemDirs;
};
FontFolderRoots defaultFontFolderRoots();

// One folder to search. Names missing from a system folder are retried with
// the Debian font that stands in for them (see fontStandIn).
struct FontDir {
    fs::path path;
    bool system = false;
    friend bool operator==(const FontDir&, const FontDir&) = default;
};

// Interface fonts: assets/fonts and configs/fonts beside the program, the same
// under the working folder, then the system font folders; each once.
std::vector<FontDir> candidateDirs(const FontFolderRoots& roots);
// Display fonts: assets/disFonts beside the program, then under the working folder.
std::vector<FontDir> displayFontDirs(const FontFolderRoots& roots);

// The Debian file (with a "#N" face for collections) that stands in for a font
// the product ships or finds in the Windows font folder; empty when none.
std::string fontStandIn(std::string_view name);

// The first existing .otf/.ttc/.ttf file; folder order wins over name order.
// A collection found through a stand-in carries its "#N" face suffix.
std::string firstExistingFont(const std::vector<FontDir>& dirs, const std::vector<std::string>& names);

struct DisplayFontOption {
    std::string Name; // file name without extension
    std::string Path;
    friend bool operator==(const DisplayFontOption&, const DisplayFontOption&) = default;
};
// Every font file of the display font folders, the first of each file name,
// sorted by lower-cased name.
std::vector<DisplayFontOption> listDisplayFonts(const FontFolderRoots& roots);

struct ResolvedDisplayFont {
    std::string name;
    std::string path;
    bool found = false;
};
// The first option whose name, file name or full path equals the trimmed text,
// ignoring letter case.
ResolvedDisplayFont resolveDisplayFont(const std::vector<DisplayFontOption>& options, std::string_view text);

// The path of the display font the operator chose, as stored in
// "ui.display_font" (a file name): looked up among the display fonts, so that
// the choice survives a restart; an existing path is taken as it is.
std::string resolveStoredDisplayFontPath(const FontFolderRoots& roots, std::string_view stored);

} // namespace ui
