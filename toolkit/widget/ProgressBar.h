#pragma once

#include "toolkit/widget/Widget.h"

namespace toolkit {

// Progress from min to max (0 to 1 by default) as a filled bar with the
// percentage written on it.
class ProgressBar : public Widget {
public:
    static std::shared_ptr<ProgressBar> make() { return std::make_shared<ProgressBar>(); }

    double value() const { return m_value; }
    // Clamped to [min, max].
    void setValue(double v);
    double min() const { return m_min; }
    double max() const { return m_max; }
    void setRange(double min, double max);
    // 0..1 of the way from min to max.
    double fraction() const;
    // The text shown, "NN%".
    std::string text() const;

protected:
    std::unique_ptr<WidgetRenderer> createRenderer() override;

private:
    double m_value = 0, m_min = 0, m_max = 1;
};

} // namespace toolkit
