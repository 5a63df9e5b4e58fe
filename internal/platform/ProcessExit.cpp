#include "internal/platform/ProcessExit.h"

#include <cstdint>
#include <cerrno>
#include <memory>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace platform {

namespace {

// The time-out's wake-up: an eventfd the clock's timer writes to. It is
// owned jointly with the timer callback, so a callback that fires after the
// wait returned never writes to a closed (or reused) descriptor.
struct Wake {
    int fd = -1;
    ~Wake()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

int openPidfd(int pid)
{
#ifdef SYS_pidfd_open
    return static_cast<int>(::syscall(SYS_pidfd_open, static_cast<pid_t>(pid), 0));
#else
    errno = ENOSYS;
    return -1;
#endif
}

} // namespace

ExitWait waitForExit(int pid, core::Duration timeout, core::Clock& clock)
{
    if (pid <= 0)
        return ExitWait::NotFound;
    int pidfd = openPidfd(pid);
    if (pidfd < 0)
        return ExitWait::NotFound; // ESRCH: gone; EPERM and others: not ours to wait on
    if (timeout <= core::Duration::zero()) {
        pollfd fd { pidfd, POLLIN, 0 };
        int n = ::poll(&fd, 1, 0);
        ::close(pidfd);
        return n > 0 ? ExitWait::Ended : ExitWait::TimedOut;
    }
    auto wake = std::make_shared<Wake>();
    wake->fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wake->fd < 0) {
        ::close(pidfd);
        return ExitWait::NotFound;
    }
    core::Timer timer = clock.after(timeout, [wake] {
        std::uint64_t one = 1;
        (void)!::write(wake->fd, &one, sizeof one);
    });
    ExitWait result = ExitWait::TimedOut;
    for (;;) {
        pollfd fds[2] = { { pidfd, POLLIN, 0 }, { wake->fd, POLLIN, 0 } };
        int n = ::poll(fds, 2, -1);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            result = ExitWait::NotFound;
            break;
        }
        if (fds[0].revents != 0) {
            result = ExitWait::Ended;
            break;
        }
        if (fds[1].revents != 0)
            break;
    }
    timer.cancel();
    ::close(pidfd);
    return result;
}

} // namespace platform
