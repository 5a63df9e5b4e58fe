#pragma once

#include <filesystem>
#include <string>

#include "internal/ui/runtime/StatusLine.h"

// The sources of failures on the status line: each says when its failure
// begins and when it holds no more (StatusLine::fail, recover).
namespace ui::statusSource {

// Capture from the chosen input: the sound system or the device fails.
inline StatusSource capture() { return { "capture" }; }
// The listing of the output devices for voice output.
inline StatusSource outputDevices() { return { "output_devices" }; }
// The recogniser: its start, connection, key, errors and reconnects.
inline StatusSource recognition() { return { "recognition" }; }
// The service's recognition settings for the current region.
inline StatusSource recognitionSettings() { return { "recognition_settings" }; }
// The target languages' translations.
inline StatusSource translationTargets() { return { "translation_targets" }; }
// The upload of the settings to the account.
inline StatusSource settingsSync() { return { "settings_sync" }; }
// The upload of the recognition terms a correction added.
inline StatusSource recognitionTermsSync() { return { "recognition_terms_sync" }; }
// The queue of corrections waiting to be sent.
inline StatusSource pendingCorrections() { return { "pending_corrections" }; }
// The account's meeting plan.
inline StatusSource meetingPlan() { return { "meeting_plan" }; }
// The background window's picture.
inline StatusSource backgroundPicture() { return { "background_picture" }; }
// Script mode's saved state.
inline StatusSource scriptState() { return { "script_state" }; }
// A file the program saves, one source per file.
inline StatusSource store(const std::filesystem::path& file) { return { "store " + file.string() }; }

} // namespace ui::statusSource
