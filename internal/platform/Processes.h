#pragma once

#include <memory>
#include <string>
#include <vector>

#include "internal/core/Environment.h"
#include "internal/core/Result.h"

// The process table and what names an application: /proc, the X11 window
// list (_NET_WM_PID) and the desktop entries. Tests use FakeProcesses.
namespace platform {

struct ProcessEntry {
    int pid = 0;
    int parent = 0;
    std::string exe; // executable file name as stored (not lower-cased)
};

class Processes {
public:
    virtual ~Processes() = default;
    virtual core::Result<std::vector<ProcessEntry>> snapshot() = 0;
    // Full path of the executable; empty when it cannot be read.
    virtual std::string imagePath(int pid) = 0;
    virtual bool alive(int pid) = 0;
    virtual int selfPid() = 0;
    // Process ids of the visible top-level application windows, in window
    // order (repeats allowed; at most 4096 windows are looked at). Empty when
    // there is no X display.
    virtual std::vector<int> windowPids() = 0;
    // The Name of the desktop entry that starts this executable; empty when
    // none is found.
    virtual std::string desktopName(const std::string& imagePath, const std::string& exe) = 0;
};

// /proc, X11 and the XDG application folders; `env` names the display
// (DISPLAY), the program search path and the XDG data folders. The
// application context makes one and passes it down.
std::shared_ptr<Processes> newLinuxProcesses(core::Environment env);

} // namespace platform
