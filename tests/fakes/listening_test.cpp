// Where the recognition fakes place their steps in the audio a connection
// receives: by the speech heard in it, and at the pace the service listens.
#include <chrono>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "internal/core/Clock.h"
#include "tests/fakes/DashScopeFakes.h"

using namespace std::chrono_literals;

namespace {

constexpr std::size_t kBytesPerSecond = 16000 * 2;

std::size_t bytesAt(double seconds) { return static_cast<std::size_t>(std::lround(seconds * 16000)) * 2; }

// `seconds` of 16 kHz mono 16-bit PCM: a 200 Hz tone at a speaker's level,
// or silence.
std::string pcm(double seconds, bool speech)
{
    std::string out;
    const std::size_t n = bytesAt(seconds) / 2;
    for (std::size_t i = 0; i < n; ++i) {
        const double v = speech ? 0.3 * std::sin(2 * std::numbers::pi * 200.0 * static_cast<double>(i) / 16000) : 0;
        const auto s = static_cast<std::uint16_t>(static_cast<std::int16_t>(std::lround(v * 32767)));
        out += static_cast<char>(s & 0xff);
        out += static_cast<char>(s >> 8);
    }
    return out;
}

// Fed in 100 ms chunks, as the program streams.
void feed(fakes::HeardAudio& heard, const std::string& audio)
{
    for (std::size_t at = 0; at < audio.size(); at += kBytesPerSecond / 10)
        heard.receive(std::string_view(audio).substr(at, kBytesPerSecond / 10));
}

TEST(HeardAudio, StepsCountFromWhereTheSpeechIsHeard)
{
    struct Case {
        const char* name;
        std::optional<double> speechStart; // in the recording, seconds
        double silence, speech;            // what the stream holds
        std::optional<double> position;    // seconds, once it is all heard
    };
    const std::vector<Case> cases = {
        { "from the first byte without a speech start", std::nullopt, 0.3, 1.0, 1.3 },
        { "a stream begun with the recording", 0.5, 0.5, 1.0, 1.0 },
        // The program's connection came up 0.3 s into its capture: the
        // speech lies 0.2 s into its stream, not 0.5 s.
        { "a stream begun late, before the speech", 0.5, 0.2, 1.0, 1.0 },
        { "a stream begun inside the speech", 0.5, 0.0, 1.0, 0.5 },
        { "a stream begun after the speech's onset, in a pause", 0.5, 0.7, 1.0, 1.2 },
        { "silence only, shorter than the lead", 0.5, 0.4, 0.0, std::nullopt },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fakes::ScenarioBase sc;
        if (c.speechStart)
            sc.speechStartBytes = bytesAt(*c.speechStart);
        fakes::HeardAudio heard(sc);
        // Steps at 0 go out before any audio when they count from the first byte.
        EXPECT_EQ(heard.position().has_value(), !c.speechStart);
        feed(heard, pcm(c.silence, false) + pcm(c.speech, true));
        const auto at = heard.position();
        ASSERT_EQ(at.has_value(), c.position.has_value());
        if (at) {
            EXPECT_NEAR(static_cast<double>(*at) / kBytesPerSecond, *c.position, 0.011);
        }
    }
}

TEST(HeardAudio, AServiceAtAPaceHearsWhatArrivedAtThatPaceAndNeverAhead)
{
    struct Case {
        double pace;
        // After 1 s of audio at once, then each 100 ms chunk `wait` later.
        core::Duration wait;
        std::vector<double> positions; // seconds, after each chunk
    };
    const std::vector<Case> cases = {
        { 0, 1s, { 1.1, 1.2, 1.3 } },
        { 0.5, 1s, { 0.5, 1.0, 1.2 } },
        { 2, 250ms, { 0.5, 1.0, 1.2 } },
        { 2, 1s, { 1.0, 1.1, 1.2 } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "pace " << c.pace << " every " << std::chrono::duration_cast<std::chrono::milliseconds>(c.wait).count() << " ms");
        core::ManualClock clock;
        fakes::ScenarioBase sc;
        sc.pace = c.pace;
        sc.clock = &clock;
        fakes::HeardAudio heard(sc);
        heard.receive(pcm(1.0, true));
        EXPECT_EQ(heard.position(), c.pace > 0 ? 0u : bytesAt(1.0));
        for (double want : c.positions) {
            clock.advance(c.wait);
            heard.receive(pcm(0.1, true));
            ASSERT_TRUE(heard.position());
            EXPECT_NEAR(static_cast<double>(*heard.position()) / kBytesPerSecond, want, 0.001);
        }
    }
}

} // namespace
