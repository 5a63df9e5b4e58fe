#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "toolkit/Geometry.h"

struct GLFWwindow;

namespace toolkit {

struct MonitorInfo {
    std::string name;
    PixelRect bounds; // screen pixels
    PixelRect workArea; // screen pixels, without panels and docks
    float contentScale = 1;
};

// Frame edges a window manager adds around a decorated window, in pixels.
struct FrameExtents {
    int left = 0, top = 0, right = 0, bottom = 0;
};

// Where the toolkit learns about monitors and window frames. The GLFW one is
// the default; tests install their own, because under Xvfb there is one
// monitor and no window manager.
class DisplayInfo {
public:
    virtual ~DisplayInfo() = default;
    virtual std::vector<MonitorInfo> monitors() = 0;
    virtual FrameExtents frameExtents(GLFWwindow* native) = 0;
};

std::unique_ptr<DisplayInfo> makeGlfwDisplayInfo();

// The monitor holding most of `rect`, else the one nearest to its centre.
std::optional<MonitorInfo> monitorFor(const std::vector<MonitorInfo>& monitors, const PixelRect& rect);

} // namespace toolkit
