#pragma once

#include <cstdint>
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
// (a link stays a link, also one that leads to nothing yet) and one promise:
// what the user wrote is never replaced unseen.
//
// Every write and every remove is a compare-and-replace. The store remembers
// what this run last read or wrote there (device, inode, size, modification
// time to the nanosecond, and for a file of a settings file's size its
// content's hash, for an edit in place within one tick of the file system's
// clock keeps all the rest). Before it replaces or removes the file it checks
// that the file is still that one; when it is not (a mend, a ".bad" renamed
// back, an edit by hand, another program, a link turned elsewhere) it reads
// the file again and hands it to the store, which either takes it (its own
// changes put onto it, key by key) or keeps it: the write is then refused
// (ErrChangedOnDisk) and the user's file stays.
//
// A file this run cannot read is never written over or removed. It is set
// aside at once as "NAME.bad" (".bad.2", ... beside earlier copies; through a
// link, the file at the link's end is moved and the link stays) and the
// store goes on without it, or, where it cannot be moved or where the user
// mends it where it is (a key open to others), it is kept in place and every
// write is refused until it reads. A read that fails for a cause that passes
// (too many open files, no memory, an I/O error) keeps the file where it is
// and is read again first at the next write. unread() says what happened,
// as kinds: the operator's words are the window side's.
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

// A store decoder's refusal of what a file holds, in the store's own words
// (a key gone, a script that no longer reads); a decoder that returns an
// error without one refuses the file as damaged.
struct Refusal {
    std::string words;
    // What to do, when the decoder knows better than the file.
    std::string todo;
    // The user mends it where it is: kept in place, never moved.
    bool mendInPlace = false;
    friend bool operator==(const Refusal&, const Refusal&) = default;
};
// `cause` (for the log) carrying the refusal.
Error refuse(const Error& cause, Refusal refusal);

// Why a file was not read.
enum class UnreadWhy {
    // The store's reader refused what it holds (damaged, a value it cannot
    // take; Refusal words when the store gave them).
    Refused,
    // Larger than the cap (maxBytes).
    TooLarge,
    // A FIFO, a device, a folder, a socket (mode).
    NotRegular,
    // No permission to read it.
    NoPermission,
    // Links that go round.
    LinkLoop,
    // A key kept as a link.
    Link,
    // A key that belongs to another user.
    OtherOwner,
    // A key others may read (mode).
    OpenToOthers,
    // The system failed the read otherwise (code).
    Failed,
    // A failure that passes (code: too many open files, no memory, an I/O
    // error): the file is kept and read again at the next write.
    Passing,
};

// What was done with it.
enum class UnreadFate {
    // Renamed aside as ".bad..." where it was.
    SetAside,
    // Left where it is: the user mends it there, or its failure passes.
    Kept,
    // It was to be set aside but could not be renamed (moveCode): left where
    // it is, written over by nothing.
    CannotMove,
    // The program only reads it.
    ReadOnly,
};

// A file a read refused, as the start-up card and the status line name it.
struct UnreadFile {
    // Where it is now: "NAME.bad..." once set aside, else where it was.
    std::filesystem::path path;
    // Where the store keeps its file.
    std::filesystem::path original;
    // The name it had before it was moved: the store's file, or the file at
    // the end of the user's link there.
    std::filesystem::path from;
    UnreadWhy why = UnreadWhy::Refused;
    UnreadFate fate = UnreadFate::Kept;
    // The st_mode of what stands there (NotRegular, OpenToOthers).
    unsigned mode = 0;
    // The cap (TooLarge).
    std::size_t maxBytes = 0;
    // The system's error number (Failed, Passing).
    int code = 0;
    // The rename's error number (CannotMove).
    int moveCode = 0;
    // The store's own words, when its decoder gave them.
    Refusal refusal;
    // A store's sentence said after what to do.
    std::string note;
    // What the reader said (for the log).
    std::string cause;

    bool setAside() const { return fate == UnreadFate::SetAside; }
    friend bool operator==(const UnreadFile&, const UnreadFile&) = default;
};

// Why a write or a remove left the file as it was: the detail of its error.
struct NotWritten {
    enum class Why {
        // The system refused (code: no room, no permission, read-only...).
        System,
        // The text is larger than the cap (maxBytes).
        TooLarge,
        // The program only reads the file.
        ReadOnly,
        // The file there does not read and stays where it is (unread).
        StillUnread,
        // The file changed since this run read or wrote it and the store
        // keeps the user's: the run's change is not saved.
        Changed,
    } why = Why::System;
    // A remove, not a write.
    bool remove = false;
    std::filesystem::path path;
    int code = 0;
    std::size_t maxBytes = 0;
    std::optional<UnreadFile> unread;
};
// The key a protection could not use, as its read found it: the detail of
// the protection's error.
struct KeyUnread {
    UnreadFile key;
};

inline const Error ErrStillUnread { "the file is kept unread; nothing is written over it" };
inline const Error ErrChangedOnDisk { "the file changed since this run read or wrote it; the user's file is kept" };

class UserFile {
public:
    // Takes the file's whole text; an error refuses it (see Refusal).
    using Decode = std::function<Result<>(std::string text)>;
    // The file's new text.
    using Encode = std::function<Result<std::string>()>;
    // What a store does with a file that changed under it and reads.
    enum class Take {
        // Taken: the store's own changes go onto what it holds, and the
        // write goes on.
        Merged,
        // The user's file stays; the write is refused (ErrChangedOnDisk).
        Keep,
    };
    // Decodes the changed file's text and says what the store does with it;
    // an error refuses the file as a read would (set aside or kept).
    using Reconcile = std::function<Result<Take>(std::string text)>;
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
    // The file the last read, write or remove refused, while no later read
    // or write took its place.
    std::optional<UnreadFile> unread() const;
    // What the last read gave cannot be used after all (a check the
    // decoder could not make, such as whether the files a state names still
    // read): the file is treated as a refused read, by the same rule.
    UnreadFile refuseRead(const Error& cause);

    // Writes what `encode` gives, whole or not at all (temporary file,
    // flush, rename), through a link in the file's place, when the file is
    // still what this run last read or wrote. When it is not, it is read
    // again first: one that reads goes to `changed` (none: the user's file
    // is kept); one that is gone is no matter; one that does not read is set
    // aside (named in `setAside`, for the store to tell) or, kept in place,
    // fails the write with ErrStillUnread. A text over the cap is refused
    // unwritten. Failures carry NotWritten.
    Result<> write(const Encode& encode, const Reconcile& changed = {},
        std::optional<UnreadFile>* setAside = nullptr);
    // Removes the file (the store has nothing to keep) at the end of the
    // user's links, the links staying, when it is still what this run last
    // read or wrote. A changed file that reads stays (ErrChangedOnDisk); one
    // that does not read is set aside or kept, as for write.
    Result<> remove(const Decode& check = {}, std::optional<UnreadFile>* setAside = nullptr);
    // Whether the file is no longer what this run last read or wrote (or
    // this run has not seen it yet): the next write or remove reads it first,
    // and a store that uses what it read may read it again before it does.
    bool changed() const;
    // Writes `bytes` only where nothing is yet (no rename over another
    // writer's file); false when a file was there.
    Result<bool> create(std::string_view bytes);

    // A Reconcile for a store of one record: the changed file is checked
    // with `check` (one that does not read is set aside) and kept.
    static Reconcile keepTheirs(Decode check);

private:
    // What this run last read or wrote at the path: a file (its identity and
    // content), or nothing.
    struct Seen {
        bool exists = false;
        std::uint64_t dev = 0, ino = 0, size = 0;
        std::int64_t mtimeSec = 0, mtimeNsec = 0;
        std::uint64_t hash = 0;
        friend bool operator==(const Seen&, const Seen&) = default;
    };
    static Seen seenOf(const struct ::stat& st, std::string_view text);

    Found readLocked(const Decode& decode);
    bool changedLocked() const;
    // Reads a changed file again before a write; an error when the write
    // must not go on.
    Result<> settleLocked(const Reconcile& changed, std::optional<UnreadFile>* setAside, bool removing);
    UnreadFile refused(const Error& err);
    Error notWritten(NotWritten detail, std::string message) const;

    const UserFileSpec m_spec;
    mutable std::mutex m_mu;
    std::optional<UnreadFile> m_unread;
    // None: not known (never looked yet), so the next write reads first.
    std::optional<Seen> m_seen;
};

// The largest file whose content is compared, besides its identity, to tell
// whether it changed.
inline constexpr std::size_t UserFileHashedBytes = std::size_t(1) << 20;

} // namespace core
