#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "toolkit/widget/Select.h"

namespace ui {

// A toolkit drop-down behind a select seam (recognition's engine select and
// sentence-cut select). Seam is the abstract drop-down its owner drives;
// keeping it a parameter lets the look room stay below the roads.
template<class Seam>
class ToolkitSelectSeam final : public Seam {
public:
    explicit ToolkitSelectSeam(std::shared_ptr<toolkit::Select> select)
        : m_select(std::move(select))
    {
    }
    std::vector<std::string> options() const override { return m_select->options(); }
    void setOptions(std::vector<std::string> options) override { m_select->setOptions(std::move(options)); }
    std::string selected() const override { return m_select->selected(); }
    void setSelected(const std::string& label) override { m_select->setSelected(label); }
    void setSelectedQuietly(const std::string& label) override { m_select->setSelectedQuietly(label); }
    void setChangeHandler(std::function<void(const std::string&)> fn) override { m_select->setChangeHandler(std::move(fn)); }
    void setEnabled(bool on) override
    {
        if (on)
            m_select->enable();
        else
            m_select->disable();
    }
    void refresh() override { m_select->refresh(); }
    const std::shared_ptr<toolkit::Select>& widget() const { return m_select; }

private:
    std::shared_ptr<toolkit::Select> m_select;
};

} // namespace ui
