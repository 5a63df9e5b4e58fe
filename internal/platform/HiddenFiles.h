#pragma once

#include <filesystem>

#include "internal/core/Result.h"

// Hiding a file the way file managers honour it on Linux: its name listed in
// the ".hidden" file of its folder, one name a line.
namespace platform {

namespace fs = std::filesystem;

// True when the file's name is a line of its folder's ".hidden".
bool isListedHidden(const fs::path& file);

// Adds the file's name to its folder's ".hidden", keeping every other line
// (also one added meanwhile); the list is written whole, through a link kept
// in its place. A list that does not read (a FIFO, a folder, too large) is
// an error and stays as it is. Returns whether the list was written: false
// when the name was already listed.
core::Result<bool> listHidden(const fs::path& file);

} // namespace platform
