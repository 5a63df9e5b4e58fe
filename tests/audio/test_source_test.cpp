/*
 * Checks that a WAV file can stand in for a microphone: how it is read, how its path is taken from
 * the environment, and how a recorder plays it. Small helpers build WAV files byte by byte, so
 * that each broken or odd layout can be written into a temporary directory and given to the
 * reader. The playback tests set the path before Start and then move the clock one chunk at a
 * time.
 */
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "internal/audio/TestAudio.h"
#include "internal/core/Format.h"
#include "tests/audio/RecorderFixture.h"

namespace audio {
namespace {

using namespace audio::testutil;
namespace fs = std::filesystem;

// WAV numbers are little-endian. Shifting and masking gives that order on any host: 16 becomes the
// bytes 16, 0, 0, 0.
std::string le32(std::uint32_t v)
{
    return { static_cast<char>(v & 0xFF), static_cast<char>((v >> 8) & 0xFF), static_cast<char>((v >> 16) & 0xFF),
        static_cast<char>((v >> 24) & 0xFF) };
}
std::string le16(std::uint16_t v) { return { static_cast<char>(v & 0xFF), static_cast<char>((v >> 8) & 0xFF) }; }

// The body is 16 bytes, as its size field says. Byte rate and block size are written as for 16-bit
// mono whatever the arguments are; the expected messages name just tag, channels, rate and bits.
std::string fmtChunk(int tag, int ch, std::uint32_t rate, int bits)
{
    std::string c = "fmt " + le32(16) + le16(static_cast<std::uint16_t>(tag)) + le16(static_cast<std::uint16_t>(ch))
        + le32(rate) + le32(rate * 2) + le16(2) + le16(static_cast<std::uint16_t>(bits));
    return c;
}

// A claimed size of 0 means the true one. Another value goes into the header alone, so a 6-byte
// payload can claim 1000 bytes. No pad byte is added, so an odd payload needs one from the caller.
std::string dataChunk(const std::string& payload, std::uint32_t claimed = 0)
{
    return "data" + le32(claimed ? claimed : static_cast<std::uint32_t>(payload.size())) + payload;
}

// The size covers "WAVE" and the chunks but not the 8 bytes before them. For the plain case that
// is 4 + 24 + 14 = 42.
std::string riff(const std::string& body) { return "RIFF" + le32(static_cast<std::uint32_t>(4 + body.size())) + "WAVE" + body; }

std::string bytesOf(const Bytes& b) { return std::string(b.begin(), b.end()); }

// The process id separates test runs and the random number separates directories within one run,
// since std::rand without a seed repeats its sequence in every process. The directory goes with
// the object, so a path from write() must not outlive it.
struct TempDir {
    fs::path path = fs::temp_directory_path() / ("st-wav-" + std::to_string(::getpid()) + "-" + std::to_string(std::rand()));
    TempDir() { fs::create_directories(path); }
    ~TempDir() { fs::remove_all(path); }
    std::string write(const std::string& name, const std::string& content)
    {
        // The stream is a temporary, so it is flushed and closed at the end of this statement,
        // before the path is handed out.
        std::ofstream(path / name, std::ios::binary) << content;
        return (path / name).string();
    }
};

TEST(ReadPCM16MonoWAV, Cases)
{
    TempDir dir;
    const std::string pcm = bytesOf(pcm16({ 1, 2, 3 }));
    // The pad byte is written as std::string(1, '\0') because a "\0" literal would add nothing. A
    // reader that did not skip it would look for the next chunk one byte too early.
    struct Case {
        const char* name;
        std::string content;
        std::string wantData;
        std::string wantError; // %s = quoted path
    } cases[] = {
        { "plain", riff(fmtChunk(1, 1, 16000, 16) + dataChunk(pcm)), pcm, "" },
        { "odd chunk skipped with its pad byte", riff("LIST" + le32(3) + "abc" + std::string(1, '\0') + fmtChunk(1, 1, 16000, 16) + dataChunk(pcm)), pcm, "" },
        { "size past the end plays what is there", riff(fmtChunk(1, 1, 16000, 16) + dataChunk(pcm, 1000)), pcm, "" },
        { "not a wav", "hello, this is text", "", "test audio %s is not a WAV file" },
        { "too short", "RIFF", "", "test audio %s is not a WAV file" },
        { "stereo 44.1k", riff(fmtChunk(1, 2, 44100, 16) + dataChunk(pcm)), "",
            "test audio %s must be 16kHz mono 16-bit PCM (got tag=1 ch=2 rate=44100 bits=16)" },
        { "float", riff(fmtChunk(3, 1, 16000, 32) + dataChunk(pcm)), "",
            "test audio %s must be 16kHz mono 16-bit PCM (got tag=3 ch=1 rate=16000 bits=32)" },
        { "data first", riff(dataChunk(pcm) + fmtChunk(1, 1, 16000, 16)), "", "test audio %s: data chunk before fmt chunk" },
        { "no data", riff(fmtChunk(1, 1, 16000, 16)), "", "test audio %s has no data chunk" },
        { "broken fmt", riff("fmt " + le32(8) + std::string(8, '\0') + dataChunk(pcm)), "", "test audio %s has a broken fmt chunk" },
    };
    int n = 0;
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = dir.write("case" + std::to_string(n++) + ".wav", c.content);
        auto got = readPCM16MonoWAV(path);
        if (c.wantError.empty()) {
            ASSERT_TRUE(got) << got.error().message();
            EXPECT_EQ(bytesOf(*got), c.wantData);
        } else {
            ASSERT_FALSE(got);
            // The expected text is a format chosen at run time, since the path is not known until
            // the file is written.
            EXPECT_EQ(got.error().message(), core::sprintf(core::runtimeFormat(c.wantError), core::quote(path)));
        }
    }
    EXPECT_FALSE(readPCM16MonoWAV((dir.path / "missing.wav").string()));
}

// A recording longer than a test needs is refused before it is read: the
// file is sparse, an hour and more on paper and nothing on disk.
TEST(ReadPCM16MonoWAV, RefusesMoreThanAnHour)
{
    TempDir dir;
    std::string path = dir.write("long.wav", riff(fmtChunk(1, 1, 16000, 16) + "data" + le32(0xFFFFFFFFu)));
    // One byte over the limit is the smallest size that must be refused. An hour of sound is 16000
    // * 2 * 3600 = 115200000 bytes.
    fs::resize_file(path, MaxTestAudioFileBytes + 1);
    auto got = readPCM16MonoWAV(path);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().message(),
        core::sprintf("test audio %s is larger than %d bytes (an hour of 16kHz mono 16-bit PCM)", core::quote(path),
            MaxTestAudioFileBytes));
}

TEST(TestAudioPath, BlanksCountAsUnset)
{
    EXPECT_FALSE(TestAudioEnabled(core::Environment { { "SIMULTALK_TEST_AUDIO", "   " } }));
    const core::Environment set { { "SIMULTALK_TEST_AUDIO", "  /tmp/a.wav\t" } };
    EXPECT_EQ(testAudioFilePath(set), "/tmp/a.wav");
    EXPECT_TRUE(TestAudioEnabled(set));
    EXPECT_FALSE(TestAudioEnabled(core::Environment {}));
}

using TestAudioSource = RecorderFixture;

TEST_F(TestAudioSource, PlaysTheFileInRealTimeThenSilenceThenEndOfStream)
{
    TempDir dir;
    // 3.2 s minus a little: the 40th chunk is partly zeros.
    std::vector<int> samples(51200 - 100, 1000);
    {
        // The path is shared state, so it is set under its mutex. The block ends the lock before
        // Start, so code that reads the path under the same lock cannot be blocked by this thread.
        std::lock_guard lk(testAudioMu);
        testAudio = dir.write("speech.wav", riff(fmtChunk(1, 1, 16000, 16) + dataChunk(bytesOf(pcm16(samples)))));
    }
    auto sub = rec->SubscribeChunks(256);
    ASSERT_TRUE(rec->Start());
    EXPECT_TRUE(fake->captures().empty()); // no device is opened
    // Each round waits for the player to sleep, moves the clock by one chunk and waits for that
    // chunk, so the file cannot run ahead of the clock. 42 rounds take in the 40 chunks of the
    // file and two of silence.
    for (int i = 0; i < 42; ++i) {
        ASSERT_TRUE(clock.waitForSleepers(1));
        clock.advance(80ms);
        ASSERT_TRUE(eventually([&] { return sub.queue->size() == static_cast<std::size_t>(i + 1); })) << i;
    }
    std::vector<PCMChunk> got;
    while (auto c = sub.queue->tryPop())
        got.push_back(*c);
    ASSERT_EQ(got.size(), 42u);
    EXPECT_EQ(got[0].Status, 0);
    EXPECT_EQ(got[1].Status, 1);
    EXPECT_EQ(got[0].DeviceID, "mic1");
    // The file ends 100 samples short of 40 * 1280 = 51200, so index 1179 of the 40th chunk is the
    // last real sample and the rest up to 1279 is filled with zeros.
    EXPECT_EQ(samplesOf(*got[39].Audio)[1279 - 100], 1000);
    EXPECT_EQ(samplesOf(*got[39].Audio)[1279], 0);
    EXPECT_EQ(pcm16Level(got[40].audio()), 0.0);
    ASSERT_TRUE(rec->Stop(core::Context::background(clock)));
    auto eos = sub.queue->tryPop();
    ASSERT_TRUE(eos);
    EXPECT_EQ(eos->Status, 2);
}

// The file is opened as part of starting, so a bad path reaches the caller of Start and the shared
// state with the same message.
TEST_F(TestAudioSource, AFileErrorFailsStart)
{
    {
        std::lock_guard lk(testAudioMu);
        testAudio = "/nonexistent/test.wav";
    }
    auto r = rec->Start();
    ASSERT_FALSE(r);
    EXPECT_FALSE(state->Snapshot().CaptureRunning);
    EXPECT_EQ(state->Snapshot().LastError, r.error().message());
}

} // namespace
} // namespace audio
