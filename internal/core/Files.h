#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "internal/core/Environment.h"
#include "internal/core/Result.h"

namespace core {

namespace fs = std::filesystem;

inline const Error ErrNotExist { "file does not exist" };

// Reads a whole file. A missing file fails with an error that is ErrNotExist.
Result<std::string> readFile(const fs::path& path);

// Reads a small file the user's own data lives in: opened without blocking
// and without following a link in its place, and refused unless it is a
// regular file of at most `maxBytes` bytes, so a FIFO, a device or a link to
// one can neither stall nor flood the reader. A missing file fails with an
// error that is ErrNotExist.
Result<std::string> readRegularFile(const fs::path& path, std::size_t maxBytes);

// Writes `data` to a temporary file in the same folder, flushes it to disk
// and renames it over `path`, so readers see the old or the new file, never
// a half-written one. The folder is created (mode dirMode) when missing.
Result<> writeFileAtomic(const fs::path& path, std::string_view data, fs::perms mode = fs::perms(0600),
    fs::perms dirMode = fs::perms(0700));

// Writes all of `text` to the descriptor, again after an interrupted or a
// short write; false when the descriptor takes no more (the rest is lost).
bool writeAll(int fd, std::string_view text);

// Creates `dir` and its parents with `mode`, and applies `mode` to `dir`
// itself when it already exists only if `enforce` is true. Anything but a
// folder standing where one of them must be fails with "Not a directory".
Result<> makeDirs(const fs::path& dir, fs::perms mode = fs::perms(0700), bool enforce = false);

// The folder of the running program, from /proc/self/exe.
Result<fs::path> programDir();
Result<fs::path> programPath();
fs::path workingDir();
// The user's folders (homeDir, userConfigDir, userDataDir) come from an
// Environment: see Environment.h.

} // namespace core
