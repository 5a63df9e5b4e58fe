#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "internal/core/Result.h"
#include "internal/speechscript/Tracker.h"
#include "internal/ui/script/ScriptCore.h"
#include "internal/ui/script/ScriptPretranslation.h"

// Script units on the audience display: a push makes a unit a new cue with
// the script's own translations; a unit pushed before the speaker finished
// it is revealed a little ahead of the speaker, and in full when the speaker
// moves on or goes quiet. Threads: any; the host's effects run on the
// caller's thread without the record's lock.
namespace ui {

class ScriptPushes {
public:
    ScriptPushes(ScriptCore& core, ScriptPretranslator& pretranslator);
    ScriptPushes(const ScriptPushes&) = delete;
    ScriptPushes& operator=(const ScriptPushes&) = delete;

    // The operator's pushes.
    core::Result<> push(std::int64_t unit);
    core::Result<> pushNext();
    std::int64_t position() const;
    bool done(std::int64_t unit) const;
    void setPosition(std::int64_t unit);
    void setFollowSpeech(bool on);

    // A unit as a push: its source in `lang` where following chose one, its
    // translations for the host's targets.
    core::Result<SpeechScriptPush> makePush(ScriptRecord& r, const ScriptHostFacts& facts, std::int64_t unit,
        bool operatorPush, std::string_view lang);
    // Shows the pushes as cues, a progressive one revealed bit by bit.
    void showPushes(const std::vector<SpeechScriptPush>& pushes);
    // Moves the reveal of the unit being revealed along with a result.
    void followProgress(ScriptRecord& r, const speechscript::Tracker& tracker, const speechscript::TrackMatch& m,
        std::string_view text, const std::vector<int>& completed);
    // Sends the queued reveal steps to the display.
    void flushReveals();

private:
    static void finishActive(ScriptRecord& r);
    void scheduleFollowIdle(ScriptRecord& r);
    void followIdleFired(std::int64_t gen);

    ScriptCore& m_core;
    ScriptPretranslator& m_pretranslator;
};

} // namespace ui
