#include "internal/speechscript/FileAccess.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "internal/speechscript/BlockLimit.h"

namespace speechscript {

namespace {

core::Error sysError(std::string_view op, const std::filesystem::path& path, int err)
{
    return core::Error(std::string(op) + " " + path.string() + ": " + std::strerror(err));
}

struct Fd {
    int fd;
    ~Fd() { ::close(fd); }
};

} // namespace

core::Result<int> openForReading(const std::filesystem::path& path)
{
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::unexpected(sysError("open", path, errno));
    return fd;
}

core::Result<std::string> readFileCapped(const std::filesystem::path& path, std::size_t maxBytes,
    const core::Error& tooLarge, const std::stop_token& stop)
{
    Fd file { TRY(openForReading(path)) };
    struct stat st {};
    if (::fstat(file.fd, &st) == 0 && S_ISREG(st.st_mode) && static_cast<std::uint64_t>(st.st_size) > maxBytes)
        return std::unexpected(tooLarge);
    std::string out;
    if (S_ISREG(st.st_mode))
        out.reserve(static_cast<std::size_t>(st.st_size));
    char buf[65536];
    for (;;) {
        TRY(stillWanted(stop));
        ssize_t n = ::read(file.fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return std::unexpected(sysError("read", path, errno));
        }
        if (n == 0)
            return out;
        // A file can grow after the size check, and a device has no size.
        if (out.size() + static_cast<std::size_t>(n) > maxBytes)
            return std::unexpected(tooLarge);
        out.append(buf, static_cast<std::size_t>(n));
    }
}

} // namespace speechscript
