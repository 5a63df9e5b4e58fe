/*
 * Builds the entries that device lists show and takes application ids apart. endpointDevices
 * serves the capture and playback lists alike, while an application that is not running gets its
 * entry from placeholderAppDevice.
 */
#include "internal/audio/Device.h"

#include "internal/core/Strings.h"

namespace audio {

bool IsAppDeviceID(std::string_view id) { return id.starts_with(kAppDevicePrefix); }

std::pair<std::string, bool> appExeFromDeviceID(std::string_view id)
{
    if (!IsAppDeviceID(id))
        return { {}, false };
    // "app: Player " gives "player" and true. A bare "app:" gives an empty name and false, so
    // captureLoop treats it as an endpoint id.
    std::string exe = core::toLower(core::trimSpace(id.substr(kAppDevicePrefix.size())));
    bool ok = !exe.empty();
    return { std::move(exe), ok };
}

std::string exeDisplayBase(std::string_view exe) { return std::string(exe); }

std::vector<Device> endpointDevices(const std::vector<std::pair<std::string, std::string>>& idsAndNames,
    const std::string& defaultId, std::string_view kind, std::string_view defaultPrefix)
{
    std::vector<Device> out;
    for (auto& [id, name] : idsAndNames) {
        // An empty id means the default endpoint when a capture source is opened, so such an entry
        // could not be told apart from it.
        if (id.empty())
            continue;
        Device d;
        d.Kind = std::string(kind);
        d.Label = std::string(core::trimSpace(name));
        // Settled before the default prefix is added, so the default entry also falls back to its
        // id.
        if (d.Label.empty())
            d.Label = id;
        if (id == defaultId)
            d.Label = std::string(defaultPrefix) + d.Label;
        d.DeviceID = id;
        d.HardwareInterface = "pulseaudio";
        out.push_back(std::move(d));
    }
    return out;
}

Device placeholderAppDevice(std::string_view id)
{
    Device d;
    d.Kind = "apploopback";
    d.DeviceID = std::string(id);
    d.Label = std::string(kAppLabelPrefix) + exeDisplayBase(appExeFromDeviceID(id).first) + "（未打开）";
    d.ChannelCount = 1;
    d.SampleRate = 16000;
    d.HardwareInterface = "pulseaudio-stream-monitor";
    return d;
}

} // namespace audio
