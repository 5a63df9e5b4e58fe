/*
 * Computes a scale cap for small screens and keeps, under one mutex, the window and minimum size
 * it is based on.
 */
#include "toolkit/ScaleReference.h"

#include <cmath>

namespace toolkit {

float fitScale(int workWidth, int workHeight, const FrameExtents& frame, Size minSize)
{
    float w = minSize.width, h = minSize.height;
    if (w <= 0 || h <= 0 || workWidth < 1 || workHeight < 1)
        return 0;
    float fw = float(frame.left + frame.right), fh = float(frame.top + frame.bottom);
    double fit = std::min((0.9 * workHeight - fh) / h, (0.95 * workWidth - fw) / w);
    // The small addend keeps a fit just under a step through rounding from losing that step. With
    // a 1920x1080 work area, a 30 pixel frame height and a 1000x900 minimum, fit is 942 / 900 =
    // 1.047, giving 1.0.
    float limit = float(std::floor(fit / 0.05 + 0.000001) * 0.05);
    return limit < 0.8f ? 0.8f : limit;
}

void ScaleReference::set(const Window* w, Size minSize)
{
    std::lock_guard lk(m_mu);
    m_window = w;
    m_size = w ? minSize : Size {};
}

std::pair<const Window*, Size> ScaleReference::get() const
{
    std::lock_guard lk(m_mu);
    return { m_window, m_size };
}

bool ScaleReference::checkScaleReference(const Window* w, Size now)
{
    std::lock_guard lk(m_mu);
    if (!w || w != m_window)
        return false;
    auto moved = [](float recorded, float current) {
        // Measured against the recorded size, so small drifts add up: from 500, 505 is ignored and
        // 511 counts.
        return recorded <= 0 || std::fabs(current - recorded) > 0.02f * recorded;
    };
    if (!moved(m_size.width, now.width) && !moved(m_size.height, now.height))
        return false;
    m_size = now;
    return true;
}

} // namespace toolkit
