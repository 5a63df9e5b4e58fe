#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace audio {

// One entry of a device list, for capture and for playback.
struct Device {
    std::string Kind;  // "audioinput", "apploopback" or "audiooutput"
    std::string Label; // what the drop-down shows
    std::string DeviceID;
    std::string GroupID; // always empty
    int ChannelCount = 0;
    int SampleRate = 0;
    std::string HardwareInterface;

    friend bool operator==(const Device&, const Device&) = default;
};

inline constexpr std::string_view kAppDevicePrefix = "app:";
inline constexpr std::string_view kAppLabelPrefix = "电脑声音·";

// The id names the sound of one application ("app:" + executable name).
bool IsAppDeviceID(std::string_view id);
// The executable name of an application id, trimmed and lower-cased; ok when
// it is not empty.
std::pair<std::string, bool> appExeFromDeviceID(std::string_view id);
// How an executable is named to the operator when nothing better is known.
// Linux executables carry no extension, so the file name is kept whole.
std::string exeDisplayBase(std::string_view exe);
// The entries of a list of endpoints: labelled with the trimmed name (the id
// when there is none), the default one with `defaultPrefix` in front.
std::vector<Device> endpointDevices(const std::vector<std::pair<std::string, std::string>>& idsAndNames,
    const std::string& defaultId, std::string_view kind, std::string_view defaultPrefix);

// The entry that stands for a chosen application that is not running.
Device placeholderAppDevice(std::string_view id);

} // namespace audio
