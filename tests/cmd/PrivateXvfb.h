#pragma once

#include <string>

#include <sys/types.h>

// An X server of the test's own, without a window manager or compositor:
// the display the test runs on takes other tests' windows, and a test may
// end its own server while a program runs on it.
namespace cmdtest {

class PrivateXvfb {
public:
    // Starts the server and waits (a minute's hang guard) until it takes
    // connections.
    PrivateXvfb();
    // Ends the server when it still runs.
    ~PrivateXvfb();
    PrivateXvfb(const PrivateXvfb&) = delete;
    PrivateXvfb& operator=(const PrivateXvfb&) = delete;

    // Empty when the server did not start.
    const std::string& display() const { return m_display; }
    // Kills the server at once (SIGKILL) and reaps it: its clients' connections
    // break as when an X server crashes. False when it was not running.
    bool kill();
    // Stops the server (SIGSTOP), as a server that hangs: it still takes
    // connections, and answers nothing until it goes on (SIGCONT).
    bool freeze();
    bool thaw();

private:
    pid_t m_pid = -1;
    std::string m_display;
};

} // namespace cmdtest
