/*
 * Reads monitors and window frame sizes through GLFW, and picks the monitor a pixel rectangle
 * belongs to. The choice works on the list handed in and makes no GLFW call. It takes the largest
 * overlap first, then the shortest distance from the rectangle's centre.
 */
#include "toolkit/Display.h"

#include <GLFW/glfw3.h>

#include <climits>

namespace toolkit {

namespace {

class GlfwDisplayInfo : public DisplayInfo {
public:
    std::vector<MonitorInfo> monitors() override
    {
        std::vector<MonitorInfo> out;
        int n = 0;
        GLFWmonitor** mons = glfwGetMonitors(&n);
        for (int i = 0; i < n; ++i) {
            MonitorInfo m;
            if (const char* name = glfwGetMonitorName(mons[i]))
                m.name = name;
            glfwGetMonitorPos(mons[i], &m.bounds.x, &m.bounds.y);
            if (const GLFWvidmode* mode = glfwGetVideoMode(mons[i])) {
                m.bounds.width = mode->width;
                m.bounds.height = mode->height;
            }
            glfwGetMonitorWorkarea(mons[i], &m.workArea.x, &m.workArea.y, &m.workArea.width, &m.workArea.height);
            // When the work area comes back empty, the full bounds stand in for it.
            if (m.workArea.width <= 0 || m.workArea.height <= 0)
                m.workArea = m.bounds;
            float sx = 1, sy = 1;
            glfwGetMonitorContentScale(mons[i], &sx, &sy);
            // Only the horizontal scale is kept; a value that isn't positive becomes 1.
            m.contentScale = sx > 0 ? sx : 1;
            out.push_back(std::move(m));
        }
        return out;
    }

    FrameExtents frameExtents(GLFWwindow* native) override
    {
        FrameExtents f;
        if (native)
            glfwGetWindowFrameSize(native, &f.left, &f.top, &f.right, &f.bottom);
        return f;
    }
};

} // namespace

std::unique_ptr<DisplayInfo> makeGlfwDisplayInfo() { return std::make_unique<GlfwDisplayInfo>(); }

std::optional<MonitorInfo> monitorFor(const std::vector<MonitorInfo>& monitors, const PixelRect& rect)
{
    if (monitors.empty())
        return std::nullopt;
    const MonitorInfo* best = nullptr;
    long bestArea = 0;
    for (auto& m : monitors) {
        auto in = m.bounds.intersect(rect);
        long area = long(in.width) * in.height;
        // Strictly greater, so the first of equal overlaps wins and an area of zero picks nothing.
        if (area > bestArea) {
            bestArea = area;
            best = &m;
        }
    }
    if (best)
        return *best;
    long cx = rect.x + rect.width / 2, cy = rect.y + rect.height / 2;
    long bestDist = LONG_MAX;
    for (auto& m : monitors) {
        // Zero while the centre lies within the monitor's span, else the gap to the nearer edge:
        // with bounds from 0 to 1920, a centre at 2000 gives 80 and one at -50 gives 50.
        long dx = std::max<long>({ m.bounds.x - cx, 0, cx - (m.bounds.x + m.bounds.width) });
        long dy = std::max<long>({ m.bounds.y - cy, 0, cy - (m.bounds.y + m.bounds.height) });
        long d = dx * dx + dy * dy;
        if (d < bestDist) {
            bestDist = d;
            best = &m;
        }
    }
    return *best;
}

} // namespace toolkit
