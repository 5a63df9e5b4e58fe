#pragma once

#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "internal/core/Files.h"
#include "internal/core/Result.h"

// A file the program keeps for the user (settings, a saved state, a queue, a
// key): the one way every such file is read and written.
//
// It owns the path, the one size cap its reader and its writer both use, the
// bounded read (a regular file, never a FIFO or a device, never more than the
// cap), the atomic write through a link the user keeps in the file's place
// (a link stays a link, also one that leads to nothing yet) and what a file
// that cannot be read means. That has one answer: a file this run cannot
// read is never written over or removed. It is set aside at once as
// "NAME.bad" (".bad.2", ... beside earlier copies) and the store goes on
// without it, or, where it cannot be moved or where the user mends it where
// it is (a key open to others), it is kept in place and read-only for the
// run. Either way unread() says where it is now, why, and what to do, in the
// operator's words, for the start-up card. The next write after a refused
// read reads the file again first, so a file mended while the program runs
// is taken as mended (handed to the store's `mended` decoder) before the
// store's own value is written over it.
//
// Threads: any; one read or write at a time (the store's decoder and
// encoder run with that lock held, and must not call back into the file).
namespace core {

// What is done with a file this run cannot read.
enum class WhenUnread {
    // Renamed "NAME.bad" at once; the store goes on as if there were none.
    SetAside,
    // Left where it is, written over by nothing until it reads again.
    KeepInPlace,
};

struct UserFileSpec {
    std::filesystem::path path;
    // The most its reader takes, and so the most its writer writes.
    std::size_t maxBytes = MaxSettingsFileBytes;
    WhenUnread whenUnread = WhenUnread::SetAside;
    std::filesystem::perms fileMode = std::filesystem::perms(0600);
    std::filesystem::perms dirMode = std::filesystem::perms(0700);
    // The program only reads it (the operator's own tuning beside the
    // program): never written, moved or removed.
    bool readOnly = false;
    // A key: never through a link, the user's own, open to nobody else.
    // What it finds wrong the user mends where it is.
    bool secret = false;
};

// A decoder's refusal of what a file holds, in the operator's words; a
// decoder that returns an error without one refuses with words of the
// file's own ("内容已损坏或格式不对").
struct Refusal {
    std::string words;
    // What to do, when the decoder knows better than the file.
    std::string todo;
    // The user mends it where it is: kept in place, never moved.
    bool mendInPlace = false;
};
// `cause` (for the log) carrying the refusal.
Error refuse(const Error& cause, Refusal refusal);

// A file a read refused, as the start-up card names it.
struct UnreadFile {
    // Where it is now: "NAME.bad..." once set aside, else where it was.
    std::filesystem::path path;
    // Where the store keeps its file.
    std::filesystem::path original;
    // Why it was not read, and what to do, in the operator's words.
    std::string why;
    std::string todo;
    // What the reader said (for the log).
    std::string cause;

    bool setAside() const { return path != original; }
    friend bool operator==(const UnreadFile&, const UnreadFile&) = default;
};

// The error of a write refused because the file stays unread, carrying its
// UnreadFile as detail.
inline const Error ErrStillUnread { "the file is kept unread; nothing is written over it" };

class UserFile {
public:
    // Takes the file's whole text; an error refuses it (see Refusal).
    using Decode = std::function<Result<>(std::string text)>;
    // The file's new text.
    using Encode = std::function<Result<std::string>()>;
    enum class Found {
        Read,
        // Nothing there (or a link to nothing): the store starts fresh.
        Missing,
        // There and refused: set aside or kept (unread() says which); the
        // store goes on fresh.
        Unread,
    };

    explicit UserFile(UserFileSpec spec);
    UserFile(const UserFile&) = delete;
    UserFile& operator=(const UserFile&) = delete;

    const std::filesystem::path& path() const { return m_spec.path; }
    std::size_t maxBytes() const { return m_spec.maxBytes; }

    // Reads the file and hands its text to `decode`.
    Found read(const Decode& decode);
    // The file the last read refused, while no later read or write took
    // its place.
    std::optional<UnreadFile> unread() const;
    // What the last read gave cannot be used after all (a check the
    // decoder could not make, such as whether the files a state names still
    // read): the file is treated as a refused read, by the same rule.
    UnreadFile refuseRead(const Error& cause);

    // Writes what `encode` gives, whole or not at all (temporary file,
    // flush, rename), through a link in the file's place. After a refused
    // read the file is read again first: one that reads now goes through
    // `mended` (the store takes what it holds) before `encode` runs; one
    // that still does not read is set aside, or, kept in place, fails the
    // write with ErrStillUnread. A text over the cap is refused unwritten.
    // Failures are said in the operator's words and name the file.
    Result<> write(const Encode& encode, const Decode& mended = {});
    // Removes the file (the store has nothing to keep); a file kept unread
    // stays, as for write.
    Result<> remove(const Decode& mended = {});
    // Whether the next write or remove reads the file first (a read was
    // refused since the last write).
    bool rereads() const;
    // Writes `bytes` only where nothing is yet (no rename over another
    // writer's file); false when a file was there.
    Result<bool> create(std::string_view bytes);

private:
    Found readLocked(const Decode& decode);
    // Reads again after a refused read; an error when the file stays kept.
    Result<> settleLocked(const Decode& mended);
    UnreadFile refused(const Error& err, bool mendInPlace, const Refusal* refusal);

    const UserFileSpec m_spec;
    mutable std::mutex m_mu;
    std::optional<UnreadFile> m_unread;
    // The last read was refused: the next write reads first.
    bool m_reread = false;
};

// How big a cap is, in the operator's words ("1 MB", "8 KB").
std::string sizeWords(std::size_t bytes);

} // namespace core
