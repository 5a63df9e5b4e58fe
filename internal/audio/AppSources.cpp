/*
 * Finds the applications whose sound can be captured, and opens and rechecks the capture of one.
 * Both the list and the capture start from a scan, which pairs a process table with the current
 * playback streams. Each process is traced up to the topmost ancestor running the same executable,
 * and that root stands for the application. openAppCaptureClient records the root's pid and stream
 * indexes, and appCaptureCheck compares such values with a new scan to tell whether the capture
 * must be reopened. This program's own process tree is left out throughout.
 */
#include "internal/audio/AppSources.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <set>

#include "internal/core/Format.h"
#include "internal/core/Strings.h"

namespace audio {

namespace {

// Bounds each walk up the parents, so a loop in the table cannot hang it.
constexpr int kMaxChainSteps = 32;

// Entries must be lower case, because they are compared with the names that snapshotProcesses has
// folded.
const std::set<std::string, std::less<>>& excludedApps()
{
    static const std::set<std::string, std::less<>> names {
        // sound servers and their helpers
        "pulseaudio", "pipewire", "pipewire-pulse", "pipewire-media-session", "wireplumber", "jackd", "jackdbus",
        "speech-dispatcher", "canberra-gtk-play",
        // display servers
        "xorg", "x", "xwayland", "xvfb", "xephyr",
        // desktop shells, panels and window managers
        "gnome-shell", "plasmashell", "kwin_x11", "kwin_wayland", "mutter", "xfwm4", "xfce4-panel", "xfdesktop",
        "cinnamon", "muffin", "marco", "mate-panel", "lxpanel", "lxqt-panel", "openbox", "budgie-wm",
        "budgie-panel",
        // session services
        "gnome-session-binary", "xfce4-session", "ksmserver", "systemd", "dbus-daemon", "xdg-desktop-portal",
        "xdg-desktop-portal-gtk", "xdg-desktop-portal-gnome", "ibus-daemon", "fcitx", "fcitx5",
    };
    return names;
}

// One look at the processes and the playback streams.
struct AppScan {
    ProcessTable table;
    std::vector<platform::PlaybackStreamInfo> streams;
    // Tells a failed listing from one without streams; appCaptureCheck must not take a failure for
    // streams that ended.
    bool streamsRead = false;
};

bool isSystemSound(const platform::PlaybackStreamInfo& s) { return s.role == "event"; }

std::vector<int> sessionPIDs(const std::vector<platform::PlaybackStreamInfo>& streams)
{
    std::vector<int> pids;
    for (auto& s : streams) {
        if (s.pid > 0 && !isSystemSound(s))
            pids.push_back(s.pid);
    }
    return pids;
}

// The playback streams of a process tree, in index order.
std::vector<std::uint32_t> streamsOfTree(const AppScan& scan, int root)
{
    std::vector<std::uint32_t> out;
    for (auto& s : scan.streams) {
        if (s.pid > 0 && selfProcessTree(scan.table, s.pid, root))
            out.push_back(s.index);
    }
    // appCaptureCheck compares two of these lists with !=, so a mere change in listing order must
    // not count as a change.
    std::sort(out.begin(), out.end());
    return out;
}

// Prefers a root that owns a playback stream, in stream order, then falls back to a running
// process without one. `exe` must be lower case to match the table.
core::Result<AppRoot> findRoot(const AppScan& scan, const std::string& exe, int self)
{
    for (int pid : sessionPIDs(scan.streams)) {
        int root = rootAppProcess(scan.table, pid);
        auto it = scan.table.find(root);
        if (it != scan.table.end() && it->second.exe == exe && !selfProcessTree(scan.table, root, self))
            return AppRoot { root, true };
    }
    int best = 0;
    for (auto& [pid, p] : scan.table) {
        // Only a process that is its own root counts, so a child of the same executable is never
        // chosen.
        if (p.exe != exe || rootAppProcess(scan.table, pid) != pid || selfProcessTree(scan.table, pid, self))
            continue;
        // The table has no fixed order; taking the lowest pid makes the choice repeatable for the
        // same processes.
        if (best == 0 || pid < best)
            best = pid;
    }
    if (best != 0)
        return AppRoot { best, false };
    return core::fail(core::sprintf("所选软件（%s）没有在运行，请先打开它再开始翻译", exeDisplayBase(exe)));
}

// Only a failed process snapshot is an error. Without the streams the scan is still usable, with
// an empty list.
core::Result<AppScan> scan(platform::AudioSystem& audio, platform::Processes& procs)
{
    AppScan s;
    s.table = TRY(snapshotProcesses(procs));
    if (auto streams = audio.listPlaybackStreams()) {
        s.streams = std::move(*streams);
        s.streamsRead = true;
    }
    return s;
}

} // namespace

bool isExcludedApp(const std::string& exe) { return excludedApps().contains(exe); }

bool AppLoopbackSupported(platform::AudioSystem& audio) { return audio.supportsStreamCapture(); }

core::Result<ProcessTable> snapshotProcesses(platform::Processes& procs)
{
    auto list = TRY(procs.snapshot());
    ProcessTable t;
    t.reserve(list.size());
    for (auto& p : list)
        t[p.pid] = { core::toLower(p.exe), p.parent };
    return t;
}

// Whether pid is `self` or one of its descendants (also used for any root).
bool selfProcessTree(const ProcessTable& table, int pid, int self)
{
    // The first step tests pid itself, so a root belongs to its own tree even when the table lacks
    // it.
    for (int i = 0; i < kMaxChainSteps; ++i) {
        if (pid == self)
            return true;
        auto it = table.find(pid);
        if (it == table.end() || it->second.parent == pid)
            return false;
        pid = it->second.parent;
    }
    return false;
}

// Climbs while the parent runs the same executable. If 300 and its parent 200 share a name and
// 200's parent 100 is a shell, the result is 200. A pid missing from the table comes back
// unchanged, so callers look the result up again.
int rootAppProcess(const ProcessTable& table, int pid)
{
    for (int i = 0; i < kMaxChainSteps; ++i) {
        auto it = table.find(pid);
        if (it == table.end())
            break;
        int parent = it->second.parent;
        auto pit = table.find(parent);
        if (pit == table.end() || parent == pid || pit->second.exe != it->second.exe)
            break;
        pid = parent;
    }
    return pid;
}

std::vector<int> audioSessionPIDs(platform::AudioSystem& audio)
{
    auto streams = audio.listPlaybackStreams();
    return streams ? sessionPIDs(*streams) : std::vector<int> {};
}

std::string appFriendlyName(platform::Processes& procs, const std::string& imagePath, const std::string& exe)
{
    std::string name(core::trimSpace(procs.desktopName(imagePath, exe)));
    return name.empty() ? exeDisplayBase(exe) : name;
}

std::string AppNameCache::cachedAppFriendlyName(platform::Processes& procs, const std::string& imagePath,
    const std::string& exe)
{
    const std::string key = core::toLower(imagePath) + "|" + exe;
    {
        std::lock_guard lk(m_mu);
        if (auto it = m_names.find(key); it != m_names.end())
            return it->second;
    }
    // Looked up unlocked: the desktop entries are files to read.
    std::string name = appFriendlyName(procs, imagePath, exe);
    std::lock_guard lk(m_mu);
    // Another thread may have stored the name meanwhile; emplace then keeps that entry, and both
    // callers return the same name.
    return m_names.emplace(key, name).first->second;
}

std::vector<Device> listAudioAppDevices(platform::AudioSystem& audio, platform::Processes& procs, AppNameCache& names)
{
    if (!AppLoopbackSupported(audio))
        return {};
    auto s = scan(audio, procs);
    if (!s)
        return {};
    const int self = procs.selfPid();
    std::set<std::string> listed;
    std::vector<Device> fromSessions, fromWindows;
    // Both passes share `listed`, so an executable appears once however many processes, streams or
    // windows it has.
    auto add = [&](int pid, std::vector<Device>& into) {
        if (selfProcessTree(s->table, pid, self))
            return;
        int root = rootAppProcess(s->table, pid);
        auto it = s->table.find(root);
        if (it == s->table.end())
            return;
        const std::string& exe = it->second.exe;
        if (exe.empty() || listed.contains(exe) || isExcludedApp(exe))
            return;
        listed.insert(exe);
        Device d;
        d.Kind = "apploopback";
        d.Label = std::string(kAppLabelPrefix) + names.cachedAppFriendlyName(procs, procs.imagePath(root), exe);
        d.DeviceID = std::string(kAppDevicePrefix) + exe;
        d.ChannelCount = 1;
        d.SampleRate = 16000;
        d.HardwareInterface = "pulseaudio-stream-monitor";
        into.push_back(std::move(d));
    };
    // Sessions go first, so an application with both sound and a window is placed among those with
    // sound.
    for (int pid : sessionPIDs(s->streams))
        add(pid, fromSessions);
    for (int pid : procs.windowPids())
        add(pid, fromWindows);
    std::stable_sort(fromWindows.begin(), fromWindows.end(),
        [](const Device& a, const Device& b) { return a.Label < b.Label; });
    fromSessions.insert(fromSessions.end(), fromWindows.begin(), fromWindows.end());
    return fromSessions;
}

std::vector<Device> enumerateAppDevices(platform::AudioSystem& audio, platform::Processes& procs, AppNameCache& names)
{
    return listAudioAppDevices(audio, procs, names);
}

core::Result<AppRoot> findAppRootPID(platform::AudioSystem& audio, platform::Processes& procs, const std::string& exe)
{
    auto s = TRY(scan(audio, procs));
    return findRoot(s, exe, procs.selfPid());
}

core::Result<> appCaptureCheck(platform::AudioSystem& audio, platform::Processes& procs, const std::string& exe,
    int pid, const std::vector<std::uint32_t>& streams)
{
    // Tested before the scan, so a closed application is reported as closed and not as a changed
    // process.
    if (!procs.alive(pid))
        return std::unexpected(ErrAppClosed);
    // A failed scan proves no change, so the capture goes on.
    auto s = scan(audio, procs);
    if (!s)
        return {};
    auto root = findRoot(*s, exe, procs.selfPid());
    // A root found without a stream is only the lowest matching pid and may differ from the
    // captured one while the application is silent, so it does not force a reopen.
    if (root && root->viaSession && root->pid != pid)
        return std::unexpected(ErrAppProcessChanged);
    // The application started or ended a playback stream: a monitor only
    // hears the streams it was opened on, so reopen on the current ones.
    if (s->streamsRead && streamsOfTree(*s, pid) != streams)
        return std::unexpected(ErrAppProcessChanged);
    return {};
}

core::Result<OpenSource> openAppCaptureClient(platform::AudioSystem& audio, platform::Processes& procs,
    const std::string& exe)
{
    if (!AppLoopbackSupported(audio))
        return std::unexpected(ErrAppLoopbackUnsupported);
    auto s = TRY(scan(audio, procs));
    AppRoot root = TRY(findRoot(s, exe, procs.selfPid()));
    OpenSource src;
    src.app = true;
    src.pid = root.pid;
    // Empty when the application runs but plays nothing; appCaptureCheck then signals a change
    // once its tree has a stream.
    src.streams = streamsOfTree(s, root.pid);
    src.format = kPCM16Mono16k;
    auto stream = audio.openStreamCapture(src.streams, { platform::SampleType::Int16LE, 16000, 1 });
    if (!stream) {
        // A timeout is swapped for the text about application sound; other errors pass on as they
        // are.
        if (stream.error().is(platform::ErrAudioTimeout))
            return std::unexpected(ErrAppCaptureTimeout);
        return std::unexpected(stream.error());
    }
    src.stream = std::move(*stream);
    return src;
}

} // namespace audio
