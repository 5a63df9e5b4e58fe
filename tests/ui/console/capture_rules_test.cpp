// The capture controls' rules without widgets: the input drop-down's labels,
// the meter's colours and fall, the 40 ms level throttle, and the longest
// option as a drop-down's placeholder.
#include <chrono>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "internal/core/Utf8.h"
#include "internal/ui/console/CaptureRules.h"
#include "internal/ui/console/VoiceOutputPanel.h"
#include "tests/ui/UITestSupport.h"

namespace {

using namespace std::chrono_literals;

using uitest::input;

// The two lists run in parallel: labels[i] is the text expected for devices[i], so a new case
// needs as many labels as devices.
struct LabelCase {
    const char* name;
    std::vector<audio::Device> devices;
    std::vector<std::string> labels;
};

TEST(InputDeviceOptions, EveryDeviceGetsItsOwnLabelAndId)
{
    // Lengths here are UTF-8 bytes. Ten bytes of usb-000001-in give usb-000001, enough to differ
    // from pci-000002. Ten bytes of 麦克风一号输入 would end inside 一, which takes bytes 10 to 12, so the
    // label runs on to 麦克风一. In the last case one name equals the label Mic (x) that the other two
    // would get from their shared id, so the entries are numbered instead.
    const std::vector<LabelCase> cases {
        { "distinct names stay as they are", { input("a", "Mic"), input("b", "Headset") }, { "Mic", "Headset" } },
        { "nameless devices are numbered from 1", { input("a", "  "), input("b", "Mic"), input("c", "") },
            { "麦克风 1", "Mic", "麦克风 3" } },
        { "ten bytes tell two ids apart", { input("usb-000001-in", "Mic"), input("pci-000002-in", "Mic") },
            { "Mic (usb-000001)", "Mic (pci-000002)" } },
        { "ids that share their first bytes grow to the first difference",
            { input("alsa_input.usb-Foo_1-00.analog", "USB Mic"), input("alsa_input.usb-Foo_2-00.analog", "USB Mic") },
            { "USB Mic (alsa_input.usb-Foo_1)", "USB Mic (alsa_input.usb-Foo_2)" } },
        { "a cut never splits a character", { input("麦克风一号输入", "Mic"), input("麦克风二号输入", "Mic") },
            { "Mic (麦克风一)", "Mic (麦克风二)" } },
        { "a name that reads like another's label", { input("x", "Mic (x)"), input("x", "Mic"), input("x", "Mic") },
            { "Mic (x) #1", "Mic (x) #2", "Mic (x) #3" } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto options = ui::inputDeviceOptions(c.devices);
        // Asserted rather than expected, because the loop below indexes the devices by option
        // position.
        ASSERT_EQ(options.size(), c.devices.size());
        std::set<std::string> unique;
        for (std::size_t i = 0; i < options.size(); ++i) {
            EXPECT_EQ(options[i].label, c.labels[i]);
            EXPECT_EQ(options[i].deviceID, c.devices[i].DeviceID) << "the entry picks its own device";
            EXPECT_TRUE(core::utf8::valid(options[i].label)) << options[i].label;
            unique.insert(options[i].label);
        }
        // A set drops repeats, so equal sizes mean that no two entries read the same.
        EXPECT_EQ(unique.size(), options.size());
    }
}

TEST(LevelMeter, ColoursRunFromGreenToRed)
{
    EXPECT_EQ(ui::levelBarColor(0), (toolkit::Color { 0, 255, 64, 255 }));
    EXPECT_EQ(ui::levelBarColor(49), (toolkit::Color { 255, 0, 64, 255 }));
    // Positions outside 0 to 49 take the colour of the nearer end.
    EXPECT_EQ(ui::levelBarColor(60), (toolkit::Color { 255, 0, 64, 255 }));
    EXPECT_EQ(ui::levelBarColor(-3), (toolkit::Color { 0, 255, 64, 255 }));
    // 255 * 24 / 49 is 124.9, which is cut to 124 and not rounded.
    EXPECT_EQ(ui::levelBarColor(24).r, 124);
}

TEST(LevelMeter, RisesAtOnceAndFallsByTwoHundredthsPerUpdate)
{
    ui::LevelMeterModel m;
    // 0.8 shows as 80 percent and lights 40 of 50 bars. The result of apply() tells whether the
    // meter has to be redrawn.
    EXPECT_TRUE(m.apply(0.8));
    EXPECT_EQ(m.percentShown, 80);
    EXPECT_EQ(m.lit(), 40);
    int updates = 0;
    // At 2 percent per update, 80 percent needs 40 updates to reach 0. The limit of 100 ends the
    // loop if the level stops falling.
    while (m.percentShown > 0 && updates < 100) {
        EXPECT_TRUE(m.apply(0)) << "every update falls a whole percent step";
        ++updates;
    }
    EXPECT_EQ(updates, 40);
    EXPECT_EQ(m.lit(), 0);
    EXPECT_FALSE(m.apply(0)) << "nothing to redraw";
    EXPECT_TRUE(m.apply(1.7));
    EXPECT_EQ(m.percentShown, 100) << "limited to 1";
    EXPECT_EQ(m.lit(), 50);
}

TEST(DeviceListSignature, NamesIdLabelAndRate)
{
    // A device adds id|label|rate and a semicolon. An empty label still keeps its two bars.
    EXPECT_EQ(ui::deviceListSignature({ input("a", "Mic"), input("b", "") }), "a|Mic|48000;b||48000;");
    EXPECT_EQ(ui::deviceListSignature({}), "");
}

TEST(AudioStateThrottle, OnlyLevelChangesWaitFortyMilliseconds)
{
    ui::AudioStateThrottle t;
    // The times given to shouldPost are worked out from t0, so the test neither sleeps nor depends
    // on the machine's speed.
    const auto t0 = std::chrono::steady_clock::time_point {} + 1h;
    audio::Snapshot s;
    s.Devices = { input("a", "Mic") };
    const auto sig = ui::deviceListSignature(s.Devices);
    ASSERT_TRUE(t.shouldPost(s, sig, t0)) << "the first snapshot always goes";
    t.noteApplied(s, sig);

    // Level snapshots every 10 ms for 200 ms: one update per 40 ms.
    int posted = 0;
    // The post at t0 starts the wait, so i = 4, 8, 12, 16 and 20 get through, which makes 5.
    for (int i = 1; i <= 20; ++i) {
        s.Level = 0.01 * i;
        if (t.shouldPost(s, sig, t0 + i * 10ms)) {
            ++posted;
            t.noteApplied(s, sig);
        }
    }
    EXPECT_EQ(posted, 5);

    // Any other change goes at once, 1 ms after the last post.
    struct Change {
        const char* name;
        void (*apply)(audio::Snapshot&);
    };
    const std::vector<Change> changes {
        { "clipping", [](audio::Snapshot& x) { x.Clipping = !x.Clipping; } },
        { "capture running", [](audio::Snapshot& x) { x.CaptureRunning = !x.CaptureRunning; } },
        { "error", [](audio::Snapshot& x) { x.LastError += "x"; } },
        { "selected device", [](audio::Snapshot& x) { x.SelectedDeviceID += "x"; } },
        { "device list", [](audio::Snapshot& x) { x.Devices.push_back(input("b", "Other")); } },
    };
    // This is the time of the last level post. The changes pile up in s, and the level refused at
    // the end of one round goes out with the next round's change.
    auto now = t0 + 200ms;
    for (const auto& c : changes) {
        SCOPED_TRACE(c.name);
        c.apply(s);
        // Taken after the change, because the device added in the last case alters the signature.
        const auto signature = ui::deviceListSignature(s.Devices);
        now += 1ms;
        EXPECT_TRUE(t.shouldPost(s, signature, now));
        t.noteApplied(s, signature);
        s.Level += 0.01;
        EXPECT_FALSE(t.shouldPost(s, signature, now + 1ms)) << "a level change right after waits";
    }
}

TEST(PlaceholderForOptions, LongestOptionCutOnCharacters)
{
    // max counts characters, not bytes, and 0 sets no limit. The ellipsis comes on top of max.
    struct Case {
        std::vector<std::string> options;
        int max;
        std::string want;
    };
    // 泰语 and 英语 are equally long, so the first one wins. With max 16, the text of 17 characters
    // keeps 16 and gains an ellipsis; 默认输出设备 - Built-i is 6 + 3 + 7 = 16 characters too.
    const std::vector<Case> cases {
        { {}, 16, "" },
        { { "英语", "泰语", "越南语" }, 0, "越南语" },
        { { "泰语", "英语" }, 0, "泰语" },
        { { "（系统默认输出设备）", "默认输出设备 - Built-in Audio Analog Stereo" }, 16, "默认输出设备 - Built-i…" },
        { { "一二三四五六七八九十一二三四五六七" }, 16, "一二三四五六七八九十一二三四五六…" },
        { { "Speaker" }, 16, "Speaker" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(ui::placeholderForOptions(c.options, c.max), c.want);
}

} // namespace
