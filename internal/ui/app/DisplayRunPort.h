#pragma once

#include <string>

namespace ui {

// The subtitle windows as a run's start, stop and clear reach them. UI thread.
class DisplayRunPort {
public:
    virtual ~DisplayRunPort() = default;
    virtual void setSourceWindowTitle() = 0;
    // The language windows follow the selected targets and the last
    // request's signature is forgotten, on the window-operation worker;
    // returns once that ran.
    virtual void resyncLanguageWindowsAndWait(const std::string& label) = 0;
    // The speaker window's stream and the single window's source row.
    virtual void clearSourceDisplays() = 0;
};

} // namespace ui
