#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "internal/audio/PCMChunk.h"
#include "internal/core/Environment.h"
#include "internal/core/Result.h"

// SIMULTALK_TEST_AUDIO names a 16 kHz mono 16-bit WAV file that replaces
// live capture: every capture run plays it in real time, then silence.
namespace audio {

class Recorder;
class CaptureSession;

// `env`'s SIMULTALK_TEST_AUDIO, trimmed.
std::string testAudioFilePath(const core::Environment& env);
bool TestAudioEnabled(const core::Environment& env);
// A test needs no more than an hour of 16 kHz mono 16-bit samples, plus
// room for the headers; a larger file is refused before it is read.
inline constexpr std::uint64_t MaxTestAudioFileBytes = 3600ull * 16000 * 2 + (1u << 16);

// The samples of the file's data chunk.
core::Result<Bytes> readPCM16MonoWAV(const std::string& path);
// Runs inside the capture task in place of device capture.
void runTestAudioFile(Recorder& rec, CaptureSession& session, const std::string& path);

} // namespace audio
