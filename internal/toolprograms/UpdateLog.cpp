/*
 * Writes the update helper's log lines, each stamped with local time, to a file in the temporary
 * folder or to a fallback descriptor. The constructor decides whether the file is usable, and
 * line() picks the target anew on each call, so lines written after close() go to the fallback.
 */
#include "internal/toolprograms/UpdateLog.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "internal/core/Files.h"
#include "internal/core/Format.h"

namespace toolprograms {

std::string formatLogLine(const std::tm& t, std::string_view message)
{
    // tm counts years from 1900 and months from 0, so tm_year 124 with tm_mon 0 prints as 2024/01.
    return core::sprintf("%04d/%02d/%02d %02d:%02d:%02d %s\n", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour,
        t.tm_min, t.tm_sec, message);
}

UpdateLog::UpdateLog(const std::filesystem::path& tempDir, int fallbackFd, WallClock now)
    : m_fallback(fallbackFd)
    , m_now(std::move(now))
{
    auto path = tempDir / updateLogName;
    m_fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC | O_NONBLOCK, 0644);
    if (m_fd >= 0) {
        // Only a plain file: a FIFO planted under the name would block us.
        struct stat st {};
        if (::fstat(m_fd, &st) != 0 || !S_ISREG(st.st_mode)) {
            ::close(m_fd);
            m_fd = -1;
        }
    }
}

UpdateLog::~UpdateLog() { close(); }

void UpdateLog::close()
{
    if (m_fd >= 0) {
        ::close(m_fd);
        // Resetting the descriptor makes a second close(), such as the destructor's, do nothing.
        m_fd = -1;
    }
}

void UpdateLog::line(std::string_view message)
{
    std::time_t t = m_now ? m_now() : 0;
    std::tm local {};
    localtime_r(&t, &local);
    auto text = formatLogLine(local, message);
    int fd = m_fd >= 0 ? m_fd : m_fallback;
    core::writeAll(fd, text);
}

} // namespace toolprograms
