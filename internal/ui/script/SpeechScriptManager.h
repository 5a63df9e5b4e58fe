#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <stop_token>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "internal/core/Clock.h"
#include "internal/core/Context.h"
#include "internal/core/Environment.h"
#include "internal/core/Format.h"
#include "internal/core/Result.h"
#include "internal/core/Subscription.h"
#include "internal/meetingdomain/Generate.h"
#include "internal/speechscript/Chat.h"
#include "internal/speechscript/Script.h"
#include "internal/speechscript/Tracker.h"
#include "internal/ui/recognition/SpeechScriptPort.h"
#include "internal/ui/script/ScriptCore.h"
#include "internal/ui/script/ScriptFollow.h"
#include "internal/ui/script/ScriptFollowQueue.h"
#include "internal/ui/script/ScriptFunctions.h"
#include "internal/ui/script/ScriptHostPort.h"
#include "internal/ui/script/ScriptPreparation.h"
#include "internal/ui/script/ScriptPretranslation.h"
#include "internal/ui/script/ScriptPush.h"
#include "internal/ui/script/ScriptRecord.h"
#include "internal/ui/script/ScriptState.h"
#include "internal/ui/translation/TranslationSeams.h"

namespace core {
class TaskRunner;
}
namespace net {
class HttpClient;
}
namespace dashscope {
struct RegionSettings;
}

// Speech-script mode's one object: the loaded script, a tracker per script
// language, the spoken and window languages, pre-translations and the
// operator's edits, the status of the model jobs and the two switches.
// Recognition, the displays, meeting plans and the script window reach
// script mode only through it. It does the record's small operations
// itself and hands the rest to one class per job: ScriptPreparer,
// ScriptFollower, ScriptPushes, ScriptPretranslator and ScriptState, all on
// one ScriptCore.
//
// Threads: any. The state is one record (ScriptRecord.h) reachable only
// while its lock is held, and nothing of the host runs under that lock: the
// host's facts are read before it is taken, the diagnostics lines written
// under it are sent, in order, after it is released, and the host's effects,
// saving, ensurePretranslations and change notices run after it. A host may
// therefore call back into script mode from any of its calls. A tracker's
// own mutex is always taken after the record's.
//
// A script is held as an immutable snapshot with an identity token. Load,
// replacement by a job, append and clear give a new token and cancel the old
// script's jobs; an edit publishes a new snapshot under the same token, so a
// job reading the old one keeps a consistent view and its result still
// lands. A job writes notes or results only while its token is current.
namespace ui {

class SpeechScriptManager final : public SpeechScriptPort, public ScriptModePort {
public:
    static std::shared_ptr<SpeechScriptManager> create(SpeechScriptServices services);
    ~SpeechScriptManager() override;
    SpeechScriptManager(const SpeechScriptManager&) = delete;
    SpeechScriptManager& operator=(const SpeechScriptManager&) = delete;

    // Before Restore and before any other thread uses the manager; the host
    // outlives shutdown(). Without one, nothing is shown or pushed.
    void setHost(ScriptHostPort* host);
    // The same for as long as the registration is kept: its end shuts script
    // mode down, then lets go of the host, which may go after it.
    core::Subscription hostedBy(ScriptHostPort& host);
    // The host as set (null: none). A job, and the host's own thread, may
    // read it: it is let go of only once no job runs.
    ScriptHostPort* host() const { return m_core.host(); }
    // Cancels every job, waits for the running ones to end (under the quit's
    // deadline) and asks the host nothing afterwards. Returns the jobs still
    // running once the deadline passed (its end returned: a test's); nothing
    // they use may go then. Idempotent.
    std::vector<std::string> shutdown();
    // Work another part hands script mode (the script window's reading of a
    // file): a job on `runner` (at once without one), waited for at
    // shutdown, whose stop token is requested then.
    void runJob(core::TaskRunner* runner, std::string name, std::function<void(std::stop_token)> work);

    // ---- the record and small operations ----
    std::shared_ptr<const speechscript::Script> script() const;
    bool enabled() const override;
    bool strict() const;
    std::vector<std::string> spoken() const;
    void setSpoken(const std::vector<std::string>& spoken);
    void setWindows(const std::vector<std::string>& windows);
    std::vector<std::string> windows() const;
    bool sourceWindow(std::string_view label) const;
    std::vector<std::string> recognitionLanguages() const override;
    std::vector<std::string> multiLanguageSpeech() const override;
    std::vector<std::string> recognitionTerms(std::string_view label) const;
    // The script's hot words for the spoken languages in the script (at most 60).
    std::vector<std::string> terms(std::string_view label) const { return recognitionTerms(label); }
    std::vector<std::string> sourceFiles() const;
    // (note, busy, analysed).
    std::tuple<std::string, bool, bool> aiStatus() const;
    // The operator's "清空讲稿": no script, script mode off, and the state
    // file removed, also one this run could not take back.
    void clear();
    // No script, as when a meeting plan ends: a state file this run could
    // not take back stays as it is.
    void unload();
    void setEnabled(bool on);
    void setStrict(bool on);
    void resetProgress();
    std::int64_t lastShown() const;

    // ---- preparation ----
    // The file's script, as a meeting plan loads one: a state file this run
    // could not take back stays as it is (nothing is saved over it).
    core::Result<> load(const std::string& path);
    // The operator's import: the script replaces whatever the state file
    // holds, also a state this run could not take back.
    void loadScript(speechscript::Script script, const std::vector<std::string>& spoken);
    // On the caller's thread (a background task of the window).
    void analyzeNow();
    core::Result<> appendParsed(const std::string& path, std::optional<speechscript::Script> script,
        const core::Error& readErr, const std::vector<std::string>& spoken);
    core::Result<std::string> exportTemplate();

    // ---- pre-translation ----
    std::string translation(std::int64_t unit, std::string_view lang) const;
    std::vector<std::string> pretranslatedLangs() const;
    void setPretranslation(std::int64_t unit, const std::string& lang, std::string_view text);
    void setUnitText(std::int64_t unit, const std::string& lang, std::string_view text);
    std::string pretranslationNote() const;
    void ensurePretranslations() override;
    // The check after a push: a language whose last run failed is left to
    // the other triggers.
    void ensurePretranslationsAfterPush();
    bool missingPretranslations() const;
    void retryPretranslations();

    // ---- progress and stop ----
    std::vector<SpeechScriptProgress> progress() const;
    // Ends every running job as a passed deadline would: what arrived is
    // kept, the note reads "已停止". A stopped language starts again only on
    // RetryPretranslations, a new script or new targets.
    void stop();

    // ---- routing ----
    std::string utteranceLanguage(std::string_view label, std::string_view text) override;
    bool looksLikeScript(std::string_view text, std::string_view label) const override;
    bool switchFragment(std::string_view text) const;
    // Live following marks the last final that matched the script.
    void noteScriptFinal();

    // ---- the state file ----
    // Takes back the state saved by an earlier run (see ScriptState); the
    // re-read of changed script files runs later as the job
    // "speech_script_restore_read", started from the host's UI thread.
    void restore();
    std::filesystem::path statePath() const { return m_state.path(); }
    // Why changes do not reach the state file (a save failed); "" when they
    // do.
    std::string stateNote() const;

    // The tracker of a script language (label matched like the columns).
    std::shared_ptr<speechscript::Tracker> trackerFor(std::string_view label);

    // ---- live following ----
    // The recognition side's questions: whether an interim is shown live,
    // whether a final is taken by script mode (then neither committed nor
    // translated). Units the speaker reached are pushed before they return.
    std::pair<std::string, bool> interimText(std::string_view text, std::string_view lang) override;
    std::pair<speechscript::TrackMatch, bool> matchFinal(std::string_view text, std::string_view lang);
    bool matchFinalDrops(std::string_view text, std::string_view lang) override;
    // The script's wording for a match; nothing here, since finals are never
    // corrected in place.
    std::string corrected(const speechscript::TrackMatch& m) const;
    void onUtterance(std::uint64_t utterance, const speechscript::TrackMatch& m);

    // ---- pushes and reveals ----
    core::Result<> push(std::int64_t unit);
    core::Result<> pushNext();
    std::int64_t position() const;
    bool done(std::int64_t unit) const;
    void setPosition(std::int64_t unit);
    // Reveal a pushed unit bit by bit as the speaker advances.
    void setFollowSpeech(bool on);
    // Sends the queued reveal steps to the display.
    void flushReveals();

    // ---- the follow worker ----
    bool followsOnWorker() const override;
    bool handOver(std::weak_ptr<ScriptFollowPort> sink, std::uint64_t ticket, std::string text,
        std::string language, bool final) override;
    // The body of the named task "speech_script_follow": takes the handed
    // results in arrival order until the token asks it to stop; what is
    // still queued then is forgotten.
    void runFollowWorker(std::stop_token st);
    // Tests: a held worker takes nothing from its queue.
    void holdFollowWorker(bool hold);
    // Tests: waits until the worker has nothing queued or in hand.
    void waitFollowIdle();

    // ScriptModePort: nothing is prepared ahead of a sentence here.
    void resetPreparedTranslation(bool) override { }

private:
    explicit SpeechScriptManager(SpeechScriptServices services);

    using ScriptPtr = ScriptRecord::ScriptPtr;

    void drop();
    // What the operator and the windows hear of a restore: on the host's
    // UI thread as it is, or posted there from a job.
    void tellRestored(const ScriptRestore& restored, bool onHostThread);

    ScriptCore m_core;
    ScriptState m_state;
    ScriptPretranslator m_pretranslator;
    ScriptPreparer m_preparer;
    ScriptPushes m_pushes;
    ScriptFollower m_follower;
};

} // namespace ui
