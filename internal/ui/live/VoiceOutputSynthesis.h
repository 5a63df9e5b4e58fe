#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "internal/dashscope/Region.h"
#include "internal/tts/Config.h"
#include "internal/tts/Engine.h"
#include "internal/tts/VoiceOutput.h"
#include "internal/ui/app/AppContext.h"

// Speech synthesis reaches DashScope the way recognition and translation
// do: on the context's region hosts, trusting the context's extra
// certificates, so one overrides file points all three at the same place.
namespace ui {

struct VoiceOutputSynthesis {
    // The settings the engine was built with (the manager takes a copy).
    tts::Config config;
    std::shared_ptr<tts::Engine> engine;
    // The file names an address of its own: no region moves it.
    bool ownBaseURL = false;
};

// Reads the synthesis settings (blank path: the default file; a file that
// cannot be read or decoded is logged and start-up goes on with what was
// read), puts them on `region` with the address built from the context's
// hosts, and builds the engine on the program's WebSocket transport.
VoiceOutputSynthesis startVoiceOutputSynthesis(const AppContext& ctx, std::string_view path, std::string_view region,
    const std::function<void(const std::string&)>& log);

// The settings on `region`: the region normalised and, unless the file
// names its own address, the inference address of that region's host for
// the settings' workspace.
tts::Config voiceOutputConfigFor(tts::Config cfg, std::string_view region, const dashscope::RegionSettings& regions);

// Start-up settles the region after the recognition engines: voice output
// follows it (its address too, unless the file named one), and the slots
// pick their voices for it.
void settleVoiceOutputRegion(tts::VoiceOutputManager& voice, const VoiceOutputSynthesis& synthesis,
    std::string_view region, const dashscope::RegionSettings& regions);

} // namespace ui
