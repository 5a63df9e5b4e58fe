#pragma once

#include <functional>
#include <string>

#include "internal/core/Clock.h"
#include "internal/ui/runtime/DiagLog.h"

// Logs each press of the console's main buttons and drop-downs, and reports a
// handler that holds the UI thread for more than 150 ms. The wrappers run on
// the UI thread, inside the toolkit's event handling.
namespace ui {

// Longer than this is slow.
inline constexpr core::Duration uiActionSlowAfter = std::chrono::milliseconds(150);

// The wrapper of a tap handler: "ui_action button=%q", then the handler
// (when there is one) timed on `clock`. The clock must outlive the wrapper.
std::function<void()> instrumentedTap(DiagLoggerPtr logger, const core::Clock& clock, std::string name,
    std::function<void()> handler);
// The wrapper of a change handler: "ui_action select=%q value=%q", then the
// handler timed the same way.
std::function<void(const std::string&)> instrumentedChange(DiagLoggerPtr logger, const core::Clock& clock,
    std::string name, std::function<void(const std::string&)> handler);

// Replaces a button's tap handler (tapHandler / setTapHandler) by its wrapper;
// an absent button is left alone. Call once, after the handler is set.
template<class ButtonT>
void instrumentButton(const DiagLoggerPtr& logger, const core::Clock& clock, std::string name, ButtonT* button)
{
    if (!button)
        return;
    button->setTapHandler(instrumentedTap(logger, clock, std::move(name), button->tapHandler()));
}

// The same for a drop-down's change handler (changeHandler / setChangeHandler).
template<class SelectT>
void instrumentSelect(const DiagLoggerPtr& logger, const core::Clock& clock, std::string name, SelectT* select)
{
    if (!select)
        return;
    select->setChangeHandler(instrumentedChange(logger, clock, std::move(name), select->changeHandler()));
}

// The 25 buttons and 4 drop-downs the shell instruments, by the names the
// lines carry, in order.
extern const char* const instrumentedButtonNames[25];
extern const char* const instrumentedSelectNames[4];

} // namespace ui
