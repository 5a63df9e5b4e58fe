/*
 * Plays a WAV file into a Recorder at the pace of live capture. readPCM16MonoWAV loads the whole
 * file through a size-capped read, walks its chunks and returns the sample bytes or an error.
 * runTestAudioFile first tells the session whether the file could be used, then publishes one
 * chunk per chunk duration until the session stops, and closes with an end-of-stream mark. Once
 * the samples run out it goes on with silence.
 */
#include "internal/audio/TestAudio.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "internal/audio/ClipDetector.h"
#include "internal/audio/Recorder.h"
#include "internal/core/Files.h"
#include "internal/core/Format.h"
#include "internal/core/Strings.h"

namespace audio {

std::string testAudioFilePath(const core::Environment& env) { return env.trimmed("SIMULTALK_TEST_AUDIO"); }

bool TestAudioEnabled(const core::Environment& env) { return !testAudioFilePath(env).empty(); }

namespace {

// Needs at + 4 <= s.size(); callers check that first. Going through unsigned char keeps a byte of
// 0x80 or more from filling the higher bits with ones: 80 3E 00 00 gives 0x3E80, which is 16000.
std::uint32_t le32(const std::string& s, std::size_t at)
{
    return static_cast<std::uint32_t>(static_cast<unsigned char>(s[at]))
        | static_cast<std::uint32_t>(static_cast<unsigned char>(s[at + 1])) << 8
        | static_cast<std::uint32_t>(static_cast<unsigned char>(s[at + 2])) << 16
        | static_cast<std::uint32_t>(static_cast<unsigned char>(s[at + 3])) << 24;
}

std::uint16_t le16(const std::string& s, std::size_t at)
{
    return static_cast<std::uint16_t>(static_cast<unsigned char>(s[at]) | static_cast<unsigned char>(s[at + 1]) << 8);
}

// The whole file, unless it holds more than maxBytes: then nothing is read
// past that.
core::Result<std::string> readCapped(const std::string& path, std::uint64_t maxBytes, bool& tooLarge)
{
    // A file over the limit comes back as a success with an empty string, so the caller must look
    // at tooLarge before it uses the data.
    tooLarge = false;
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return core::fail(core::sprintf("open %s: %s", path, std::strerror(errno)));
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer { fd };
    // Zeroed, so that after a failed fstat the mode does not read as a regular file and the
    // reserve below is skipped.
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        if (static_cast<std::uint64_t>(st.st_size) > maxBytes) {
            tooLarge = true;
            return std::string();
        }
    }
    std::string out;
    if (S_ISREG(st.st_mode))
        out.reserve(static_cast<std::size_t>(st.st_size));
    std::vector<char> buf(1 << 16);
    for (;;) {
        ssize_t n = ::read(fd, buf.data(), buf.size());
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return core::fail(core::sprintf("read %s: %s", path, std::strerror(errno)));
        }
        if (n == 0)
            return out;
        // Checked again while reading, because the size from fstat says nothing about a pipe and a
        // regular file may grow in the meantime.
        if (out.size() + static_cast<std::uint64_t>(n) > maxBytes) {
            tooLarge = true;
            return std::string();
        }
        out.append(buf.data(), static_cast<std::size_t>(n));
    }
}

} // namespace

core::Result<Bytes> readPCM16MonoWAV(const std::string& path)
{
    const std::string q = core::quote(path);
    bool tooLarge = false;
    auto data = readCapped(path, MaxTestAudioFileBytes, tooLarge);
    if (!data)
        return std::unexpected(data.error());
    if (tooLarge)
        return core::fail(core::sprintf("test audio %s is larger than %d bytes (an hour of 16kHz mono 16-bit PCM)", q,
            MaxTestAudioFileBytes));
    const std::string& s = *data;
    // The length field in bytes 4 to 7 is not looked at; the real size of the data bounds the walk
    // below.
    if (s.size() < 12 || s.compare(0, 4, "RIFF") != 0 || s.compare(8, 4, "WAVE") != 0)
        return core::fail(core::sprintf("test audio %s is not a WAV file", q));
    bool fmtSeen = false;
    std::uint64_t off = 12;
    // Eight bytes must be left for a chunk's id and size. This also keeps content within s.size(),
    // so the subtraction that cuts the size cannot wrap.
    while (off + 8 <= s.size()) {
        std::string id = s.substr(off, 4);
        std::uint64_t size = le32(s, off + 4);
        const std::uint64_t content = off + 8;
        // A size that runs past the end is cut to what is there.
        size = std::min<std::uint64_t>(size, s.size() - content);
        if (id == "fmt ") {
            // The last field read below is at offset 14 and two bytes long, hence at least 16
            // bytes.
            if (size < 16)
                return core::fail(core::sprintf("test audio %s has a broken fmt chunk", q));
            int tag = le16(s, content), ch = le16(s, content + 2), bits = le16(s, content + 14);
            auto rate = le32(s, content + 4);
            if (tag != 1 || ch != 1 || rate != 16000 || bits != 16)
                return core::fail(core::sprintf(
                    "test audio %s must be 16kHz mono 16-bit PCM (got tag=%d ch=%d rate=%d bits=%d)", q, tag, ch, rate, bits));
            fmtSeen = true;
        } else if (id == "data") {
            // The samples are returned as soon as the data chunk is met, so the format has to be
            // checked by then.
            if (!fmtSeen)
                return core::fail(core::sprintf("test audio %s: data chunk before fmt chunk", q));
            auto* b = reinterpret_cast<const std::uint8_t*>(s.data() + content);
            return Bytes(b, b + size);
        }
        // Chunks are padded to an even length: content at 20 with size 5 puts the next header at
        // 26.
        off = content + size + (size & 1);
    }
    return core::fail(core::sprintf("test audio %s has no data chunk", q));
}

void runTestAudioFile(Recorder& rec, CaptureSession& session, const std::string& path)
{
    State& state = rec.state();
    core::Clock& clock = rec.clock();
    auto samples = readPCM16MonoWAV(path);
    if (!samples) {
        // A file that can't be used ends the run here: the error goes to the session and to the
        // state, and neither a chunk nor an end of stream is published.
        session.offerReady(samples.error());
        state.UpdateLastError(samples.error());
        return;
    }
    session.offerReady(core::Error());
    state.UpdateLastError("");
    const core::TimePoint start = clock.now();
    std::int64_t elapsedNs = 0;
    std::size_t pos = 0;
    int status = 0;
    ClipDetector clip;
    for (;;) {
        // Asked again each round, so a changed chunk size applies from the next chunk on. Elapsed
        // time is summed for the same reason: 1600 samples add 100,000,000 ns, and the first chunk
        // goes out 100 ms after the start.
        const int n = rec.samplesPerChunk();
        elapsedNs += static_cast<std::int64_t>(n) * 1'000'000'000 / 16000;
        // Each chunk is due at its own multiple of the chunk duration from the
        // start, so a late wake-up does not delay the chunks after it.
        if (!clock.sleepUntil(start + std::chrono::nanoseconds(elapsedNs), session.stopToken()) || session.stopRequested())
            break;
        // Zero bytes are silence. With 5000 bytes of samples and 3200-byte chunks, the second
        // chunk holds 1800 bytes of samples and 1400 zeros, and later ones are all zeros.
        auto chunk = std::make_shared<Bytes>(static_cast<std::size_t>(2 * n), 0);
        if (pos < samples->size()) {
            std::size_t k = std::min(samples->size() - pos, chunk->size());
            std::memcpy(chunk->data(), samples->data() + pos, k);
        }
        // Moves past the end of the samples, which is why the copy above tests pos before it
        // subtracts.
        pos += chunk->size();
        // Level and clipping are measured before the chunk is moved into c.Audio; it must not be
        // used after that.
        state.UpdateLevel(pcm16Level(*chunk));
        state.UpdateClipping(clip.observe(*chunk, kPCM16Mono16k, clock.now()));
        PCMChunk c;
        c.Audio = std::move(chunk);
        c.SampleRate = kChunkSampleRate;
        c.Status = status;
        c.DeviceID = session.deviceID();
        c.ReceivedAt = std::chrono::system_clock::now();
        // The first chunk of a run carries status 0, the later ones 1.
        status = 1;
        rec.publishChunk(c);
    }
    rec.publishEndOfStream();
    state.UpdateLevel(0);
}

} // namespace audio
