/*
 * Writes a file under a temporary path, hashing the data as it passes, and unlinks it on
 * destruction unless renameTo() succeeded. Calls go write, one close, then renameTo, because
 * open() truncates whenever no descriptor is held.
 */
#include "internal/core/PartFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "internal/core/Files.h"
#include "internal/core/Format.h"

namespace core {

namespace {

Error fileError(std::string_view op, const std::filesystem::path& p, int err)
{
    return Error::withDetail(sprintf("%s %s: %s", op, p.string(), std::strerror(err)), SysErrno { err });
}

} // namespace

PartFile::PartFile(std::filesystem::path path, std::filesystem::perms fileMode, std::filesystem::perms dirMode)
    : m_path(std::move(path))
    , m_fileMode(fileMode)
    , m_dirMode(dirMode)
{
}

PartFile::~PartFile() { discard(); }

void PartFile::closeFd()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
}

void PartFile::discard()
{
    closeFd();
    // Only a file this object opened is unlinked, never one that was there when open() failed.
    if (m_created)
        ::unlink(m_path.c_str());
    m_created = false;
}

Result<> PartFile::open()
{
    if (m_fd >= 0)
        return {};
    TRY(makeDirs(m_path.parent_path(), m_dirMode));
    // A regular file or nothing yet: a FIFO or a device in its place is
    // refused at once, never waited on.
    m_fd = TRY(openRegularForWrite(m_path, O_WRONLY | O_TRUNC | O_NOFOLLOW, m_fileMode));
    m_created = true;
    return {};
}

Result<> PartFile::write(std::string_view data)
{
    TRY(open());
    // Digest and count take the whole chunk up front, so after a failed write they run ahead of
    // the file.
    m_digest.update(data);
    m_written += data.size();
    while (!data.empty()) {
        ssize_t n = ::write(m_fd, data.data(), data.size());
        if (n < 0 && errno == EINTR)
            continue;
        // A return of 0 is treated as EIO, so the loop cannot spin without progress.
        if (n <= 0)
            return fail(fileError("write", m_path, n < 0 ? errno : EIO));
        data.remove_prefix(static_cast<std::size_t>(n));
    }
    return {};
}

Result<> PartFile::close()
{
    TRY(open());
    int fd = m_fd;
    // Given up before the call, so discard() cannot close the same number again after a failure.
    m_fd = -1;
    if (::close(fd) != 0)
        return fail(fileError("close", m_path, errno));
    return {};
}

Result<> PartFile::renameTo(const std::filesystem::path& dest)
{
    if (::rename(m_path.c_str(), dest.c_str()) != 0)
        return fail(fileError("rename", m_path, errno));
    m_created = false;
    return {};
}

} // namespace core
