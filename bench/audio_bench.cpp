/*
 * Times the per-chunk audio work on synthetic input: conversion to mono 16-bit PCM with its level
 * measurement, and clip detection on the raw device format. Each case builds its sine chunk once,
 * outside the timed loop, and feeds the same bytes in every iteration.
 */
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "internal/audio/ClipDetector.h"
#include "internal/audio/Convert.h"

namespace {

// One 80 ms chunk's worth of device audio as a sine wave.
audio::Bytes deviceAudio(const audio::MixFormat& f)
{
    // 48000 Hz gives 3840 frames, 44100 Hz gives 3528.
    const int frames = f.SampleRate * 80 / 1000;
    audio::Bytes out(static_cast<std::size_t>(frames * f.BlockAlign));
    for (int i = 0; i < frames; ++i) {
        float v = 0.3f * std::sin(static_cast<float>(i) * 0.05f);
        for (int c = 0; c < f.Channels; ++c) {
            // Samples are interleaved: in 32-bit stereo, frame 10 of channel 1 starts at byte 10 *
            // 8 + 4 = 84.
            auto* p = out.data() + i * f.BlockAlign + c * (f.BitsPerSample / 8);
            if (f.Float) {
                std::memcpy(p, &v, 4);
            } else {
                // The 0.3 amplitude peaks near 9830, well inside the 16-bit range.
                auto s = static_cast<std::int16_t>(v * 32767);
                std::memcpy(p, &s, 2);
            }
        }
    }
    return out;
}

void convert(benchmark::State& st, audio::MixFormat f)
{
    const audio::Bytes in = deviceAudio(f);
    for (auto _ : st) {
        auto pcm = audio::convertToMonoPCM16(in, f);
        benchmark::DoNotOptimize(audio::pcm16Level(pcm));
    }
    // Counts device bytes, so rates of different formats do not compare directly: 80 ms is 30720
    // bytes as 48 kHz float stereo but 14112 as 44.1 kHz 16-bit stereo.
    st.SetBytesProcessed(static_cast<std::int64_t>(st.iterations() * in.size()));
}

void BM_Convert80msFloatStereo48k(benchmark::State& st) { convert(st, { 48000, 2, 32, 8, true }); }
void BM_Convert80msInt16Stereo44k(benchmark::State& st) { convert(st, { 44100, 2, 16, 4, false }); }
void BM_Convert80msInt16Mono16k(benchmark::State& st) { convert(st, audio::kPCM16Mono16k); }

void BM_ClipDetection80msFloatStereo48k(benchmark::State& st)
{
    audio::MixFormat f { 48000, 2, 32, 8, true };
    const audio::Bytes in = deviceAudio(f);
    audio::ClipDetector d;
    core::TimePoint t {};
    for (auto _ : st) {
        // The detector lives across iterations, so its clock moves on by one chunk's length each
        // time, as in a continuous stream, however fast the loop runs.
        t += std::chrono::milliseconds(80);
        benchmark::DoNotOptimize(d.observe(in, f, t));
    }
}

BENCHMARK(BM_Convert80msFloatStereo48k);
BENCHMARK(BM_Convert80msInt16Stereo44k);
BENCHMARK(BM_Convert80msInt16Mono16k);
BENCHMARK(BM_ClipDetection80msFloatStereo48k);

} // namespace
