#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "internal/core/Clock.h"
#include "internal/core/Context.h"
#include "internal/core/Format.h"
#include "internal/core/Guarded.h"
#include "internal/speechscript/Script.h"
#include "internal/speechscript/Tracker.h"
#include "internal/ui/script/ScriptHostPort.h"

// Script mode's record: everything the manager's jobs share, reachable only
// through its lock (`core::Guarded<ScriptRecord>`). A function that takes
// `ScriptRecord&` runs with the lock held and therefore never asks the host
// anything: the host's facts are read before the lock is taken, and the
// diagnostics lines written meanwhile go out after it is released
// (ScriptCore.h).
namespace ui {

// An appended file and its modification time in Unix nanoseconds (0 when it
// cannot be read).
struct SpeechScriptFile {
    std::string Path;
    std::int64_t ModTime = 0;
    friend bool operator==(const SpeechScriptFile&, const SpeechScriptFile&) = default;
};

// The Unix-nanosecond value stored for a modification time that cannot be
// read: year 1 in nanoseconds, wrapped to 64 bits as the stored files have it.
inline constexpr std::int64_t ZeroTimeUnixNano = -6795364578871345152;

// What one push sends to the display: the unit, its text in the language
// chosen as source (ending with that language's sentence mark), its text per
// target language, and how much of it the speaker has already said (1 for
// the operator's pushes).
struct SpeechScriptPush {
    std::int64_t unit = -1;
    std::string source;
    std::map<std::string, std::string> translations;
    double frac = 1;
};

// One reveal step of a cue already on the display: the source text newly
// revealed (appended to the speaker text) and, per language whose part grew,
// the whole revealed prefix of its translation.
struct SpeechScriptReveal {
    std::uint64_t uid = 0;
    std::string sourceMore;
    std::map<std::string, std::string> translations;
};

// The host's facts as read before a lock is taken; `host` is false without
// a host (then every fact is empty).
struct ScriptHostFacts {
    bool host = false;
    std::string speaker;
    std::vector<std::string> targets;
    std::string engine;
    std::string displayBlock;

    static ScriptHostFacts of(const ScriptHostPort& host);
    bool displayBlocked() const { return !displayBlock.empty(); }
};

// A running job: its context (stop cancels it) and figures.
struct ScriptJob {
    core::Context ctx;
    int done = 0;
    int total = 0;
    bool stopped = false;
};

// The unit being revealed.
struct ScriptRevealUnit {
    std::int64_t unit = -1;
    std::uint64_t uid = 0;
    std::u32string source;
    int srcShown = 0;
    std::map<std::string, std::u32string> trans;
    std::map<std::string, int> shown;
    double frac = 0;
    double lead = 0;
    std::int64_t gen = 0;

    bool complete() const;
    // Moves the reveal to fraction x plus the lead; the step when anything
    // grew.
    std::optional<SpeechScriptReveal> advance(double x);
};

struct ScriptRecord {
    using ScriptPtr = std::shared_ptr<const speechscript::Script>;
    struct InterimSample {
        core::TimePoint at;
        int runes = 0;
    };

    explicit ScriptRecord(core::Context scriptContext)
        : scriptCtx(std::move(scriptContext))
    {
    }

    // ---- the script and what derives from it ----
    ScriptPtr script;
    std::uint64_t scriptID = 0;
    std::uint64_t nextID = 0;
    core::Context scriptCtx;
    std::int64_t modTime = ZeroTimeUnixNano;
    std::map<std::string, std::shared_ptr<speechscript::Tracker>> trackers;
    std::map<std::int64_t, std::map<std::string, std::string>> edits;
    std::vector<SpeechScriptFile> extraFiles;
    std::vector<std::string> spoken;
    std::vector<std::string> windows;
    bool enabled = false;
    bool strict = false;

    // Why saves do not reach the state file: the last one failed, or the
    // file holds a state this run could not take back; "" when they do.
    std::string stateNote;
    // The start's re-read of changed script files is under way: the state
    // file keeps what it holds (no save writes over it or removes it) until
    // the re-read installs its script or another script is installed.
    bool restoring = false;

    // ---- preparation ----
    bool analyzed = false;
    std::string aiNote;
    bool aiBusy = false;
    std::optional<ScriptJob> aiJob;

    // ---- pre-translation: the running jobs, languages whose last run
    // failed or was stopped ----
    std::map<std::string, std::vector<std::string>> pre;
    std::map<std::string, bool> preBusy;
    std::map<std::string, std::string> preNote;
    std::map<std::string, ScriptJob> preJobs;
    std::set<std::string> preFailed;
    std::set<std::string> preStopped;
    std::vector<std::string> stoppedTargets;

    // ---- following ----
    std::optional<core::TimePoint> lastScriptFinal;
    std::optional<core::TimePoint> lastFinal;
    std::vector<InterimSample> interimHist;
    bool interimBurst = false;
    std::int64_t lastPushed = -1;
    std::optional<core::TimePoint> lastPushedAt;
    bool lostSincePush = false;
    std::optional<core::TimePoint> echoUntil;

    // ---- pushes and reveals ----
    std::int64_t lastShown = -1;
    bool followSpeech = true;
    std::optional<ScriptRevealUnit> active;
    std::vector<SpeechScriptReveal> revealQueue;
    std::int64_t revealGen = 0;

    // ---- the manager's life ----
    bool closed = false;
    int running = 0;
    // Diagnostics lines written with the lock held, sent after it is released.
    std::vector<std::string> diagLines;

    // A diagnostics line; none once the manager shut down.
    template<class... Args>
    void logf(core::FormatFor<Args...> format, const Args&... args)
    {
        if (!closed)
            diagLines.push_back(core::sprintf(format, args...));
    }

    bool current(std::uint64_t id) const { return script && scriptID == id && !closed; }
    // The spoken languages as chosen, else as the script names them.
    std::vector<std::string> spokenLangs() const;
    // The script's column for a language label, or "".
    std::string scriptLabel(std::string_view label) const;
    // The tracker of a script language, made when first asked for.
    std::shared_ptr<speechscript::Tracker> trackerFor(std::string_view label);
    std::shared_ptr<speechscript::Tracker> speakerTracker(const ScriptHostFacts& facts);
    void shownElsewhere(const speechscript::Tracker* tracker, const std::vector<int>& units);
    bool sourceWindow(std::string_view label) const;
    // A unit's text in a language: the script's column, else its
    // pre-translation.
    std::string translation(std::int64_t unit, std::string_view lang) const;
    // The language a result is routed to by its writing.
    std::string routedLang(std::string_view current, std::string_view text) const;
    int nextUnshown(const speechscript::Tracker& tracker) const;

    // Installs a different script (a new token): the derived state goes,
    // the old script's jobs are dropped (contexts returned to cancel after
    // unlocking).
    [[nodiscard]] std::vector<core::Context> installScript(ScriptPtr next, const core::Context& root);
    [[nodiscard]] std::vector<core::Context> dropJobs(const core::Context& root);
    // Each tracker follows the grown script from where it was; one that
    // cannot is dropped and made again when asked for.
    void rebuildTrackers(const speechscript::Script& grown);
    // An edit of a script column: false when the text is already there.
    bool setScriptText(std::int64_t unit, const std::string& lang, std::string_view text);
    // Forgets which unit live following pushed last, for a new script or a
    // reset of progress.
    void resetFollow();
};

} // namespace ui
