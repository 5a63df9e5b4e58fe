#pragma once

#include <string>

namespace ui {

// The control window's status line ("状态：..."), the one place both roads
// and recognition control write their state to. UI thread.
class StatusLine {
public:
    virtual ~StatusLine() = default;
    virtual void setStatusText(const std::string& text) = 0;
};

} // namespace ui
