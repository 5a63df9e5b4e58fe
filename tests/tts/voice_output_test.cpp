/*
 * Exercises the voice output manager with a fake synthesiser and a fake player in place of the
 * service and the sound device. Text given to Speak goes to the slots of its language, is
 * synthesised and then played on the slot's device, all on worker threads. The fakes record what
 * reaches them, and their gates can hold a worker in the middle of a call so that a test can look
 * at that state. Since the work is asynchronous, tests poll with eventually, and sleep briefly
 * only where they check that nothing happens.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <thread>

#include "internal/tts/VoiceOutput.h"

namespace tts {
namespace {

using namespace std::chrono_literals;

// Returns as soon as the condition holds, so the limit costs time only on failure. The condition
// is tested before the clock, so it runs at least once, and it must take the locks it needs
// itself.
bool eventually(const std::function<bool()>& pred, std::chrono::milliseconds timeout = 5s)
{
    auto until = std::chrono::steady_clock::now() + timeout;
    while (!pred()) {
        if (std::chrono::steady_clock::now() > until)
            return false;
        std::this_thread::sleep_for(200us);
    }
    return true;
}

// A latch a fake can be told to wait on.
struct Gate {
    std::mutex mu;
    std::condition_variable_any cv;
    // Open at first, so the fakes hold nobody up unless a test closes the gate.
    bool open = true;
    void close()
    {
        std::lock_guard lk(mu);
        open = false;
    }
    void release()
    {
        {
            // The flag changes under the lock, so a waiter cannot miss the change between its
            // check and its sleep. The notification follows after the unlock, so that woken
            // threads can take the mutex at once.
            std::lock_guard lk(mu);
            open = true;
        }
        cv.notify_all();
    }
    // False when the context ended first.
    bool wait(const core::Context& ctx)
    {
        std::unique_lock lk(mu);
        // The wait with a stop token exists only on condition_variable_any. It returns the state
        // of the gate, so an open gate gives true even if the context has ended as well.
        return cv.wait(lk, ctx.token(), [&] { return open; });
    }
};

class FakeSynth final : public TTSSynthesizer, public CredentialUpdater, public RateSetter {
public:
    struct Call {
        std::string text, voice;
    };
    core::Result<std::vector<std::uint8_t>> Synthesize(const core::Context& ctx, const std::string& text, const std::string& voice) override
    {
        {
            // Recorded before the gate, so a test can see a call that is still held. The inner
            // scope frees the mutex for snapshot() during the wait.
            std::lock_guard lk(mu);
            calls.push_back({ text, voice });
        }
        // The destructor counts every way out, whether by success, failure or cancellation. A test
        // can thus tell how many calls have ended.
        struct Count {
            std::atomic<int>& n;
            ~Count() { ++n; }
        } count { returned };
        if (!gate.wait(ctx))
            return std::unexpected(ctx.err());
        if (text == "fail")
            return core::fail("boom");
        // The audio is simply the bytes of the text, which lets FakePlayer turn the samples back
        // into the spoken text.
        return std::vector<std::uint8_t>(text.begin(), text.end());
    }
    void UpdateCredentials(const std::string& url, const std::string& key, const std::string& model, const std::string& region,
        const std::string& ws) override
    {
        std::lock_guard lk(mu);
        creds = { url, key, model, region, ws };
    }
    void ResetCredentials(const std::string& url, const std::string& key, const std::string& model, const std::string& region,
        const std::string& ws) override
    {
        std::lock_guard lk(mu);
        // The leading "reset" tells this call apart from UpdateCredentials, which stores five
        // values without a marker.
        creds = { "reset", url, key, model, region, ws };
    }
    void SetRate(double r) override
    {
        std::lock_guard lk(mu);
        rate = r;
    }
    std::vector<Call> snapshot()
    {
        // Returns a copy made under the lock, so the test can read it while workers add more
        // calls.
        std::lock_guard lk(mu);
        return calls;
    }
    std::mutex mu;
    std::vector<Call> calls;
    std::vector<std::string> creds;
    double rate = 0;
    Gate gate;
    std::atomic<int> returned { 0 };
};

class FakePlayer final : public AudioPlayer, public PlayerWithOptions {
public:
    struct Played {
        std::string device, text;
        int rate;
        double volume;
        bool cancelled;
    };
    core::Result<> Play(const core::Context& ctx, const std::string& d, std::span<const std::uint8_t> pcm, int rate) override
    {
        // Both ways of playing end in one record. Default options are passed here.
        return PlayWithOptions(ctx, d, pcm, rate, {});
    }
    core::Result<> PlayWithOptions(const core::Context& ctx, const std::string& d, std::span<const std::uint8_t> pcm, int rate,
        const audio::PlaybackOptions& o) override
    {
        {
            // Set before the gate and in a scope of its own, so nowPlaying() can report the text
            // while the call is held.
            std::lock_guard lk(mu);
            playing = std::string(pcm.begin(), pcm.end());
        }
        bool finished = gate.wait(ctx);
        // One lock covers the move from playing to played, so no other thread sees the text in
        // both places or in neither.
        std::lock_guard lk(mu);
        playing.clear();
        played.push_back({ d, std::string(pcm.begin(), pcm.end()), rate, o.Volume, !finished });
        return finished ? core::Result<> {} : std::unexpected(ctx.err());
    }
    std::vector<Played> snapshot()
    {
        std::lock_guard lk(mu);
        return played;
    }
    std::string nowPlaying()
    {
        std::lock_guard lk(mu);
        return playing;
    }
    std::mutex mu;
    std::vector<Played> played;
    std::string playing;
    Gate gate;
};

// Beijing differs only in its English voices, so the voice name alone shows which region was used.
Config cfg()
{
    Config c;
    c.Region = "singapore";
    c.SampleRate = 24000;
    c.VoiceMale = "male";
    c.VoiceFemale = "female";
    c.LanguageVoices["英语"] = { "en-male", "en-female" };
    c.LanguageVoices["日语"] = { "ja-male", "ja-female" };
    VoiceSet bj;
    bj.LanguageVoices["英语"] = { "bj-en-male", "bj-en-female" };
    c.RegionVoices["beijing"] = bj;
    return c;
}

struct VoiceOutputTest : ::testing::Test {
    std::shared_ptr<FakeSynth> synth = std::make_shared<FakeSynth>();
    std::shared_ptr<FakePlayer> player = std::make_shared<FakePlayer>();
    std::unique_ptr<VoiceOutputManager> m = newVoiceOutputManager(synth, player, cfg(), core::Clock::steady());
    void TearDown() override
    {
        // The gates open first, so a worker still held in a fake can return and does not hold up
        // the end of the manager.
        synth->gate.release();
        player->gate.release();
        // A test may already have destroyed the manager itself.
        if (m)
            m.reset();
    }
};

TEST_F(VoiceOutputTest, SlotsSpeakTheirLanguageOnTheirDevice)
{
    // Volume 0 stands for unset here: the playback below arrives with 1.0.
    m->SetSlot(0, { "英语", "male", "spk-a", 0 });
    m->SetSlot(1, { "英语", "female", "spk-b", 0.5 });
    m->SetSlot(2, { "日语", "male", "x", 1 });
    // Index 2 lies outside the slots: setting it has no effect and reading it gives an empty
    // configuration.
    EXPECT_EQ(m->Slot(2), VoiceOutputSlotConfig {});
    EXPECT_EQ(m->Slot(1).DeviceID, "spk-b");
    // A blank language or a blank text speaks nothing. The third call is trimmed and reaches both
    // English slots, hence two playbacks.
    m->Speak("  ", "hello");
    m->Speak("英语", "   ");
    m->Speak(" 英语 ", " hello ");
    ASSERT_TRUE(eventually([&] { return player->snapshot().size() == 2; }));
    auto played = player->snapshot();
    // The slots work side by side and finish in either order, so the records are sorted by device
    // before they are compared.
    std::sort(played.begin(), played.end(), [](auto& a, auto& b) { return a.device < b.device; });
    EXPECT_EQ(played[0].device, "spk-a");
    EXPECT_EQ(played[0].volume, 1.0);
    EXPECT_EQ(played[0].rate, 24000);
    EXPECT_EQ(played[1].device, "spk-b");
    EXPECT_EQ(played[1].volume, 0.5);
    EXPECT_EQ(played[1].text, "hello");
    std::set<std::string> voices;
    for (auto& c : synth->snapshot())
        voices.insert(c.voice);
    EXPECT_EQ(voices, (std::set<std::string> { "en-male", "en-female" }));
}

TEST_F(VoiceOutputTest, TextsAreSpokenInOrderAndTheNextIsSynthesisedWhileOnePlays)
{
    m->SetSlot(0, { "英语", "female", "", 1 });
    // Closed before the first Speak, so "one" is sure to be held in the player while the later
    // texts are looked at.
    player->gate.close();
    m->Speak("英语", "one");
    m->Speak("英语", "fail");
    m->Speak("英语", "two");
    m->Speak("英语", "three");
    ASSERT_TRUE(eventually([&] { return player->nowPlaying() == "one"; }));
    // While "one" plays, "two" is synthesised and "three" waits its turn.
    ASSERT_TRUE(eventually([&] { return synth->snapshot().size() >= 3; }));
    // Until here "one" was still playing although three synthesis calls had begun: "one", "fail"
    // and "two". So synthesis runs ahead of playback, and a failed text does not stop the queue.
    player->gate.release();
    // Four texts were given but only three play, because the failed one is left out and the order
    // of the others is kept.
    ASSERT_TRUE(eventually([&] { return player->snapshot().size() == 3; }));
    auto played = player->snapshot();
    EXPECT_EQ(played[0].text, "one");
    EXPECT_EQ(played[1].text, "two");
    EXPECT_EQ(played[2].text, "three");
}

TEST_F(VoiceOutputTest, StopAllSilencesAtOnceAndTheSlotsStayOn)
{
    m->SetSlot(0, { "英语", "female", "", 1 });
    player->gate.close();
    m->Speak("英语", "long speech");
    m->Speak("英语", "queued");
    ASSERT_TRUE(eventually([&] { return player->nowPlaying() == "long speech"; }));
    // The player's gate is still closed, so the playback can end only through cancellation.
    m->StopAll();
    ASSERT_TRUE(eventually([&] { return player->snapshot().size() == 1; }, 1s));
    EXPECT_TRUE(player->snapshot()[0].cancelled);
    EXPECT_TRUE(m->Slot(0).active());
    player->gate.release();
    m->Speak("英语", "after");
    ASSERT_TRUE(eventually([&] { return player->snapshot().size() == 2; }));
    // The second playback is "after", so "queued" was dropped by StopAll and not just delayed.
    EXPECT_EQ(player->snapshot()[1].text, "after");
}

TEST_F(VoiceOutputTest, ARegionChangeRenewsTheVoices)
{
    m->SetSlot(0, { "英语", "male", "", 1 });
    m->UpdateCredentials("wss://u", "k", "m", " BEIJING ", "ws");
    // The synthesiser gets the region exactly as given. The manager normalises it for its own
    // lookup, which is why the voice below comes from the beijing set.
    EXPECT_EQ(synth->creds, (std::vector<std::string> { "wss://u", "k", "m", " BEIJING ", "ws" }));
    m->Speak("英语", "hi");
    ASSERT_TRUE(eventually([&] { return !synth->snapshot().empty(); }));
    EXPECT_EQ(synth->snapshot().back().voice, "bj-en-male");
    ASSERT_TRUE(eventually([&] { return player->snapshot().size() == 1; }));

    // Same region in other letters: nothing renewed, a text being spoken stays.
    player->gate.close();
    m->Speak("英语", "kept");
    ASSERT_TRUE(eventually([&] { return player->nowPlaying() == "kept"; }));
    m->UpdateCredentials("", "", "", "beijing ", "");
    // The text must go on playing, and there is no event to poll for, so a short sleep gives a
    // wrong cancellation time to show.
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(player->nowPlaying(), "kept");
}

TEST_F(VoiceOutputTest, AResetHandsEveryValueOnAndFollowsTheRegion)
{
    m->SetSlot(0, { "英语", "male", "", 1 });
    m->ResetCredentials("", "", "m", "beijing", "");
    // Empty values are passed on too and not held back, and the changed region selects the beijing
    // voice below.
    EXPECT_EQ(synth->creds, (std::vector<std::string> { "reset", "", "", "m", "beijing", "" }));
    m->Speak("英语", "hi");
    ASSERT_TRUE(eventually([&] { return !synth->snapshot().empty(); }));
    EXPECT_EQ(synth->snapshot().back().voice, "bj-en-male");
}

TEST_F(VoiceOutputTest, ASlotWithoutAVoiceSpeaksNothing)
{
    Config c = cfg();
    // French has no entry in the language table, so with both defaults cleared no voice is left
    // for the slot.
    c.VoiceMale.clear();
    c.VoiceFemale.clear();
    auto quiet = newVoiceOutputManager(synth, player, c, core::Clock::steady());
    quiet->SetSlot(0, { "法语", "male", "", 1 });
    quiet->Speak("法语", "bonjour");
    // Nothing should happen, so there is no condition to wait for. The sleep leaves a worker time
    // to make an unwanted call.
    std::this_thread::sleep_for(20ms);
    EXPECT_TRUE(synth->snapshot().empty());
}

TEST_F(VoiceOutputTest, NoTaskOutlivesTheManager)
{
    m->SetSlot(0, { "英语", "female", "", 1 });
    m->SetSlot(1, { "英语", "male", "", 1 });
    // The gate stays closed for the whole test, so a held call can return only when its context is
    // cancelled.
    synth->gate.close();
    m->Speak("英语", "held");
    ASSERT_TRUE(eventually([&] { return synth->snapshot().size() == 2; }, 60s));
    // Replacing a slot waits for the worker it replaces.
    m->SetSlot(1, { "日语", "male", "", 1 });
    // Read without polling, because SetSlot must not return before the old worker has. Exactly 1
    // also shows that the call of slot 0 is still held.
    EXPECT_EQ(synth->returned.load(), 1);
    m.reset();
    // Destroying the manager cancels the remaining call and waits for it, so the count is final
    // once reset() returns.
    EXPECT_EQ(synth->returned.load(), 2);
}

TEST_F(VoiceOutputTest, RatePassesThrough)
{
    m->SetRate(1.5);
    EXPECT_EQ(synth->rate, 1.5);
}

} // namespace
} // namespace tts
