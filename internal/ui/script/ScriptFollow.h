#pragma once

#include <cstdint>
#include <memory>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "internal/speechscript/Tracker.h"
#include "internal/ui/recognition/SpeechScriptPort.h"
#include "internal/ui/script/ScriptCore.h"
#include "internal/ui/script/ScriptFollowQueue.h"
#include "internal/ui/script/ScriptPush.h"

// Live following: every recognition result is placed in the script; units
// the speaker reached are pushed, and the recognition side learns whether to
// show an interim live and whether a final still goes to live translation.
// Guards against the realtime engine's echoes of earlier text and bursts of
// interim growth. A pass runs on the follow worker when one runs, else on
// the caller's thread. Threads: any.
namespace ui {

class ScriptFollower {
public:
    ScriptFollower(ScriptCore& core, ScriptPushes& pushes);
    ScriptFollower(const ScriptFollower&) = delete;
    ScriptFollower& operator=(const ScriptFollower&) = delete;

    // The recognition side's questions: whether an interim is shown live,
    // whether a final is taken by script mode (then neither committed nor
    // translated). Units the speaker reached are pushed before they return.
    std::pair<std::string, bool> interimText(std::string_view text, std::string_view lang);
    std::pair<speechscript::TrackMatch, bool> matchFinal(std::string_view text, std::string_view lang);
    // Whether a short final right after a matched one is the engine's
    // fragment of a language switch.
    bool switchFragment(std::string_view text) const;

    // ---- the follow worker ----
    bool followsOnWorker() const;
    bool handOver(std::weak_ptr<ScriptFollowPort> sink, std::uint64_t ticket, std::string text,
        std::string language, bool final);
    void runWorker(std::stop_token st);
    void holdWorker(bool hold);
    void waitIdle();

private:
    // One pass's outcome: the units to show, whether the result is kept
    // (shown live, or sent on to translation) and whether script mode
    // decided at all.
    struct FollowPass {
        std::vector<SpeechScriptPush> pushes;
        bool keep = true;
        bool handled = false;
    };
    void followOne(ScriptFollowItem item);
    // One recognised text as the follow steps see it.
    struct FollowStep {
        const ScriptHostFacts* facts = nullptr;
        std::shared_ptr<speechscript::Tracker> tracker;
        std::string lang;
        int n = 0; // normalised runes
        int t = 0; // runes a push needs
        bool cjk = false;
        bool isShort = false;
        bool final = false;
        speechscript::TrackMatch m;
        core::TimePoint now {};
        int units = 0;
        int frontier = -1;
        int near = -1;
        double nearScore = 0;
        bool hideLive = false;
    };
    FollowPass recognize(ScriptRecord& r, const ScriptHostFacts& facts, std::string_view lang, std::string_view text,
        bool final);
    bool echoDrop(ScriptRecord& r, const FollowStep& st, std::string_view text);
    bool followBurst(ScriptRecord& r, const FollowStep& st, bool burst, bool& drop);
    static std::vector<int> selectUnits(FollowStep& st, std::string_view text);
    std::vector<int> completeSelection(ScriptRecord& r, const FollowStep& st, std::vector<int>& selected);
    FollowPass pushSelected(ScriptRecord& r, const FollowStep& st, const std::vector<int>& selected,
        std::vector<int>& pushed);
    FollowPass unmatchedVerdict(ScriptRecord& r, const FollowStep& st, std::string_view text, std::int64_t revealing);
    bool looksLikeEcho(const ScriptRecord& r, std::string_view engine, const speechscript::Tracker& tracker,
        const speechscript::TrackMatch& m, std::string_view text, int n) const;
    void noteEcho(ScriptRecord& r, std::string_view engine);
    bool interimBurst(ScriptRecord& r, std::string_view engine, int n, bool cjk);
    static double pushFrac(const speechscript::Tracker& tracker, const speechscript::TrackMatch& m, int unit, int n);
    static bool offScriptLongEnough(std::string_view engine, std::string_view text, int n);
    bool isSwitchFragment(const ScriptRecord& r, std::string_view engine, std::string_view text) const;

    ScriptCore& m_core;
    ScriptPushes& m_pushes;
    ScriptFollowQueue m_follow;
};

} // namespace ui
