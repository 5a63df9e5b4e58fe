#pragma once

// The files a user may leave where the program keeps its stores, made for a
// test: one the user cannot read, a FIFO, a link to an endless device, a
// huge sparse file, and a disk with no room left.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/capability.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace filefaults {

namespace fs = std::filesystem;

// Until destroyed, the calling thread is held by file permissions as any
// user is: for root, the two capabilities that pass over them
// (CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH) leave the thread's effective set,
// and come back at the end. A file of mode 0000 then cannot be opened by
// this thread, while the test's other threads are unchanged.
class HeldByPermissions {
public:
    HeldByPermissions()
    {
        if (!get(m_saved))
            return;
        Caps held = m_saved;
        for (int cap : { CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH })
            held.data[cap / 32].effective &= ~(1u << (cap % 32));
        m_changed = set(held);
    }
    ~HeldByPermissions()
    {
        if (m_changed)
            set(m_saved);
    }
    HeldByPermissions(const HeldByPermissions&) = delete;
    HeldByPermissions& operator=(const HeldByPermissions&) = delete;

private:
    struct Caps {
        __user_cap_header_struct header { _LINUX_CAPABILITY_VERSION_3, 0 };
        __user_cap_data_struct data[2] {};
    };
    static bool get(Caps& c) { return ::syscall(SYS_capget, &c.header, c.data) == 0; }
    static bool set(Caps& c) { return ::syscall(SYS_capset, &c.header, c.data) == 0; }

    Caps m_saved;
    bool m_changed = false;
};

// A file this process's threads read only while not HeldByPermissions.
inline void makeUnreadable(const fs::path& file, const std::string& content)
{
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << content;
    fs::permissions(file, fs::perms::none);
}

// Whether `file` can be opened for reading by the calling thread.
inline bool readable(const fs::path& file)
{
    int fd = ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
}

inline bool makeFifo(const fs::path& file)
{
    fs::create_directories(file.parent_path());
    return ::mkfifo(file.c_str(), 0600) == 0;
}

// A file of `bytes` that holds no blocks (a hole), so a test may make one
// of a gibibyte.
inline bool makeSparse(const fs::path& file, off_t bytes)
{
    fs::create_directories(file.parent_path());
    int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    const bool ok = ::ftruncate(fd, bytes) == 0;
    ::close(fd);
    return ok;
}

inline void linkTo(const fs::path& target, const fs::path& file)
{
    fs::create_directories(file.parent_path());
    fs::create_symlink(target, file);
}

// The kinds of file a store may find in its place that are no file to read,
// each with the words its refusal says: one the user cannot read (holding
// `content`), a FIFO nobody writes to, a link to an endless device, a
// gibibyte of holes.
struct Hostile {
    const char* name;
    std::function<void(const fs::path&)> make;
    const char* says;
};
inline std::vector<Hostile> hostileFiles(std::string content = "{}")
{
    return {
        { "unreadable", [content](const fs::path& p) { makeUnreadable(p, content); }, "Permission denied" },
        { "FIFO", [](const fs::path& p) { makeFifo(p); }, "not a regular file (a FIFO)" },
        { "link to /dev/zero", [](const fs::path& p) { linkTo("/dev/zero", p); }, "not a regular file (a character device)" },
        { "1 GiB sparse", [](const fs::path& p) { makeSparse(p, off_t(1) << 30); }, "larger than" },
    };
}

// What stands at a path (its inode, kind and mode, size), so a test can
// tell it was left as it was: not removed, not replaced, not changed.
struct Standing {
    ino_t inode = 0;
    mode_t mode = 0;
    off_t size = -1;
    friend bool operator==(const Standing&, const Standing&) = default;
};
inline Standing standing(const fs::path& p)
{
    struct stat st {};
    if (::lstat(p.c_str(), &st) != 0)
        return {};
    return { st.st_ino, st.st_mode, st.st_size };
}

// Runs `prepare`, then `body`, on a thread of its own that sees `folder` as
// a small disk (a tmpfs of `bytes` in a mount namespace of that thread's
// own), filled after `prepare` so no write finds room. Nothing outside the
// thread sees the disk; it goes with the thread. An empty text when both
// ran, else why the disk could not be made (a container may forbid the
// mount: the caller skips).
inline std::string onFullDisk(const fs::path& folder, std::size_t bytes, const std::function<void()>& prepare,
    const std::function<void()>& body)
{
    std::string why;
    std::exception_ptr thrown;
    std::thread([&] {
        try {
            fs::create_directories(folder);
            if (::unshare(CLONE_NEWNS | CLONE_FS) != 0) {
                why = std::string("unshare: ") + std::strerror(errno);
                return;
            }
            if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
                why = std::string("private mounts: ") + std::strerror(errno);
                return;
            }
            const std::string options = "size=" + std::to_string(bytes) + ",mode=0755";
            if (::mount("tmpfs", folder.c_str(), "tmpfs", 0, options.c_str()) != 0) {
                why = std::string("mount tmpfs: ") + std::strerror(errno);
                return;
            }
            prepare();
            // Filled to the last byte.
            const fs::path filler = folder / ".filler";
            int fd = ::open(filler.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
            if (fd >= 0) {
                const std::string block(4096, 'f');
                while (::write(fd, block.data(), block.size()) > 0) {
                }
                while (::write(fd, block.data(), 1) > 0) {
                }
                ::close(fd);
            }
            body();
            ::umount2(folder.c_str(), MNT_DETACH);
        } catch (...) {
            thrown = std::current_exception();
        }
    }).join();
    if (thrown)
        std::rethrow_exception(thrown);
    return why;
}

// What a case that needs a small disk says when onFullDisk could not make
// one: a line of its own on standard error and a test property, besides the
// skip, so a run without mount rights shows which cases it did not run.
inline void sayNotRunWithoutSmallDisk(const std::string& why)
{
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    const std::string name = info ? std::string(info->test_suite_name()) + "." + info->name() : std::string("?");
    std::fprintf(stderr,
        "\n*** FULL-DISK CASE NOT RUN: %s needs a small tmpfs mounted in a mount namespace of its own, and this "
        "machine refused it (%s). Run the suite as root with mount rights (CAP_SYS_ADMIN) to cover it. ***\n\n",
        name.c_str(), why.c_str());
    ::testing::Test::RecordProperty("full_disk_not_run", why);
}

} // namespace filefaults

// Skips the calling case, saying clearly that its full disk could not be made.
#define ST_SKIP_WITHOUT_SMALL_DISK(why)                  \
    do {                                                 \
        ::filefaults::sayNotRunWithoutSmallDisk(why);    \
        GTEST_SKIP() << "no small disk here: " << (why); \
    } while (0)
