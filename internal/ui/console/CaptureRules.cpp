/*
 * Holds the decisions behind the capture controls, apart from any widget: unique labels for input
 * devices, the meter's movement and colours, which audio snapshots deserve a UI update, and the
 * words for a capture failure. A snapshot first passes the throttle on the watching task; once the
 * window has drawn it, the UI thread reports it back, and later snapshots are compared with that.
 * The throttle is therefore locked, while the meter has no lock and belongs to one thread.
 */
#include "internal/ui/console/CaptureRules.h"

#include <algorithm>
#include <cmath>
#include <map>

#include "internal/core/Strings.h"
#include "internal/core/Utf8.h"
#include "internal/core/Format.h"
#include "internal/audio/AppSources.h"
#include "internal/audio/Recorder.h"
#include "internal/platform/Audio.h"

namespace ui {

namespace {

// The least that is shown of an id, even when ids differ earlier.
constexpr std::size_t kIdStartBytes = 10;

// The start of `id` long enough to differ from the start of every id in
// `others` (at least kIdStartBytes bytes), cut on a character boundary.
std::string distinguishingStart(const std::string& id, const std::vector<const std::string*>& others)
{
    // For "usb-audio-01-left" against "usb-audio-02-left", 11 bytes are common, so 12 are needed
    // and the result is "usb-audio-01". The id itself is skipped by address, not by value: an
    // equal id of another entry makes need exceed the length, and the whole id is returned.
    std::size_t need = kIdStartBytes;
    for (const auto* o : others) {
        if (o == &id)
            continue;
        std::size_t common = 0;
        while (common < id.size() && common < o->size() && id[common] == (*o)[common])
            ++common;
        need = std::max(need, common + 1);
    }
    if (need >= id.size())
        return id;
    // Keep the whole character that holds the first differing byte.
    auto cut = core::utf8::cutBytes(id, need);
    std::size_t end = cut.size();
    // If the cut fell short of need inside a character, that character is added whole. The step of
    // at least 1 keeps the loop moving when decode reports no width.
    while (end < need && end < id.size()) {
        std::size_t w = 0;
        core::utf8::decode(std::string_view(id).substr(end), w);
        end += std::max<std::size_t>(w, 1);
    }
    return id.substr(0, end);
}

} // namespace

std::vector<InputDeviceOption> inputDeviceOptions(const std::vector<audio::Device>& devices)
{
    std::vector<std::string> names;
    std::map<std::string, std::vector<const std::string*>> idsByName;
    names.reserve(devices.size());
    for (std::size_t i = 0; i < devices.size(); ++i) {
        std::string name(core::trimSpace(devices[i].Label));
        if (name.empty())
            name = core::sprintf("麦克风 %d", int(i + 1));
        // Points into devices, which distinguishingStart relies on to recognise an entry's own id.
        idsByName[name].push_back(&devices[i].DeviceID);
        names.push_back(std::move(name));
    }
    std::vector<InputDeviceOption> out;
    out.reserve(devices.size());
    for (std::size_t i = 0; i < devices.size(); ++i) {
        const auto& same = idsByName[names[i]];
        std::string label = names[i];
        if (same.size() > 1)
            label = core::sprintf("%s (%s)", names[i], distinguishingStart(devices[i].DeviceID, same));
        out.push_back({ std::move(label), devices[i].DeviceID });
    }
    // Equal ids, or a name that reads like another entry's label: the
    // position tells them apart, so no entry hides another.
    std::map<std::string, int> seen;
    // Counted in full before any suffix is added, so each clashing entry gets one: two devices
    // "Mic" with id "x" become "Mic (x) #1" and "Mic (x) #2" when they are first and second in the
    // list.
    for (auto& o : out)
        ++seen[o.label];
    for (std::size_t i = 0; i < out.size(); ++i) {
        if (seen[out[i].label] > 1)
            out[i].label += core::sprintf(" #%d", int(i + 1));
    }
    return out;
}

toolkit::Color levelBarColor(int index)
{
    // Runs from green at index 0 to red at 49, with blue fixed: index 24 gives 124, 130, 64.
    // Indexes outside that range take the nearest end.
    const double t = std::clamp(double(index) / 49.0, 0.0, 1.0);
    return toolkit::Color { static_cast<std::uint8_t>(int(255 * t)), static_cast<std::uint8_t>(int(255 * (1 - t))), 64, 255 };
}

// A text for comparing lists: order, label and sample rate count as well as the id, so a change in
// any of them rebuilds the drop-down.
std::string deviceListSignature(const std::vector<audio::Device>& devices)
{
    std::string s;
    for (const auto& d : devices) {
        s += d.DeviceID;
        s += '|';
        s += d.Label;
        s += '|';
        s += std::to_string(d.SampleRate);
        s += ';';
    }
    return s;
}

bool LevelMeterModel::apply(double level)
{
    // NaN and infinities count as silence; clamp alone would let NaN through.
    double l = std::isfinite(level) ? std::clamp(level, 0.0, 1.0) : 0.0;
    // Rises show at once, while a fall is limited to 0.02 a call: from 0.50, silence gives 0.48
    // next. The speed of the fall thus depends on how often updates are applied.
    if (l < displayed)
        l = std::max(l, displayed - 0.02);
    displayed = l;
    const int p = int(100 * displayed + 0.5);
    // displayed keeps its new value even when the percentage does not change, so small moves add
    // up.
    if (p == percentShown)
        return false;
    percentShown = p;
    return true;
}

int LevelMeterModel::lit() const
{
    return std::clamp(int(LevelBarCount * displayed + 0.5), 0, LevelBarCount);
}

bool AudioStateThrottle::shouldPost(const audio::Snapshot& s, const std::string& signature,
    std::chrono::steady_clock::time_point now)
{
    std::lock_guard lock(m_mu);
    // Compared with what the window last applied, not with what was last posted: until a change
    // has been drawn, snapshots that differ pass without waiting. When only the level moves, one
    // passes per LevelInterval and those between are dropped.
    const bool same = signature == m_signature && s.SelectedDeviceID == m_selected && s.CaptureRunning == m_running
        && s.LastError == m_error && s.Clipping == m_clipping;
    if (same && m_posted && now - m_lastPost < LevelInterval)
        return false;
    m_posted = true;
    m_lastPost = now;
    return true;
}

void AudioStateThrottle::noteApplied(const audio::Snapshot& s, const std::string& signature)
{
    std::lock_guard lock(m_mu);
    m_signature = signature;
    m_selected = s.SelectedDeviceID;
    m_running = s.CaptureRunning;
    m_error = s.LastError;
    m_clipping = s.Clipping;
}

} // namespace ui

namespace ui {

std::string captureFailureWords(const core::Error& failure)
{
    struct Kind {
        const core::Error* error;
        const char* words;
    };
    static const Kind kinds[] = {
        { &platform::ErrAudioTimeout,
            "状态：声音系统没有应答，拾音已中断；它恢复后会自动继续，长时间没有恢复请检查电脑的声音设置" },
        { &audio::ErrNoSoundArrives,
            "状态：所选音频输入没有送来声音，拾音已中断；恢复后会自动继续，长时间没有恢复请检查音频设备或换一个输入设备" },
        { &audio::ErrNoCaptureDevice, "状态：没有找到可用的音频输入设备，请接好麦克风后在音频输入里选择" },
        { &platform::ErrAudioClosed, "状态：声音系统已关闭，拾音已停止" },
    };
    // The first kind that matches wins.
    for (const auto& k : kinds)
        if (failure.is(*k.error))
            return k.words;
    // Said in the operator's words already.
    for (const auto* own : { &audio::ErrAppClosed, &audio::ErrAppCaptureTimeout, &audio::ErrAppLoopbackUnsupported })
        if (failure.is(*own))
            return "状态：" + own->message();
    // The raw error text does not reach the operator here; applyAudioState writes it to the log.
    return "状态：本地音频采集出错，正在自动重试；一直出错请换一个音频输入设备";
}

} // namespace ui
