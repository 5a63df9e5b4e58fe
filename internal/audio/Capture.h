#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "internal/audio/Convert.h"
#include "internal/audio/Device.h"
#include "internal/core/Result.h"
#include "internal/platform/Audio.h"
#include "internal/platform/Processes.h"

// What the recorder and its capture task share about opening sources.
namespace audio {

struct CaptureDeviceList {
    std::vector<Device> devices;
    std::string defaultId; // empty when there is no default
};

std::vector<std::pair<std::string, std::string>> idsAndNames(const platform::EndpointList& list);

// The active capture endpoints; the default one is labelled "默认麦克风 - ...".
core::Result<CaptureDeviceList> enumerateCaptureDevices(platform::AudioSystem& audio);

// An opened source: the stream, the format our converters read, and for an
// application source the process captured and the playback streams heard.
struct OpenSource {
    std::unique_ptr<platform::CaptureStream> stream;
    MixFormat format;
    bool app = false;
    int pid = 0;
    std::vector<std::uint32_t> streams;
};

// Opens a capture endpoint; "" is the default one.
core::Result<OpenSource> openCaptureClient(platform::AudioSystem& audio, const std::string& id);

} // namespace audio
