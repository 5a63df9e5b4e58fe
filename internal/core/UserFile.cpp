#include "internal/core/UserFile.h"

#include <cerrno>
#include <cstring>
#include <random>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include "internal/core/Log.h"

namespace core {

namespace fs = std::filesystem;

namespace {

int errnoOf(const Error& err)
{
    const auto* e = err.detail<SysErrno>();
    return e ? e->code : 0;
}

// A failure that says nothing of the file: the next try may read it.
bool passes(int code)
{
    switch (code) {
    case EMFILE:
    case ENFILE:
    case ENOMEM:
    case ENOBUFS:
    case EIO:
    case EAGAIN:
    case EINTR:
    case ETIMEDOUT:
        return true;
    default:
        return false;
    }
}

std::uint64_t hashOf(std::string_view text) { return std::hash<std::string_view> {}(text); }

// What a link in the file's place leads to is set aside in its stead when
// it is a file: the link is the user's and stays. A link that leads to no
// file (a device, a FIFO, round in a loop) is itself what stands in the way.
fs::path whatToSetAside(const fs::path& path)
{
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
        return path;
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return path;
    return writeTarget(path);
}

} // namespace

Error refuse(const Error& cause, Refusal refusal)
{
    return Error::withDetail(cause.message(), cause, std::move(refusal));
}

UserFile::UserFile(UserFileSpec spec)
    : m_spec(std::move(spec))
{
}

UserFile::Seen UserFile::seenOf(const struct ::stat& st, std::string_view text)
{
    Seen s;
    s.exists = true;
    s.dev = static_cast<std::uint64_t>(st.st_dev);
    s.ino = static_cast<std::uint64_t>(st.st_ino);
    s.size = static_cast<std::uint64_t>(st.st_size);
    s.mtimeSec = st.st_mtim.tv_sec;
    s.mtimeNsec = st.st_mtim.tv_nsec;
    s.hash = hashOf(text);
    return s;
}

std::optional<UnreadFile> UserFile::unread() const
{
    std::lock_guard lk(m_mu);
    return m_unread;
}

bool UserFile::changed() const
{
    std::lock_guard lk(m_mu);
    return changedLocked();
}

UnreadFile UserFile::refuseRead(const Error& cause)
{
    std::lock_guard lk(m_mu);
    m_unread = refused(cause);
    if (!m_unread->setAside())
        m_seen.reset();
    return *m_unread;
}

UserFile::Found UserFile::read(const Decode& decode)
{
    std::lock_guard lk(m_mu);
    const Found found = readLocked(decode);
    // The store takes what this read gave: of a file it refused it holds
    // nothing, so the next write reads it first (one set aside left the name
    // free, and that is known).
    if (found == Found::Unread && !m_unread->setAside())
        m_seen.reset();
    return found;
}

UserFile::Found UserFile::readLocked(const Decode& decode)
{
    m_unread.reset();
    struct ::stat opened {};
    auto text = readRegularFile(m_spec.path, m_spec.maxBytes, !m_spec.secret, &opened);
    if (!text) {
        if (text.error().is(ErrNotExist)) {
            m_seen = Seen {};
            return Found::Missing;
        }
        m_unread = refused(text.error());
        return Found::Unread;
    }
    const Seen seen = seenOf(opened, *text);
    if (m_spec.secret) {
        // Another's key, or one others may read, is no secret of this user;
        // the user mends it where it is (chown, chmod 600).
        std::optional<UnreadFile> wrong;
        if (opened.st_uid != ::geteuid()) {
            wrong = refused(Error(fmt::format("{} belongs to another user", m_spec.path.string())));
            wrong->why = UnreadWhy::OtherOwner;
        } else if ((opened.st_mode & 077) != 0) {
            wrong = refused(Error(fmt::format("{} is open to other users (mode {:04o})", m_spec.path.string(),
                static_cast<unsigned>(opened.st_mode & 07777))));
            wrong->why = UnreadWhy::OpenToOthers;
            wrong->mode = static_cast<unsigned>(opened.st_mode);
        }
        if (wrong) {
            m_unread = std::move(wrong);
            return Found::Unread;
        }
    }
    if (auto decoded = decode ? decode(std::move(*text)) : Result<> {}; !decoded) {
        m_unread = refused(decoded.error());
        return Found::Unread;
    }
    m_seen = seen;
    return Found::Read;
}

UnreadFile UserFile::refused(const Error& err)
{
    UnreadFile u;
    u.original = m_spec.path;
    u.path = m_spec.path;
    u.from = m_spec.path;
    u.cause = err.message();
    const auto* refusal = err.detail<Refusal>();
    const int code = errnoOf(err);
    if (refusal) {
        u.why = UnreadWhy::Refused;
        u.refusal = *refusal;
    } else if (const auto* n = err.detail<NotReadable>()) {
        u.why = n->why == NotReadable::Why::TooLarge ? UnreadWhy::TooLarge : UnreadWhy::NotRegular;
        u.mode = n->mode;
        u.maxBytes = n->maxBytes;
    } else if (code == EACCES || code == EPERM) {
        u.why = UnreadWhy::NoPermission;
    } else if (code == ELOOP) {
        u.why = m_spec.secret ? UnreadWhy::Link : UnreadWhy::LinkLoop;
    } else if (passes(code)) {
        u.why = UnreadWhy::Passing;
        u.code = code;
    } else if (code != 0) {
        u.why = UnreadWhy::Failed;
        u.code = code;
    }
    // At a write, what this run last read or wrote stays what it compares
    // with: a file refused now differs from it, and one that is that file
    // again (a failure passed, a folder moved back) is no news.
    if (m_spec.readOnly) {
        u.fate = UnreadFate::ReadOnly;
        logf("[user-file] %s not read, left as it is: %s", m_spec.path.string(), u.cause);
        return u;
    }
    const bool mendInPlace = m_spec.secret || (refusal && refusal->mendInPlace);
    if (u.why == UnreadWhy::Passing || mendInPlace || m_spec.whenUnread == WhenUnread::KeepInPlace) {
        u.fate = UnreadFate::Kept;
        logf("[user-file] %s not read, kept in place: %s", m_spec.path.string(), u.cause);
        return u;
    }
    const fs::path moving = whatToSetAside(m_spec.path);
    if (auto kept = setAside(moving)) {
        u.fate = UnreadFate::SetAside;
        u.path = *kept;
        u.from = moving;
        // The name is free now: a file that comes there later is news.
        m_seen = Seen {};
        logf("[user-file] %s not read (%s); set aside as %s", m_spec.path.string(), u.cause, kept->string());
    } else {
        u.fate = UnreadFate::CannotMove;
        u.moveCode = errnoOf(kept.error());
        logf("[user-file] %s not read (%s) and cannot be set aside: %s", m_spec.path.string(), u.cause,
            kept.error().message());
    }
    return u;
}

bool UserFile::changedLocked() const
{
    if (!m_seen)
        return true;
    struct stat st {};
    if (::stat(m_spec.path.c_str(), &st) != 0)
        return errno != ENOENT || m_seen->exists;
    if (!m_seen->exists || !S_ISREG(st.st_mode))
        return true;
    const Seen& s = *m_seen;
    if (static_cast<std::uint64_t>(st.st_dev) != s.dev || static_cast<std::uint64_t>(st.st_ino) != s.ino
        || static_cast<std::uint64_t>(st.st_size) != s.size || st.st_mtim.tv_sec != s.mtimeSec
        || st.st_mtim.tv_nsec != s.mtimeNsec)
        return true;
    // The same file by every mark the system keeps. An edit in place within
    // one tick of the clock the file system stamps times with keeps them
    // all: a file of a settings file's size, or one whose times carry no
    // fraction of a second, is compared by content too.
    if (s.size > UserFileHashedBytes && s.mtimeNsec != 0)
        return false;
    auto text = readRegularFile(m_spec.path, m_spec.maxBytes, !m_spec.secret);
    return !text || hashOf(*text) != s.hash;
}

Error UserFile::notWritten(NotWritten detail, std::string message) const
{
    detail.path = m_spec.path;
    const Error* sentinel = detail.why == NotWritten::Why::StillUnread ? &ErrStillUnread
        : detail.why == NotWritten::Why::Changed                     ? &ErrChangedOnDisk
                                                                     : nullptr;
    if (sentinel)
        return Error::withDetail(std::move(message), *sentinel, std::move(detail));
    return Error::withDetail(std::move(message), std::move(detail));
}

Result<> UserFile::settleLocked(const Reconcile& changed, std::optional<UnreadFile>* setAsideOut, bool removing)
{
    if (!changedLocked())
        return {};
    const auto before = m_seen;
    Take took = Take::Keep;
    const Found found = readLocked([&](std::string text) -> Result<> {
        took = changed ? TRY(changed(std::move(text))) : Take::Keep;
        return {};
    });
    switch (found) {
    case Found::Missing:
        return {};
    case Found::Read:
        if (took == Take::Merged) {
            logf("[user-file] %s changed since this run read or wrote it: taken under the run's own changes",
                m_spec.path.string());
            return {};
        }
        // Still the run's own view: every later write finds it changed too,
        // so the user's file is never taken over by a later save either.
        m_seen = before;
        logf("[user-file] %s changed since this run read or wrote it: kept, the run's change not saved",
            m_spec.path.string());
        return fail(notWritten({ .why = NotWritten::Why::Changed, .remove = removing },
            fmt::format("{}: changed since this run read or wrote it; kept", m_spec.path.string())));
    case Found::Unread:
        break;
    }
    if (m_unread->setAside()) {
        // Moved out of the way again: nothing of it is lost, and the store's
        // own value is written in its place.
        if (setAsideOut)
            *setAsideOut = *m_unread;
        return {};
    }
    return fail(notWritten({ .why = NotWritten::Why::StillUnread, .remove = removing, .unread = *m_unread },
        fmt::format("{}: still not read ({}); nothing written over it", m_spec.path.string(), m_unread->cause)));
}

Result<> UserFile::write(const Encode& encode, const Reconcile& changed, std::optional<UnreadFile>* setAsideOut)
{
    std::lock_guard lk(m_mu);
    if (m_spec.readOnly)
        return fail(notWritten({ .why = NotWritten::Why::ReadOnly }, fmt::format("{}: only read", m_spec.path.string())));
    std::optional<UnreadFile> movedNow;
    for (int attempt = 0;; ++attempt) {
        TRY(settleLocked(changed, &movedNow, false));
        auto text = TRY(encode());
        if (text.size() > m_spec.maxBytes)
            return fail(notWritten({ .why = NotWritten::Why::TooLarge, .maxBytes = m_spec.maxBytes },
                fmt::format("{}: not written, {} bytes over the cap of {}", m_spec.path.string(), text.size(),
                    m_spec.maxBytes)));
        const fs::path target = writeTarget(m_spec.path);
        struct ::stat written {};
        // Where nothing was, nothing that came meanwhile is replaced.
        const bool replace = m_seen && m_seen->exists;
        if (auto w = writeFileAtomic(target, text, m_spec.fileMode, m_spec.dirMode, &written, replace); !w) {
            const int code = errnoOf(w.error());
            if (!replace && code == EEXIST && attempt < 3)
                continue;
            return fail(notWritten({ .why = NotWritten::Why::System, .code = code },
                fmt::format("{}: not written: {}", m_spec.path.string(), w.error().message())));
        }
        m_seen = seenOf(written, text);
        m_unread = movedNow;
        if (setAsideOut)
            *setAsideOut = movedNow;
        return {};
    }
}

Result<> UserFile::remove(const Decode& check, std::optional<UnreadFile>* setAsideOut)
{
    std::lock_guard lk(m_mu);
    if (m_spec.readOnly)
        return fail(notWritten({ .why = NotWritten::Why::ReadOnly, .remove = true },
            fmt::format("{}: only read", m_spec.path.string())));
    std::optional<UnreadFile> movedNow;
    TRY(settleLocked(keepTheirs(check), &movedNow, true));
    if (setAsideOut)
        *setAsideOut = movedNow;
    if (movedNow) {
        // Set aside: nothing of the store's is left there to remove.
        m_unread = movedNow;
        return {};
    }
    // What this run last read or wrote, at the end of the user's links.
    const fs::path target = writeTarget(m_spec.path);
    if (::unlink(target.c_str()) != 0 && errno != ENOENT) {
        const int e = errno;
        return fail(notWritten({ .why = NotWritten::Why::System, .remove = true, .code = e },
            fmt::format("{}: not removed: {}", m_spec.path.string(), std::strerror(e))));
    }
    m_seen = Seen {};
    m_unread.reset();
    return {};
}

UserFile::Reconcile UserFile::keepTheirs(Decode check)
{
    return [check = std::move(check)](std::string text) -> Result<Take> {
        if (check)
            TRY(check(std::move(text)));
        return Take::Keep;
    };
}

Result<bool> UserFile::create(std::string_view bytes)
{
    std::lock_guard lk(m_mu);
    auto failed = [&](int e, const std::string& what) {
        return fail(notWritten({ .why = NotWritten::Why::System, .code = e },
            fmt::format("{}: not written: {}", m_spec.path.string(), what)));
    };
    if (bytes.size() > m_spec.maxBytes)
        return fail(notWritten({ .why = NotWritten::Why::TooLarge, .maxBytes = m_spec.maxBytes },
            fmt::format("{}: not written, over the cap", m_spec.path.string())));
    if (auto made = makeDirs(m_spec.path.parent_path(), m_spec.dirMode); !made)
        return failed(errnoOf(made.error()), made.error().message());
    // Written beside the name and linked into place: a concurrent creator
    // either wins or finds a whole file, never half of one.
    std::random_device rd;
    fs::path tmp = m_spec.path;
    tmp += fmt::format(".{:08x}.new", rd());
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, static_cast<mode_t>(m_spec.fileMode));
    if (fd < 0)
        return failed(errno, std::strerror(errno));
    bool ok = ::fchmod(fd, static_cast<mode_t>(m_spec.fileMode)) == 0 && writeAll(fd, bytes) && ::fsync(fd) == 0;
    int e = errno;
    struct ::stat st {};
    ok = ok && ::fstat(fd, &st) == 0;
    ok = ::close(fd) == 0 && ok;
    if (!ok) {
        ::unlink(tmp.c_str());
        e = e != 0 ? e : EIO;
        return failed(e, std::strerror(e));
    }
    const int linked = ::link(tmp.c_str(), m_spec.path.c_str());
    e = errno;
    ::unlink(tmp.c_str());
    if (linked != 0) {
        if (e == EEXIST)
            return false;
        return failed(e, std::strerror(e));
    }
    m_unread.reset();
    m_seen = seenOf(st, bytes);
    return true;
}

} // namespace core
