/*
 * Stands in for the speech engines in recognition tests: instead of reaching a service, each start
 * hands out a fresh pair of result and error queues. The engine keeps a copy of the pair, and both
 * copies share the same queues, so what a test pushes or closes reaches the session that reads
 * them. The Qwen and DashScope fakes pass their calls to one common recorder, while the Azure fake
 * keeps its own record. Calls may come from session threads, so the records are kept under a
 * mutex, and a test waits on the signal instead of polling.
 */
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "internal/asr/QwenRealtimeResult.h"
#include "internal/asr/EngineSeams.h"
#include "internal/audio/PCMChunk.h"
#include "tests/ui/StateSignal.h"

// The one error that the Qwen and DashScope fakes take for a refused login; a test pushes it into
// an error queue to play that case.
inline const core::Error fakeAuthFailed { "fake auth refused" };

using QwenQueues = asr::SessionQueues<asr::QwenRealtimeResult>;

// Records what the road asks of an engine; each Start opens a new pair of
// queues that the test fills and closes. Every call the road makes notifies
// `signal` (a fixture may share one signal among all it waits on).
class RecordingEngine {
public:
    QwenQueues start(std::string_view language)
    {
        QwenQueues q { std::make_shared<core::BoundedQueue<asr::QwenRealtimeResult>>(64),
            std::make_shared<core::BoundedQueue<core::Error>>(8) };
        {
            std::lock_guard lk(m_mu);
            m_languages.emplace_back(language);
            m_sessions.push_back(q);
        }
        // Notified after the session is recorded and the lock released, since the predicate of
        // waitSessions takes m_mu itself.
        signal->notify();
        return q;
    }
    // Waits for the n-th session (1-based) to start.
    bool waitSessions(std::size_t n) { return signal->waitFor([&] { return sessions() >= n; }); }
    std::size_t sessions() const
    {
        std::lock_guard lk(m_mu);
        return m_sessions.size();
    }
    // Counts from 1. For 0 or a session that has not started, at() throws, so wait with
    // waitSessions first.
    QwenQueues session(std::size_t n) const
    {
        std::lock_guard lk(m_mu);
        return m_sessions.at(n - 1);
    }
    std::vector<std::string> languages() const
    {
        std::lock_guard lk(m_mu);
        return m_languages;
    }
    // session() has released m_mu again before the queues are closed here.
    void closeSession(std::size_t n)
    {
        auto q = session(n);
        q.errors->close();
        q.results->close();
    }
    // Does nothing when no session has started, so a stop before the first start is allowed.
    void closeLatest()
    {
        std::lock_guard lk(m_mu);
        if (m_sessions.empty())
            return;
        m_sessions.back().errors->close();
        m_sessions.back().results->close();
    }
    // An empty chunk is a question about the connection and is answered with `connected`. Real
    // audio is counted and accepted even while `connected` is false.
    bool feed(std::span<const std::uint8_t> pcm)
    {
        bool answer = true;
        {
            std::lock_guard lk(m_mu);
            if (pcm.empty()) {
                answer = connected;
                ++connectChecks;
            } else {
                fedBytes += pcm.size();
                ++fedChunks;
            }
        }
        signal->notify();
        return answer;
    }
    std::size_t checks() const
    {
        std::lock_guard lk(m_mu);
        return connectChecks;
    }
    std::size_t fed() const
    {
        std::lock_guard lk(m_mu);
        return fedBytes;
    }

    // Read without m_mu, so put a shared signal in place before a session starts.
    std::shared_ptr<StateSignal> signal = std::make_shared<StateSignal>();
    mutable std::mutex m_mu;
    // Read under m_mu in feed(); hold that mutex to change it while a session is feeding.
    bool connected = true;
    std::size_t fedBytes = 0;
    std::size_t fedChunks = 0;
    // Feeds without audio: asks whether the connection takes audio yet.
    std::size_t connectChecks = 0;

private:
    std::vector<std::string> m_languages;
    std::vector<QwenQueues> m_sessions;
};

class FakeQwenEngine : public asr::QwenEngine, public RecordingEngine {
public:
    QwenQueues Start(const core::Context&, std::string_view language) override { return start(language); }
    void Stop() override
    {
        // The flag is copied out because closeLatest() locks m_mu again, and a std::mutex must not
        // be locked twice by one thread.
        bool close = false;
        {
            std::lock_guard lk(m_mu);
            ++stops;
            close = stopClosesQueues;
        }
        if (close)
            closeLatest();
        signal->notify();
    }
    bool isAuthFailure(const core::Error& err) const override { return err.is(fakeAuthFailed); }
    bool Feed(std::span<const std::uint8_t> pcm) override { return feed(pcm); }

    int stops = 0;
    // Set to false to keep the queues open after a stop, so that the test decides when the
    // session's results end.
    bool stopClosesQueues = true;
};

class FakeDashScopeEngine : public asr::DashScopeEngine, public RecordingEngine {
public:
    QwenQueues Start(const core::Context&, std::string_view language) override { return start(language); }
    // Leaves the queues open, unlike the Qwen fake by default; a test that wants them closed calls
    // closeSession or closeLatest.
    void Stop() override
    {
        {
            std::lock_guard lk(m_mu);
            ++stops;
        }
        signal->notify();
    }
    bool isAuthFailure(const core::Error& err) const override { return err.is(fakeAuthFailed); }
    bool Feed(std::span<const std::uint8_t> pcm) override { return feed(pcm); }
    // Does not notify the signal, so a test waiting for `noted` needs some other event to wake it.
    void NoteRecognizedSentence(std::string_view text, int maxSentences) override
    {
        std::lock_guard lk(m_mu);
        noted.emplace_back(text);
        notedMax = maxSentences;
    }
    void SetModel(std::string_view model) override
    {
        std::lock_guard lk(m_mu);
        // An empty name keeps the current model.
        if (!model.empty())
            m_model = model;
    }
    std::string Model() const override
    {
        std::lock_guard lk(m_mu);
        return m_model;
    }
    void SetSemanticPunctuation(bool on) override
    {
        std::lock_guard lk(m_mu);
        m_semantic = on;
    }
    bool SemanticPunctuationEnabled() const override
    {
        std::lock_guard lk(m_mu);
        return m_semantic;
    }

    int stops = 0;
    std::vector<std::string> noted;
    int notedMax = 0;

private:
    std::string m_model = "qwen-audio-3.0-asr-flash-streaming";
    bool m_semantic = false;
};

using AzureQueues = asr::SessionQueues<asr::AzureSidecarResult>;

// An Azure engine whose sessions the test fills and closes.
class FakeAzureEngine : public asr::AzureEngine {
public:
    // The locales are kept so that a test can read which languages the engine was made for.
    explicit FakeAzureEngine(std::vector<std::string> locales = {})
        : locales(std::move(locales))
    {
    }
    AzureQueues Start(const core::Context&, std::string_view primary) override
    {
        AzureQueues q { std::make_shared<core::BoundedQueue<asr::AzureSidecarResult>>(32),
            std::make_shared<core::BoundedQueue<core::Error>>(8) };
        {
            std::lock_guard lk(m_mu);
            m_primaries.emplace_back(primary);
            m_sessions.push_back(q);
        }
        signal->notify();
        return q;
    }
    // Takes any audio and records nothing, not even a notification.
    bool Feed(std::span<const std::uint8_t>) override { return true; }
    bool waitSessions(std::size_t n) { return signal->waitFor([&] { return sessions() >= n; }); }
    std::size_t sessions() const
    {
        std::lock_guard lk(m_mu);
        return m_sessions.size();
    }
    AzureQueues session(std::size_t n) const
    {
        std::lock_guard lk(m_mu);
        return m_sessions.at(n - 1);
    }
    std::vector<std::string> primaries() const
    {
        std::lock_guard lk(m_mu);
        return m_primaries;
    }

    std::vector<std::string> locales;
    std::shared_ptr<StateSignal> signal = std::make_shared<StateSignal>();

private:
    mutable std::mutex m_mu;
    std::vector<std::string> m_primaries;
    std::vector<AzureQueues> m_sessions;
};

// One 80 ms chunk of loud audio (status 1: the gate lets it pass).
inline audio::PCMChunk loudChunk(int status = 1)
{
    auto bytes = std::make_shared<audio::Bytes>();
    // 1280 samples in 80 ms make 16,000 a second; at two bytes each the chunk holds 2560 bytes.
    for (int i = 0; i < 1280; ++i) {
        const std::int16_t v = (i % 2) ? -8000 : 8000;
        bytes->push_back(static_cast<std::uint8_t>(v & 0xff));
        // Low byte first: 8000 is 0x1F40 and gives 40 1F, -8000 is 0xE0C0 and gives C0 E0. The
        // cast to unsigned comes before the shift so that the sign is not shifted in.
        bytes->push_back(static_cast<std::uint8_t>((static_cast<std::uint16_t>(v) >> 8) & 0xff));
    }
    audio::PCMChunk c;
    c.Audio = bytes;
    c.Status = status;
    return c;
}
