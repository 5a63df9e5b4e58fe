#pragma once

#include <filesystem>
#include <stop_token>
#include <string>
#include <string_view>

struct stat;

#include "internal/core/Environment.h"
#include "internal/core/Result.h"

namespace core {

namespace fs = std::filesystem;

inline const Error ErrNotExist { "file does not exist" };

// The system's error number behind a failed file operation, carried as the
// detail of the errors below (`err.detail<SysErrno>()`).
struct SysErrno {
    int code = 0;
};
// What a read refused to read that was there: not a regular file (its
// st_mode kind), or larger than the reader takes. The detail of
// readRegularFile's refusals.
struct NotReadable {
    enum class Why { NotRegular, TooLarge } why;
    unsigned mode = 0; // the st_mode of what stands there
    std::size_t maxBytes = 0;
};

// Reads a whole file. A missing file fails with an error that is ErrNotExist.
Result<std::string> readFile(const fs::path& path);

// Opens for reading, by the rules of readRegularFile below, a file the
// program takes from the user's folders: what is not a regular file (or a
// link to one) of at most `maxBytes` bytes is refused unopened, the open
// never blocks, and the open file is checked again. The descriptor is the
// caller's to close; `opened`, when given, receives its status.
Result<int> openRegularFile(const fs::path& path, std::size_t maxBytes, bool followLinks = true,
    struct ::stat* opened = nullptr);

// Reads a file the program takes from the user's folders (a settings file,
// a store, a cache): a regular file, or a link to one, of at most `maxBytes`
// bytes. Anything else (a FIFO, a device, a folder, a link to one of them)
// is refused unopened, so nothing can stall or flood the reader; the open
// never blocks, and the open file is checked again. A missing file fails
// with an error that is ErrNotExist; every other failure leaves the file as
// it is and is for the caller to report.
// With `followLinks` false a link in the file's place is refused (ELOOP);
// `opened`, when given, receives the status of the file that was read.
// A large file is read 16 MiB at a time, `stop` checked before each: once
// it is requested the read ends with ErrCanceled.
Result<std::string> readRegularFile(const fs::path& path, std::size_t maxBytes, bool followLinks = true,
    struct ::stat* opened = nullptr, std::stop_token stop = {});

// The largest settings file (JSON a user may also edit by hand) the program
// reads or writes: a few kilobytes in use, so this leaves room for any hand
// edit while a file of another kind is refused unread.
inline constexpr std::size_t MaxSettingsFileBytes = std::size_t(1) << 20;

// Where a write meant for `path` goes: the end of the links at `path`,
// whether or not a file is there yet, so a settings file the user keeps as
// a link into a folder of their own (a dotfiles repository) stays that
// link, also while it leads to nothing; else `path` itself. A relative link
// is followed from the folder it really sits in (that folder's own links
// resolved), as the system follows it.
fs::path writeTarget(const fs::path& path);

// Moves `path` aside to "<path>.bad", or "<path>.bad.2", ".bad.3", ... when
// an earlier copy is kept there, never replacing one; a link is moved, not
// what it points to. The name it now has.
Result<fs::path> setAside(const fs::path& path);

// Writes `data` to a temporary file in the same folder, flushes it to disk
// and renames it over `path`, so readers see the old or the new file, never
// a half-written one. The folder is created (mode dirMode) when missing.
// `written`, when given, receives the status of the file written (as it
// stands at `path` once renamed). With `replace` false the rename never
// replaces a file that came to `path` meanwhile: that fails with EEXIST.
Result<> writeFileAtomic(const fs::path& path, std::string_view data, fs::perms mode = fs::perms(0600),
    fs::perms dirMode = fs::perms(0700), struct ::stat* written = nullptr, bool replace = true);

// Opens `path` for writing as a file the program writes into the user's
// folders: a regular file, or a link to one, or nothing yet (created with
// `mode`); anything else (a FIFO, a device, a folder, a link to one of
// them) is refused unopened with the NotReadable detail, so no open waits
// for a reader or touches a device. `flags` are open(2)'s (O_WRONLY with
// O_APPEND or O_TRUNC, O_NOFOLLOW...); O_CLOEXEC is added. The descriptor.
Result<int> openRegularForWrite(const fs::path& path, int flags, fs::perms mode = fs::perms(0600));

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
