#pragma once

#include <functional>
#include <memory>
#include <string>

#include "internal/core/Environment.h"

namespace toolkit {
class Application;
}

// The test control channel: lets a test that started the program as a child
// drive it through a socket the child inherited. Built only with the CMake
// option ST_TEST_CHANNEL (on in the debug preset, off in release); without
// it, or without the environment variable naming an inherited socket, there
// is no channel and the program behaves as it always does.
//
// Requests and replies are one JSON object a line:
//   {"cmd":"windows"}                                  -> {"ok":true,"windows":[{"title","visible","x","y","width","height"}]}
//   {"cmd":"texts","window":T}                         -> {"ok":true,"texts":[...]}
//   {"cmd":"tap","window":T,"caption":C}               -> {"ok":true}
//   {"cmd":"pick","window":T,"caption":C,"option":O}   -> {"ok":true}
//   {"cmd":"type","window":T,"text":S[,"entry":n]}     -> {"ok":true}
//   {"cmd":"png","window":T,"path":P}                  -> {"ok":true}
//   {"cmd":"reveal","window":T,"caption":C}            -> {"ok":true} (or "placeholder":P for an entry)
//   {"cmd":"choose","window":T,"option":O}             -> {"ok":true}, O's radio button tapped
//   {"cmd":"wheel","window":T,"steps":N}               -> {"ok":true}, the wheel turned N steps down
//                                                         (up when negative) over the window's middle
//   {"cmd":"recent_swaps_ms"[,"window":T][,"since_ms":S]}
//                                                      -> {"ok":true,"now_ms":N,"windows":[{"title","swaps_ms":[...]}]}
//   {"cmd":"quit"}                                     -> {"ok":true}, then the quit handler runs
// "window" is an exact title; without it, the first visible window (for
// "recent_swaps_ms": every open window). Times are milliseconds of the steady
// clock, the latest swaps of each window oldest first. A
// failure replies {"ok":false,"error":"..."}.
namespace toolkit::test {

// The variable holding the inherited socket's descriptor number.
inline constexpr const char* controlChannelFdVariable = "SIMULTALK_TEST_CHANNEL_FD";

class ControlChannel {
public:
    // Whether this build has the channel.
    static bool built();
    // The channel `env` names, or null: not built, variable unset, or not
    // naming a socket. The socket is closed on exec; the program's entry
    // keeps the variable from the programs it starts.
    static std::unique_ptr<ControlChannel> openFromEnvironment(const core::Environment& env);

    ~ControlChannel();
    ControlChannel(const ControlChannel&) = delete;
    ControlChannel& operator=(const ControlChannel&) = delete;

    // What "quit" does; without one, Application::quit.
    void setQuitHandler(std::function<void()> fn);

    // Serves the requests that have arrived, in order, on the UI thread;
    // never waits for more. Call once per frame: channel.serveFrame(app).
    void serveFrame(Application& app);

    // The test end hung up (or the socket failed): nothing more is served.
    bool closed() const;

    struct Impl;

private:
    explicit ControlChannel(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> m_impl;
};

} // namespace toolkit::test
