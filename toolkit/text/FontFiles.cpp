/*
 * Opens font files and shares their bytes among callers for as long as someone holds them.
 * FontFiles::open() identifies a file by its stat data rather than its path, looks for a live
 * resource under that key, and otherwise maps or reads the file and records it. The map holds weak
 * references, so it keeps no file in memory by itself.
 */
#include "toolkit/text/FontFiles.h"
#include "toolkit/MappedResource.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include "internal/core/Files.h"
#include <string>

namespace toolkit {

namespace {

struct Fd {
    int fd = -1;
    ~Fd()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

// Below a page or two a mapping costs more than it saves.
constexpr off_t kFontMapFrom = 16 * 1024;

core::Error fileError(std::string_view op, const std::filesystem::path& p, int err)
{
    auto msg = fmt::format("{} {}: {}", op, p.string(), std::strerror(err));
    // A missing file carries core::ErrNotExist so that callers can tell it from other failures.
    return err == ENOENT ? core::Error(std::move(msg), core::ErrNotExist) : core::Error(std::move(msg));
}

} // namespace

core::Result<ResourcePtr> FontFiles::open(const std::filesystem::path& path)
{
    auto keyOf = [](const struct stat& st) {
        return Key { std::uint64_t(st.st_dev), std::uint64_t(st.st_ino), std::int64_t(st.st_size),
            std::int64_t(st.st_mtim.tv_sec), std::int64_t(st.st_mtim.tv_nsec) };
    };
    // A file already held is found by stat alone: no second open.
    struct stat st {};
    // A failed stat is not reported here; the open below fails in turn and supplies the error.
    if (::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
        std::lock_guard lk(m_mu);
        if (auto it = m_files.find(keyOf(st)); it != m_files.end()) {
            if (auto held = it->second.lock())
                return held;
        }
    }

    Fd f { ::open(path.c_str(), O_RDONLY | O_CLOEXEC) };
    if (f.fd < 0)
        return core::fail(fileError("open", path, errno));
    // The path may have been replaced since the stat, so the key is taken again from the
    // descriptor whose bytes will be used.
    if (::fstat(f.fd, &st) != 0)
        return core::fail(fileError("stat", path, errno));
    if (!S_ISREG(st.st_mode))
        return core::fail(core::Error(fmt::format("open {}: not a regular file", path.string())));
    const Key key = keyOf(st);

    // Mapping and reading happen under the lock: two threads asking for the
    // same new file must not both read it.
    std::lock_guard lk(m_mu);
    // Another thread may have loaded the file between the first look-up and this lock.
    if (auto it = m_files.find(key); it != m_files.end()) {
        if (auto held = it->second.lock())
            return held;
    }
    // Entries whose resource is gone are dropped before a new one is added, so dead keys do not
    // pile up.
    std::erase_if(m_files, [](const auto& e) { return e.second.expired(); });

    std::string name = path.filename().string();
    ResourcePtr res;
    // A 20000-byte file is mapped, a 16000-byte one is read into a string.
    if (st.st_size >= kFontMapFrom) {
        res = mapResource(f.fd, size_t(st.st_size), std::move(name));
        if (!res)
            return core::fail(fileError("mmap", path, errno));
    } else {
        std::string data(size_t(st.st_size), '\0');
        size_t got = 0;
        while (got < data.size()) {
            ssize_t n = ::read(f.fd, data.data() + got, data.size() - got);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                return core::fail(fileError("read", path, errno));
            // The file ended before the size fstat gave; the resize below cuts off the unread
            // zeros.
            if (n == 0)
                break;
            got += size_t(n);
        }
        data.resize(got);
        res = makeResource(std::move(name), std::move(data));
    }
    m_opened.fetch_add(1, std::memory_order_relaxed);
    m_files[key] = res;
    return res;
}

} // namespace toolkit
