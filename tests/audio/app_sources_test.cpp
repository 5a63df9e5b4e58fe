/*
 * Runs application sound capture against a fake audio system and a fake process table: which
 * programs are listed, how a program is resolved to the top process of its tree, and when a
 * running capture must reopen or report that the program closed. Some tests call the free
 * functions directly with the fakes; others drive the recorder, where the same rules act while the
 * test moves a manual clock. The fixture's base has to be set up first, because the processes and
 * streams are filled into its fakes.
 */
#include "internal/audio/AppSources.h"
#include "tests/audio/RecorderFixture.h"

namespace audio {
namespace {

using namespace audio::testutil;
using platform::PlaybackStreamInfo;

// A small desktop: a browser whose content process plays sound, a player
// and a meeting client with windows, the sound server, the shell, and this
// program with a child of its own that plays sound.
struct AppSourcesTest : RecorderFixture {
    audio::AppNameCache names;
    void SetUp() override
    {
        RecorderFixture::SetUp();
        // The test's name in the executable path keeps the paths of different tests apart.
        const std::string tag = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        procs->add(1, 0, "systemd");
        procs->add(100, 1, "firefox-esr", "/usr/lib/firefox-esr/firefox-esr#" + tag);
        procs->add(101, 100, "firefox-esr");
        procs->add(102, 100, "firefox-esr");
        procs->add(200, 1, "pulseaudio");
        procs->add(300, 1, "vlc", "/usr/bin/vlc#" + tag);
        procs->add(400, 1, "Zoom", "/opt/zoom/zoom#" + tag);
        procs->add(500, 1, "gnome-shell");
        procs->add(600, 1, "paplay", "/usr/bin/paplay#" + tag);
        procs->add(700, 1, "pidgin");
        procs->add(4242, 1, "simultalk");
        procs->add(4243, 4242, "paplay");
        procs->setDesktopName("firefox-esr", "  Firefox ESR ");
        procs->setDesktopName("zoom", "Zoom");
        // Streams 5 and 7 lead to list entries. The others are cases to leave out: 6 comes from
        // this program's own child, 8 from the sound server, 9 has the event role and 10 has no
        // process.
        fake->setPlaybackStreams({
            stream(5, 101),
            stream(6, 4243),
            stream(7, 600),
            stream(8, 200),
            stream(9, 700, "event"),
            stream(10, 0),
        });
        // 100 already plays sound and must not appear twice, 500 is the shell and 4242 this
        // program, so the windows add just zoom and vlc.
        procs->setWindows({ 400, 300, 100, 500, 4242 });
    }

    static PlaybackStreamInfo stream(std::uint32_t index, int pid, std::string role = {})
    {
        PlaybackStreamInfo s;
        s.index = index;
        s.pid = pid;
        s.role = std::move(role);
        return s;
    }

    std::vector<std::string> ids(const std::vector<Device>& list)
    {
        std::vector<std::string> out;
        for (auto& d : list)
            out.push_back(d.DeviceID);
        return out;
    }
};

TEST_F(AppSourcesTest, ListsSoundFirstThenWindowsSortedByLabel)
{
    auto list = listAudioAppDevices(*fake, *procs, names);
    // Firefox and paplay lead because they play sound. Among the windows, Zoom precedes vlc since
    // a capital Z sorts before a small v. Identifiers are in lower case although the process is
    // named Zoom.
    EXPECT_EQ(ids(list), (std::vector<std::string> { "app:firefox-esr", "app:paplay", "app:zoom", "app:vlc" }));
    ASSERT_EQ(list.size(), 4u);
    // The desktop name loses its surrounding spaces; paplay has none registered, so its process
    // name serves as the label.
    EXPECT_EQ(list[0].Label, "电脑声音·Firefox ESR");
    EXPECT_EQ(list[1].Label, "电脑声音·paplay");
    EXPECT_EQ(list[2].Label, "电脑声音·Zoom");
    EXPECT_EQ(list[3].Label, "电脑声音·vlc");
    EXPECT_EQ(list[0].Kind, "apploopback");
    EXPECT_EQ(list[0].ChannelCount, 1);
    EXPECT_EQ(list[0].SampleRate, 16000);
}

TEST_F(AppSourcesTest, NothingWithoutStreamCaptureOrProcessTable)
{
    // Either condition empties the list by itself, so capture support is restored before the
    // snapshot is made to fail.
    fake->setStreamCaptureSupported(false);
    EXPECT_TRUE(listAudioAppDevices(*fake, *procs, names).empty());
    fake->setStreamCaptureSupported(true);
    procs->failSnapshot(true);
    EXPECT_TRUE(listAudioAppDevices(*fake, *procs, names).empty());
}

TEST_F(AppSourcesTest, DisplayNamesAreLookedUpOncePerCache)
{
    listAudioAppDevices(*fake, *procs, names);
    int lookups = procs->desktopLookups();
    // Guards the comparisons below, which would also hold if no lookup ever happened.
    EXPECT_GT(lookups, 0);
    listAudioAppDevices(*fake, *procs, names);
    EXPECT_EQ(procs->desktopLookups(), lookups);
    // Another cache (another recorder) looks the names up for itself.
    audio::AppNameCache other;
    listAudioAppDevices(*fake, *procs, other);
    EXPECT_EQ(procs->desktopLookups(), 2 * lookups);
}

TEST_F(AppSourcesTest, ChainRootAndOwnTree)
{
    auto table = *snapshotProcesses(*procs);
    // The climb goes on while the parent has the same name: 101 moves up to 100 and stops there,
    // as the parent of 100 is systemd.
    EXPECT_EQ(rootAppProcess(table, 101), 100);
    EXPECT_EQ(rootAppProcess(table, 100), 100);
    EXPECT_EQ(rootAppProcess(table, 4243), 4243); // parent has another name
    // A process absent from the table counts as its own root.
    EXPECT_EQ(rootAppProcess(table, 99999), 99999);
    EXPECT_TRUE(selfProcessTree(table, 4243, 4242));
    EXPECT_FALSE(selfProcessTree(table, 600, 4242));
    // The table holds the name in lower case, in line with identifiers such as app:zoom.
    EXPECT_EQ(table.at(400).exe, "zoom");
}

TEST_F(AppSourcesTest, FindRootPrefersTheProcessThatPlaysSound)
{
    auto ff = findAppRootPID(*fake, *procs, "firefox-esr");
    ASSERT_TRUE(ff);
    // Stream 5 belongs to child 101, but the result is the root of its tree.
    EXPECT_EQ(ff->pid, 100);
    EXPECT_TRUE(ff->viaSession);

    // Neither vlc process plays sound, so the choice rests on the process table, where 300 is
    // taken over 301.
    procs->add(301, 1, "vlc");
    auto vlc = findAppRootPID(*fake, *procs, "vlc");
    ASSERT_TRUE(vlc);
    EXPECT_EQ(vlc->pid, 300);
    EXPECT_FALSE(vlc->viaSession);

    auto none = findAppRootPID(*fake, *procs, "obs");
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error().message(), "所选软件（obs）没有在运行，请先打开它再开始翻译");
}

TEST_F(AppSourcesTest, CaptureCheck)
{
    const std::vector<std::uint32_t> heard { 5 };
    EXPECT_TRUE(appCaptureCheck(*fake, *procs, "firefox-esr", 100, heard));

    // Another stream of the same tree starts: reopen to hear it too.
    fake->setPlaybackStreams({ stream(5, 101), stream(11, 102) });
    auto changed = appCaptureCheck(*fake, *procs, "firefox-esr", 100, heard);
    ASSERT_FALSE(changed);
    // The identity of this error lets a caller tell a needed reopen from a program that has
    // closed.
    EXPECT_TRUE(changed.error().is(ErrAppProcessChanged));

    // The sound now comes from another instance.
    procs->add(900, 1, "firefox-esr");
    procs->add(901, 900, "firefox-esr");
    fake->setPlaybackStreams({ stream(12, 901) });
    // Process 100 still runs but its tree plays nothing, while 901 leads to root 900. The change
    // is seen even with an empty list of heard streams.
    EXPECT_TRUE(appCaptureCheck(*fake, *procs, "firefox-esr", 100, {}).error().is(ErrAppProcessChanged));

    // Lookup failures never stop capture.
    fake->failPlaybackStreams(core::Error("gone"));
    EXPECT_TRUE(appCaptureCheck(*fake, *procs, "firefox-esr", 100, heard));

    // Instance 900 still runs under the same name, yet losing 100 counts as closed because the
    // check is tied to the captured root.
    procs->remove(100);
    auto closed = appCaptureCheck(*fake, *procs, "firefox-esr", 100, heard);
    ASSERT_FALSE(closed);
    EXPECT_EQ(closed.error().message(), "所选软件已经关闭，重新打开后会自动继续采集");
}

TEST_F(AppSourcesTest, OpeningHearsTheStreamsOfTheWholeTree)
{
    fake->setPlaybackStreams({ stream(5, 101), stream(11, 102), stream(7, 600) });
    auto src = openAppCaptureClient(*fake, *procs, "firefox-esr");
    ASSERT_TRUE(src);
    EXPECT_EQ(src->pid, 100);
    // Both children of 100 are collected, 101 with stream 5 and 102 with stream 11; stream 7
    // belongs to paplay.
    EXPECT_EQ(src->streams, (std::vector<std::uint32_t> { 5, 11 }));
    EXPECT_EQ(src->format, kPCM16Mono16k);
    auto feed = fake->captures().back();
    EXPECT_EQ(feed->streams, src->streams);
    EXPECT_EQ(feed->format.sampleRate, 16000);
    EXPECT_EQ(feed->format.channels, 1);

    fake->setStreamCaptureSupported(false);
    auto unsupported = openAppCaptureClient(*fake, *procs, "firefox-esr");
    ASSERT_FALSE(unsupported);
    EXPECT_TRUE(unsupported.error().is(ErrAppLoopbackUnsupported));

    fake->setStreamCaptureSupported(true);
    // A platform timeout is turned into a message for the user, while the unsupported case above
    // is recognised by identity.
    fake->failOpen("streams", platform::ErrAudioTimeout);
    auto late = openAppCaptureClient(*fake, *procs, "firefox-esr");
    ASSERT_FALSE(late);
    EXPECT_EQ(late.error().message(), "采集软件声音超时：系统没有响应，请重试");
}

TEST_F(AppSourcesTest, StartOnAnApplicationThatIsNotRunning)
{
    rec->SetSelectedDevice("app:obs");
    auto r = rec->Start();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), "所选软件（obs）没有在运行，请先打开它再开始翻译");
    auto snap = state->Snapshot();
    EXPECT_EQ(snap.SelectedDeviceID, "app:obs");
    // The selection is kept although nothing runs: it is put at the end of the device list with a
    // label that marks it as not open.
    EXPECT_EQ(snap.Devices.back().Label, "电脑声音·obs（未打开）");
}

TEST_F(AppSourcesTest, SilenceKeepsChunksFlowingAndClippingIsNeverShown)
{
    auto sub = rec->SubscribeChunks(64);
    rec->SetSelectedDevice("app:firefox-esr");
    ASSERT_TRUE(rec->Start());
    auto feed = fake->waitCapture(1);
    ASSERT_TRUE(feed);
    // A clipped packet from the application: no warning for application sources.
    for (int i = 0; i < 8; ++i)
        feed->push(pcm16Constant(160, 32767));
    // Eight packets of 160 samples make 1280, exactly one 80 ms chunk, so no loud remainder runs
    // into the silence that follows.
    auto loud = next(*sub.queue);
    ASSERT_TRUE(loud);
    EXPECT_EQ(loud->Status, 0);
    EXPECT_FALSE(state->Snapshot().Clipping);
    // Then nothing arrives: 200 ms of gap become 200 ms of silence.
    for (int i = 0; i < 20; ++i)
        tick();
    auto s1 = sub.queue->tryPop();
    auto s2 = sub.queue->tryPop();
    // The gap is 3200 samples at 16 kHz: two chunks of 1280 and a rest of 640. Status 1 marks
    // chunks that follow the first one, which had 0.
    ASSERT_TRUE(s1 && s2);
    EXPECT_EQ(s1->Status, 1);
    EXPECT_EQ(pcm16Level(s1->audio()), 0.0);
    EXPECT_EQ(sub.queue->size(), 0u); // 640 samples wait for more
}

TEST_F(AppSourcesTest, ClosedApplicationIsShownAndCaptureResumesByItself)
{
    rec->SetSelectedDevice("app:firefox-esr");
    ASSERT_TRUE(rec->Start());
    ASSERT_TRUE(fake->waitCapture(1));
    procs->remove(100);
    procs->remove(101);
    procs->remove(102);
    // The number of ticks is bounded so that a missing report fails the test and does not hang it.
    for (int i = 0; i < 200 && state->Snapshot().LastError.empty(); ++i)
        tick();
    EXPECT_EQ(state->Snapshot().LastError, "所选软件已经关闭，重新打开后会自动继续采集");
    // The recorder must be waiting on the clock before time moves, or its wait would start after
    // the advance and not run out. The retry then finds the program still absent, which changes
    // the message.
    ASSERT_TRUE(clock.waitForSleepers(1));
    clock.advance(800ms);
    ASSERT_TRUE(waitState([](const Snapshot& s) { return s.LastError.find("没有在运行") != std::string::npos; }));

    // Child 101 has to return as well, because stream 5 names it as its process.
    procs->add(100, 1, "firefox-esr");
    procs->add(101, 100, "firefox-esr");
    ASSERT_TRUE(clock.waitForSleepers(1));
    clock.advance(800ms);
    ASSERT_TRUE(fake->waitCapture(2));
    EXPECT_TRUE(waitState([](const Snapshot& s) { return s.LastError.empty(); }));
}

TEST_F(AppSourcesTest, ANewStreamOfTheApplicationReopensWithoutAnError)
{
    auto sub = rec->SubscribeChunks(64);
    rec->SetSelectedDevice("app:firefox-esr");
    ASSERT_TRUE(rec->Start());
    ASSERT_TRUE(fake->waitCapture(1));
    // Stream 11 comes from 102, in the same tree as stream 5, so the set of streams changes while
    // the program keeps running.
    fake->setPlaybackStreams({ stream(5, 101), stream(11, 102) });
    for (int i = 0; i < 300 && fake->captures().size() < 2; ++i)
        tick();
    ASSERT_EQ(fake->captures().size(), 2u);
    EXPECT_EQ(fake->captures()[1]->streams, (std::vector<std::uint32_t> { 5, 11 }));
    // This kind of reopen is routine, so no message may reach the user.
    EXPECT_EQ(state->Snapshot().LastError, "");
}

} // namespace
} // namespace audio
