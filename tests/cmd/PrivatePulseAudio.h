#pragma once

#include <cstddef>
#include <filesystem>
#include <string>

#include <sys/types.h>

// A PulseAudio server of the test's own, with one null sink (its monitor is
// the default source): the server the test run shares takes other tests'
// streams, and a test may stop or end its own server while a program uses it.
namespace cmdtest {

class PrivatePulseAudio {
public:
    // Starts the server in a folder of its own and waits (a minute's hang
    // guard) until it takes connections.
    PrivatePulseAudio();
    // Ends the server (continued first when it was stopped).
    ~PrivatePulseAudio();
    PrivatePulseAudio(const PrivatePulseAudio&) = delete;
    PrivatePulseAudio& operator=(const PrivatePulseAudio&) = delete;

    // PULSE_SERVER for a client; empty when the server did not start.
    const std::string& server() const { return m_server; }
    // Stops the server with SIGSTOP: its socket stays open and nothing it
    // is sent is answered, as with a server that hangs.
    bool stop();
    bool resume();
    // The bytes its clients sent that it has not read yet: while it is
    // stopped, more than none means a client waits for an answer.
    std::size_t unreadBytes() const;
    // The connections clients made that it has not accepted: while it is
    // stopped, more than none means a client waits to be let in.
    std::size_t unacceptedConnections() const;

private:
    std::size_t queuedOnSocket(unsigned states) const;

    std::filesystem::path m_dir;
    pid_t m_pid = -1;
    std::string m_server;
};

} // namespace cmdtest
