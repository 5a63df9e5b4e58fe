#pragma once

#include <string_view>

namespace ui {

// Settings sync as the console windows tell it that a synced list changed
// (the web service fills it; without a login it does nothing). UI thread.
class SettingsSyncPort {
public:
    virtual ~SettingsSyncPort() = default;
    virtual void markChanged(std::string_view key) = 0;
};
} // namespace ui
