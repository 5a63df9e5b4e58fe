#include "internal/core/Files.h"

#include "internal/core/Context.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <stdio.h>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

namespace core {

namespace {
Error sysError(std::string_view op, const fs::path& p, int err)
{
    std::string message = fmt::format("{} {}: {}", op, p.string(), std::strerror(err));
    if (err == ENOENT)
        return Error::withDetail(std::move(message), ErrNotExist, SysErrno { err });
    return Error::withDetail(std::move(message), SysErrno { err });
}
}

Result<std::string> readFile(const fs::path& path)
{
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return fail(sysError("open", path, errno));
    // A regular file is read in one read into a buffer sized from fstat (one
    // byte more, so the next read sees end of file without growing): growing
    // a string chunk by chunk costs reallocations, copies and page faults that
    // dominate reading fonts. Pipes, /proc files and files that grow while
    // read keep reading into a doubling buffer until end of file.
    struct stat st {};
    std::size_t capacity = 65536;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0)
        capacity = static_cast<std::size_t>(st.st_size) + 1;
    std::string out;
    out.resize_and_overwrite(capacity, [](char*, std::size_t n) { return n; });
    std::size_t used = 0;
    for (;;) {
        if (used == out.size())
            out.resize_and_overwrite(out.size() * 2, [](char*, std::size_t n) { return n; });
        ssize_t n = ::read(fd, out.data() + used, out.size() - used);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            int e = errno;
            ::close(fd);
            return fail(sysError("read", path, e));
        }
        if (n == 0)
            break;
        used += static_cast<std::size_t>(n);
    }
    ::close(fd);
    out.resize(used);
    return out;
}

namespace {

// What a file that is not a regular one is, for the refusal's message.
const char* kindOf(mode_t mode)
{
    if (S_ISFIFO(mode))
        return "a FIFO";
    if (S_ISCHR(mode))
        return "a character device";
    if (S_ISBLK(mode))
        return "a block device";
    if (S_ISDIR(mode))
        return "a folder";
    if (S_ISSOCK(mode))
        return "a socket";
    return "of another kind";
}

} // namespace

namespace {

Error notRegularError(const fs::path& path, mode_t mode, std::size_t maxBytes)
{
    return Error::withDetail(fmt::format("read {}: not a regular file ({})", path.string(), kindOf(mode)),
        NotReadable { NotReadable::Why::NotRegular, static_cast<unsigned>(mode), maxBytes });
}

Error tooLargeError(const fs::path& path, std::size_t maxBytes)
{
    return Error::withDetail(fmt::format("read {}: larger than {} bytes", path.string(), maxBytes),
        NotReadable { NotReadable::Why::TooLarge, S_IFREG, maxBytes });
}

} // namespace

Result<int> openRegularFile(const fs::path& path, std::size_t maxBytes, bool followLinks, struct ::stat* opened)
{
    // Judged before the open: opening a device may itself do something, and
    // a FIFO's open would wait for a writer.
    struct stat st {};
    if ((followLinks ? ::stat(path.c_str(), &st) : ::lstat(path.c_str(), &st)) != 0)
        return fail(sysError("open", path, errno));
    if (S_ISLNK(st.st_mode))
        return fail(sysError("open", path, ELOOP));
    if (!S_ISREG(st.st_mode))
        return fail(notRegularError(path, st.st_mode, maxBytes));
    if (static_cast<std::uint64_t>(st.st_size) > maxBytes)
        return fail(tooLargeError(path, maxBytes));
    // Without blocking and checked again on the open file: the name may
    // have been given to something else since.
    int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | (followLinks ? 0 : O_NOFOLLOW));
    if (fd < 0)
        return fail(sysError("open", path, errno));
    Error refused;
    if (::fstat(fd, &st) != 0)
        refused = sysError("stat", path, errno);
    else if (!S_ISREG(st.st_mode))
        refused = notRegularError(path, st.st_mode, maxBytes);
    else if (static_cast<std::uint64_t>(st.st_size) > maxBytes)
        refused = tooLargeError(path, maxBytes);
    if (!refused.ok()) {
        ::close(fd);
        return fail(std::move(refused));
    }
    if (opened)
        *opened = st;
    return fd;
}

Result<std::string> readRegularFile(const fs::path& path, std::size_t maxBytes, bool followLinks, struct ::stat* opened,
    std::stop_token stop)
{
    auto tooLarge = [&] { return fail(tooLargeError(path, maxBytes)); };
    struct stat st {};
    const int fd = TRY(openRegularFile(path, maxBytes, followLinks, &st));
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer { fd };
    if (opened)
        *opened = st;
    // One read into a buffer sized from fstat, one byte larger so the read
    // that finds the end does not grow it; a file that grows after the size
    // check keeps reading, never past the cap.
    const std::size_t limit = maxBytes == SIZE_MAX ? maxBytes : maxBytes + 1;
    std::string out;
    out.resize_and_overwrite(std::min(static_cast<std::size_t>(st.st_size), maxBytes) + 1,
        [](char*, std::size_t n) { return n; });
    std::size_t used = 0;
    for (;;) {
        if (used == out.size()) {
            if (used >= limit)
                return tooLarge();
            // Files whose size stat does not tell (/proc) grow by pages.
            out.resize_and_overwrite(std::min(std::max<std::size_t>(out.size() * 2, 4096), limit),
                [](char*, std::size_t n) { return n; });
        }
        if (stop.stop_requested())
            return fail(ErrCanceled);
        constexpr std::size_t chunk = std::size_t(16) << 20;
        ssize_t n = ::read(fd, out.data() + used, std::min(out.size() - used, chunk));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return fail(sysError("read", path, errno));
        }
        if (n == 0)
            break;
        used += static_cast<std::size_t>(n);
    }
    if (used > maxBytes)
        return tooLarge();
    out.resize(used);
    return out;
}

fs::path writeTarget(const fs::path& path)
{
    // Link by link, as the system would follow them, to the name at the
    // end; a link that leads to nothing yet is written through all the same.
    fs::path at = path;
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st {};
        if (::lstat(at.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
            return at;
        std::error_code ec;
        fs::path next = fs::read_symlink(at, ec);
        if (ec || next.empty())
            return at;
        // A relative link starts from the folder the link really is in:
        // "../x" from a folder reached through a linked folder leaves the
        // folder linked to, not the one the path names.
        const fs::path folder = at.has_parent_path() ? at.parent_path() : fs::path(".");
        fs::path joined = next.is_absolute() ? next : fs::weakly_canonical(folder, ec) / next;
        if (ec)
            joined = folder / next;
        // The folders of the end resolved as well, for a name that says
        // where the file is; its last part stays, for it may be a link.
        if (joined.has_filename() && joined.filename() != "." && joined.filename() != "..") {
            std::error_code pec;
            fs::path parent = fs::weakly_canonical(joined.parent_path(), pec);
            if (!pec)
                joined = parent / joined.filename();
        }
        at = std::move(joined);
    }
    // Links that go round: the write replaces the first, as before.
    return path;
}

Result<fs::path> setAside(const fs::path& path)
{
    for (int n = 1; n < 1000; ++n) {
        fs::path kept = path;
        kept += n == 1 ? std::string(".bad") : fmt::format(".bad.{}", n);
        if (::renameat2(AT_FDCWD, path.c_str(), AT_FDCWD, kept.c_str(), RENAME_NOREPLACE) == 0)
            return kept;
        const int e = errno;
        if (e == EEXIST)
            continue;
        if (e != EINVAL)
            return fail(sysError("set aside", path, e));
        // A file system that cannot rename without replacing: the name is
        // looked at first.
        struct stat st {};
        if (::lstat(kept.c_str(), &st) == 0)
            continue;
        if (::rename(path.c_str(), kept.c_str()) == 0)
            return kept;
        return fail(sysError("set aside", path, errno));
    }
    return fail(fmt::format("set aside {}: every name up to .bad.999 is taken", path.string()));
}

Result<> makeDirs(const fs::path& dir, fs::perms mode, bool enforce)
{
    if (dir.empty())
        return {};
    std::error_code ec;
    if (fs::is_directory(dir, ec)) {
        if (enforce)
            ::chmod(dir.c_str(), static_cast<mode_t>(mode));
        return {};
    }
    if (dir.has_parent_path() && dir.parent_path() != dir) {
        if (auto r = makeDirs(dir.parent_path(), mode, false); !r)
            return r;
    }
    if (::mkdir(dir.c_str(), static_cast<mode_t>(mode)) != 0) {
        const int err = errno;
        // Something else by that name (a file, a link to nothing) is no
        // folder to write into.
        if (err != EEXIST || !fs::is_directory(dir, ec))
            return fail(sysError("mkdir", dir, err == EEXIST ? ENOTDIR : err));
    }
    // mkdir is subject to the umask; the mode is a promise (logs, settings).
    ::chmod(dir.c_str(), static_cast<mode_t>(mode));
    return {};
}

Result<> writeFileAtomic(const fs::path& path, std::string_view data, fs::perms mode, fs::perms dirMode,
    struct ::stat* written, bool replace)
{
    fs::path dir = path.parent_path();
    if (!dir.empty()) {
        if (auto r = makeDirs(dir, dirMode); !r)
            return r;
    }
    std::random_device rd;
    fs::path tmp = path;
    tmp += fmt::format(".{:08x}.tmp", rd());
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, static_cast<mode_t>(mode));
    if (fd < 0)
        return fail(sysError("create", tmp, errno));
    auto cleanup = [&](std::string_view op, int err) {
        ::close(fd);
        ::unlink(tmp.c_str());
        return fail(sysError(op, path, err));
    };
    std::size_t off = 0;
    while (off < data.size()) {
        ssize_t n = ::write(fd, data.data() + off, data.size() - off);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return cleanup("write", errno);
        }
        off += static_cast<std::size_t>(n);
    }
    if (::fchmod(fd, static_cast<mode_t>(mode)) != 0)
        return cleanup("chmod", errno);
    if (::fsync(fd) != 0)
        return cleanup("sync", errno);
    // The file as it will stand: a rename keeps its inode, size and time.
    if (written && ::fstat(fd, written) != 0)
        return cleanup("stat", errno);
    if (::close(fd) != 0) {
        int e = errno;
        ::unlink(tmp.c_str());
        return fail(sysError("close", path, e));
    }
    int renamed = replace ? ::rename(tmp.c_str(), path.c_str())
                          : ::renameat2(AT_FDCWD, tmp.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE);
    if (renamed != 0 && !replace && errno == EINVAL) {
        // A file system that cannot rename without replacing: the name is
        // looked at first.
        struct stat st {};
        if (::lstat(path.c_str(), &st) == 0)
            errno = EEXIST;
        else
            renamed = ::rename(tmp.c_str(), path.c_str());
    }
    if (renamed != 0) {
        int e = errno;
        ::unlink(tmp.c_str());
        return fail(sysError("rename", path, e));
    }
    return {};
}

Result<int> openRegularForWrite(const fs::path& path, int flags, fs::perms mode)
{
    auto notRegular = [&](mode_t m) {
        return fail(Error::withDetail(fmt::format("open {}: not a regular file ({})", path.string(), kindOf(m)),
            NotReadable { NotReadable::Why::NotRegular, static_cast<unsigned>(m), 0 }));
    };
    // Judged before the open, as the reader does: opening a device may do
    // something, and a FIFO's open for writing waits for a reader.
    struct stat st {};
    const bool nofollow = (flags & O_NOFOLLOW) != 0;
    if ((nofollow ? ::lstat(path.c_str(), &st) : ::stat(path.c_str(), &st)) == 0 && !S_ISREG(st.st_mode)
        && !(nofollow && S_ISLNK(st.st_mode)))
        return notRegular(st.st_mode);
    int fd = ::open(path.c_str(), flags | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, static_cast<mode_t>(mode));
    if (fd < 0)
        return fail(sysError("open", path, errno));
    // Checked again on the open file: the name may have been given to
    // something else since.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        const mode_t m = st.st_mode;
        ::close(fd);
        return notRegular(m);
    }
    // Blocking writes from here on, as for any regular file.
    if (const int fl = ::fcntl(fd, F_GETFL); fl >= 0)
        ::fcntl(fd, F_SETFL, fl & ~O_NONBLOCK);
    return fd;
}

Result<fs::path> programPath()
{
    std::error_code ec;
    fs::path p = fs::read_symlink("/proc/self/exe", ec);
    if (ec)
        return fail(fmt::format("program path: {}", ec.message()));
    return p;
}

bool writeAll(int fd, std::string_view text)
{
    while (!text.empty()) {
        ssize_t n = ::write(fd, text.data(), text.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        text.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

Result<fs::path> programDir()
{
    auto p = TRY(programPath());
    return p.parent_path();
}

fs::path workingDir()
{
    std::error_code ec;
    fs::path p = fs::current_path(ec);
    return ec ? fs::path(".") : p;
}

} // namespace core
