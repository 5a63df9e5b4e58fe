#pragma once

#include <string>

namespace ui {

// Who hears how saving a recognition settings window went: the engine's
// follow-up after a save, and the one status text every outcome ends with.
// UI thread.
class ASRSettingsSavePort {
public:
    virtual ~ASRSettingsSavePort() = default;
    // After a save: what the engine reads again, and a reconnect.
    virtual void afterSave() = 0;
    virtual void postStatus(const std::string& text) = 0;
};

} // namespace ui
