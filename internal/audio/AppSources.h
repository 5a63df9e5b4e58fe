#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "internal/audio/Capture.h"
#include "internal/audio/Device.h"
#include "internal/core/Result.h"
#include "internal/platform/Audio.h"
#include "internal/platform/Processes.h"

// Application sound sources: the applications that play sound or own a
// window, named for the device list, and the capture of one application's
// sound (with its child processes) through per-stream monitors.
namespace audio {

struct ProcessInfo {
    std::string exe; // lower case
    int parent = 0;
};
using ProcessTable = std::unordered_map<int, ProcessInfo>;

// The reopen signal when the sound now comes from another process or other
// playback streams. Never shown.
inline const core::Error ErrAppProcessChanged { "app process changed" };
inline const core::Error ErrAppLoopbackUnsupported {
    "当前音频系统不支持只采集指定软件的声音，需要 PulseAudio 或 PipeWire 音频服务"
};
inline const core::Error ErrAppClosed { "所选软件已经关闭，重新打开后会自动继续采集" };
inline const core::Error ErrAppCaptureTimeout { "采集软件声音超时：系统没有响应，请重试" };

// Executables never offered: sound servers, display servers, the desktop
// shell and session services.
bool isExcludedApp(const std::string& exe);

bool AppLoopbackSupported(platform::AudioSystem& audio);
core::Result<ProcessTable> snapshotProcesses(platform::Processes& procs);
bool selfProcessTree(const ProcessTable& table, int pid, int self);
int rootAppProcess(const ProcessTable& table, int pid);
// Processes whose playback streams exist (system sounds excluded), in stream
// order; a process may appear more than once. Failures give fewer entries.
std::vector<int> audioSessionPIDs(platform::AudioSystem& audio);
std::string appFriendlyName(platform::Processes& procs, const std::string& imagePath, const std::string& exe);

// The friendly names found so far, by image path (case folded) and
// executable: each is looked up once for the cache's life. The recorder
// owns the one its source lists use. Any thread.
class AppNameCache {
public:
    std::string cachedAppFriendlyName(platform::Processes& procs, const std::string& imagePath, const std::string& exe);

private:
    std::mutex m_mu;
    std::map<std::string, std::string> m_names;
};

// Applications with sound first (in stream order), then applications with
// a window (sorted by label); names from `names`. Never fails.
std::vector<Device> listAudioAppDevices(platform::AudioSystem& audio, platform::Processes& procs, AppNameCache& names);
std::vector<Device> enumerateAppDevices(platform::AudioSystem& audio, platform::Processes& procs, AppNameCache& names);

struct AppRoot {
    int pid = 0;
    bool viaSession = false;
};
core::Result<AppRoot> findAppRootPID(platform::AudioSystem& audio, platform::Processes& procs, const std::string& exe);

// None while capture may go on; ErrAppClosed-like text when the process is
// gone; ErrAppProcessChanged when the sound moved.
core::Result<> appCaptureCheck(platform::AudioSystem& audio, platform::Processes& procs, const std::string& exe,
    int pid, const std::vector<std::uint32_t>& streams);

core::Result<OpenSource> openAppCaptureClient(platform::AudioSystem& audio, platform::Processes& procs,
    const std::string& exe);

} // namespace audio
