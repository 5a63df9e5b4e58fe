/*
 * Runs script mode over one record kept in m_core, which the helpers for saving, pre-translation,
 * preparation, pushes and following all reach by reference. Many calls go straight to one helper;
 * the rest take the record with hold(), and those that change a setting let it go before they save
 * and announce the change. A restore either settles at once or continues as a job that reads the
 * changed script files. Shutdown comes from the destructor or from the end of the host's
 * subscription, and jobs must have ended before the members go.
 */
#include "internal/ui/script/SpeechScriptManager.h"

#include <algorithm>

#include "internal/core/Format.h"
#include "internal/core/Strings.h"
#include "internal/translate/Languages.h"

namespace ui {

namespace fs = std::filesystem;
using speechscript::Script;
using speechscript::Tracker;

namespace {

std::string baseName(std::string_view path)
{
    // Both separators count on every platform: "C:\talk\a.md" and "/talk/a.md" give "a.md". A name
    // without a separator comes back whole, and a path that ends in one gives "".
    const auto cut = path.find_last_of("/\\");
    return std::string(cut == std::string_view::npos ? path : path.substr(cut + 1));
}

} // namespace

// ---- jobs ----

std::shared_ptr<SpeechScriptManager> SpeechScriptManager::create(SpeechScriptServices services)
{
    std::shared_ptr<SpeechScriptManager> manager(new SpeechScriptManager(std::move(services)));
    // The owner handle is what hostedBy() and restore() lock later to learn whether the manager
    // still lives, so it is set before the pointer is handed out.
    manager->m_core.setOwner(manager);
    return manager;
}

// Members are built in the order the class declares them, not in the order of this list. The
// declaration must keep m_core first and each helper after those it is given.
SpeechScriptManager::SpeechScriptManager(SpeechScriptServices services)
    : m_core(std::move(services))
    , m_state(m_core)
    , m_pretranslator(m_core, m_state)
    , m_preparer(m_core, m_state, m_pretranslator)
    , m_pushes(m_core, m_pretranslator)
    , m_follower(m_core, m_pushes)
{
}

SpeechScriptManager::~SpeechScriptManager()
{
    // Freeing the record under a job still running would free what it reads.
    if (auto left = shutdown(); !left.empty())
        core::QuitDeadline::endNow(core::currentQuitDeadline().get(), std::move(left));
}

void SpeechScriptManager::setHost(ScriptHostPort* host) { m_core.setHost(host); }

std::vector<std::string> SpeechScriptManager::shutdown() { return m_core.shutdown(); }

core::Subscription SpeechScriptManager::hostedBy(ScriptHostPort& host)
{
    m_core.setHost(&host);
    // The subscription may outlive the manager: `this` is used only while the locked owner keeps
    // the manager alive, and otherwise the callback does nothing.
    return core::Subscription([this, owner = m_core.owner()] {
        if (auto alive = owner.lock()) {
            (void)shutdown();
            // Cleared after the shutdown, so jobs still winding down do not lose their host
            // halfway.
            m_core.setHost(nullptr);
        }
    });
}

void SpeechScriptManager::runJob(core::TaskRunner* runner, std::string name, std::function<void(std::stop_token)> work)
{
    m_core.run(runner, std::move(name), std::move(work));
}

// ---- preparation ----

core::Result<> SpeechScriptManager::load(const std::string& path) { return m_preparer.load(path); }

void SpeechScriptManager::loadScript(speechscript::Script script, const std::vector<std::string>& spoken)
{
    m_preparer.loadScript(std::move(script), spoken);
}

void SpeechScriptManager::analyzeNow() { m_preparer.analyzeNow(); }

core::Result<> SpeechScriptManager::appendParsed(const std::string& path, std::optional<speechscript::Script> script,
    const core::Error& readErr, const std::vector<std::string>& spoken)
{
    return m_preparer.appendParsed(path, std::move(script), readErr, spoken);
}

core::Result<std::string> SpeechScriptManager::exportTemplate() { return m_preparer.exportTemplate(); }

// ---- pre-translation ----

std::string SpeechScriptManager::translation(std::int64_t unit, std::string_view lang) const
{
    return m_pretranslator.translation(unit, lang);
}

std::vector<std::string> SpeechScriptManager::pretranslatedLangs() const { return m_pretranslator.langs(); }

void SpeechScriptManager::setPretranslation(std::int64_t unit, const std::string& lang, std::string_view text)
{
    m_pretranslator.set(unit, lang, text);
}

void SpeechScriptManager::setUnitText(std::int64_t unit, const std::string& lang, std::string_view text)
{
    m_pretranslator.setUnitText(unit, lang, text);
}

std::string SpeechScriptManager::pretranslationNote() const { return m_pretranslator.note(); }

void SpeechScriptManager::ensurePretranslations() { m_pretranslator.ensure(false); }

void SpeechScriptManager::ensurePretranslationsAfterPush() { m_pretranslator.ensure(true); }

bool SpeechScriptManager::missingPretranslations() const { return m_pretranslator.missing(); }

void SpeechScriptManager::retryPretranslations() { m_pretranslator.retry(); }

std::vector<SpeechScriptProgress> SpeechScriptManager::progress() const { return m_pretranslator.progress(); }

void SpeechScriptManager::stop() { m_pretranslator.stop(); }

// ---- pushes and reveals ----

core::Result<> SpeechScriptManager::push(std::int64_t unit) { return m_pushes.push(unit); }

core::Result<> SpeechScriptManager::pushNext() { return m_pushes.pushNext(); }

std::int64_t SpeechScriptManager::position() const { return m_pushes.position(); }

bool SpeechScriptManager::done(std::int64_t unit) const { return m_pushes.done(unit); }

void SpeechScriptManager::setPosition(std::int64_t unit) { m_pushes.setPosition(unit); }

void SpeechScriptManager::setFollowSpeech(bool on) { m_pushes.setFollowSpeech(on); }

void SpeechScriptManager::flushReveals() { m_pushes.flushReveals(); }

// ---- live following ----

std::pair<std::string, bool> SpeechScriptManager::interimText(std::string_view text, std::string_view lang)
{
    return m_follower.interimText(text, lang);
}

std::pair<speechscript::TrackMatch, bool> SpeechScriptManager::matchFinal(std::string_view text, std::string_view lang)
{
    return m_follower.matchFinal(text, lang);
}

// Does the whole match and keeps only the flag, so calling this beside matchFinal() matches the
// same text twice.
bool SpeechScriptManager::matchFinalDrops(std::string_view text, std::string_view lang)
{
    return matchFinal(text, lang).second;
}

std::string SpeechScriptManager::corrected(const speechscript::TrackMatch&) const { return {}; }

void SpeechScriptManager::onUtterance(std::uint64_t, const speechscript::TrackMatch&) { }

bool SpeechScriptManager::followsOnWorker() const { return m_follower.followsOnWorker(); }

bool SpeechScriptManager::handOver(std::weak_ptr<ScriptFollowPort> sink, std::uint64_t ticket, std::string text,
    std::string language, bool final)
{
    return m_follower.handOver(std::move(sink), ticket, std::move(text), std::move(language), final);
}

void SpeechScriptManager::runFollowWorker(std::stop_token st) { m_follower.runWorker(st); }

void SpeechScriptManager::holdFollowWorker(bool hold) { m_follower.holdWorker(hold); }

void SpeechScriptManager::waitFollowIdle() { m_follower.waitIdle(); }

// ---- the state file ----

void SpeechScriptManager::restore()
{
    ScriptRestore restored = m_state.restore();
    // Without a re-read the outcome is already final and is told right here, on the caller's
    // thread.
    if (!restored.reread) {
        tellRestored(restored, true);
        return;
    }
    // Changed script files are read again off the UI thread, once the
    // windows are up (a UI task posted now runs at the first frames): a
    // large script, or one that is no longer a file, must not hold the
    // start. The read stops at the quit.
    auto reread = [this, pending = std::move(restored.reread)] {
        // The job shares `pending`, which keeps it alive until the read ends. It uses `this`
        // without a lock on the owner and so relies on shutdown() ending jobs before the members
        // are freed.
        m_core.run(m_core.services().runner, "speech_script_restore_read", [this, pending](std::stop_token stop) {
            tellRestored(m_state.reread(*pending, stop), false);
        });
    };
    // Announced before the read begins, so the script window can show that the script is being
    // read.
    m_core.changed(false);
    if (ScriptHostPort* host = m_core.host()) {
        // The posted task can run after the manager is gone, hence the weak owner; once locked, it
        // holds the manager until the job has been started.
        host->postKept("speech_script_restore_read", [owner = m_core.owner(), reread = std::move(reread)] {
            if (auto alive = owner.lock())
                reread();
        });
    } else {
        // With no host there is no UI queue to wait for, so the job starts at once.
        reread();
    }
}

// Tells the outcome of a restore. restore() passes true and the host is called directly; the
// re-read job passes false and its message is posted to the host's thread.
void SpeechScriptManager::tellRestored(const ScriptRestore& restored, bool onHostThread)
{
    if (!restored.notice.empty()) {
        // Said now and in the script window once it opens; a state file set
        // aside is on the start-up card too.
        m_core.hold()->aiNote = restored.notice;
        m_core.diag(core::sprintf("speech_script_restore_note restored=%t note=%q", restored.restored, restored.notice));
        // Holds copies of the notice and the unread file, because a posted call can run after
        // `restored` is gone.
        auto tell = [unread = restored.unread, notice = restored.notice](ScriptHostPort& host) {
            if (unread)
                host.stateFileDamaged(*unread);
            host.notice(notice);
        };
        if (!onHostThread)
            m_core.onHostThread(std::move(tell));
        else if (auto* host = m_core.host())
            tell(*host);
    }
    if (!restored.restored) {
        // The re-read was announced as under way, so its end must be announced even when nothing
        // came back. A restore settled at once has announced nothing yet.
        if (!onHostThread)
            m_core.changed(false);
        return;
    }
    ensurePretranslations();
    m_core.changed(true);
}

// The temporary from hold() lives to the end of the return statement, so the string is copied
// while the record is still held.
std::string SpeechScriptManager::stateNote() const { return m_core.hold()->stateNote; }

// ---- the record ----

std::shared_ptr<const Script> SpeechScriptManager::script() const
{
    // The caller shares ownership, so a script it is still reading survives a drop() in the
    // meantime.
    return m_core.hold()->script;
}

bool SpeechScriptManager::enabled() const
{
    auto held = m_core.hold();
    ScriptRecord& r = *held;
    return r.enabled && r.script;
}

bool SpeechScriptManager::strict() const
{
    return m_core.hold()->strict;
}

std::vector<std::string> SpeechScriptManager::spoken() const
{
    return m_core.hold()->spokenLangs();
}

// Without a script this returns early: nothing is stored, saved or announced.
void SpeechScriptManager::setSpoken(const std::vector<std::string>& spoken)
{
    {
        // The hold ends with this block, before save() reads the record again.
        auto held = m_core.hold();
        ScriptRecord& r = *held;
        if (!r.script)
            return;
        r.spoken = spoken;
    }
    m_state.save();
    m_core.changed(true);
}

// Unlike setSpoken(), this stores the windows even without a script; they then stay in memory
// only, since a save without a script keeps no file.
void SpeechScriptManager::setWindows(const std::vector<std::string>& windows)
{
    {
        auto held = m_core.hold();
        ScriptRecord& r = *held;
        r.windows = windows;
    }
    m_state.save();
    m_core.changed(false);
}

std::vector<std::string> SpeechScriptManager::windows() const
{
    return m_core.hold()->windows;
}

bool SpeechScriptManager::sourceWindow(std::string_view label) const
{
    return m_core.hold()->sourceWindow(label);
}

std::vector<std::string> SpeechScriptManager::recognitionLanguages() const
{
    auto held = m_core.hold();
    ScriptRecord& r = *held;
    if (!r.enabled || !r.script)
        return {};
    return r.spokenLangs();
}

std::vector<std::string> SpeechScriptManager::multiLanguageSpeech() const
{
    // One language is not a mix: { "en" } gives an empty list, { "en", "de" } gives both.
    auto langs = recognitionLanguages();
    if (langs.size() < 2)
        return {};
    return langs;
}

std::vector<std::string> SpeechScriptManager::recognitionTerms(std::string_view label) const
{
    auto held = m_core.hold();
    ScriptRecord& r = *held;
    if (!r.enabled || !r.script)
        return {};
    // Two or more spoken languages are all asked for and `label` is ignored; with none or one,
    // `label` alone decides. Spoken { "zh", "en" } with label "fr" asks for "zh" and "en".
    auto asked = r.spokenLangs();
    if (asked.size() < 2)
        asked = { std::string(label) };
    std::vector<std::string> labels;
    for (const auto& a : asked) {
        // A language the script has no label for is skipped; when none is left, no terms are
        // given.
        std::string col = r.scriptLabel(a);
        if (!col.empty())
            labels.push_back(std::move(col));
    }
    if (labels.empty())
        return {};
    return r.script->Terms(labels, 60);
}

std::vector<std::string> SpeechScriptManager::sourceFiles() const
{
    auto held = m_core.hold();
    ScriptRecord& r = *held;
    if (!r.script)
        return {};
    // The main file comes first, then the added ones in their order. Folders are cut off, so two
    // files of the same name in different folders both appear under that name.
    std::vector<std::string> out { baseName(r.script->Path) };
    for (const auto& f : r.extraFiles)
        out.push_back(baseName(f.Path));
    return out;
}

std::tuple<std::string, bool, bool> SpeechScriptManager::aiStatus() const
{
    auto held = m_core.hold();
    ScriptRecord& r = *held;
    // All three are read under one hold, so the note, the busy flag and the analyzed flag belong
    // to the same moment.
    return { r.aiNote, r.aiBusy, r.analyzed };
}

std::int64_t SpeechScriptManager::lastShown() const
{
    return m_core.hold()->lastShown;
}

void SpeechScriptManager::clear() { drop(); }

void SpeechScriptManager::unload() { drop(); }

// Takes the script away and resets what goes with it; clear() and unload() both end here. The
// strict setting is not among the fields reset here.
void SpeechScriptManager::drop()
{
    std::vector<core::Context> cancel;
    {
        auto held = m_core.hold();
        ScriptRecord& r = *held;
        // installScript() hands back the contexts of work on the old script; they are kept until
        // the hold is over.
        cancel = r.installScript(nullptr, m_core.root());
        r.modTime = ZeroTimeUnixNano;
        r.extraFiles.clear();
        r.analyzed = false;
        r.aiNote.clear();
        r.spoken.clear();
        r.windows.clear();
        r.enabled = false;
        // enabledNow copies r.enabled for readers without the record. It is stored under the same
        // hold as the field, and a new place that changes the field must do so too.
        m_core.enabledNow.store(r.enabled);
    }
    // Cancelled outside the hold, so work that wakes up on it can take the record.
    ScriptCore::cancelAll(std::move(cancel));
    // The record has no script now, so this save removes the state file.
    m_state.save();
    m_core.changed(true);
}

void SpeechScriptManager::setEnabled(bool on)
{
    bool switchedOn = false;
    {
        auto held = m_core.hold();
        ScriptRecord& r = *held;
        // Worked out before r.enabled is overwritten, since it needs the old value. Switching on
        // twice gives true, then false, so the second call does not ask for pre-translations
        // again.
        switchedOn = on && r.script && !r.enabled;
        // Without a script the mode stays off even when `on` is true.
        r.enabled = on && r.script;
        m_core.enabledNow.store(r.enabled);
    }
    m_state.save();
    if (switchedOn)
        ensurePretranslations();
    m_core.changed(true);
}

void SpeechScriptManager::setStrict(bool on)
{
    {
        auto held = m_core.hold();
        ScriptRecord& r = *held;
        r.strict = on;
    }
    m_state.save();
    m_core.changed(false);
}

void SpeechScriptManager::resetProgress()
{
    {
        auto held = m_core.hold();
        ScriptRecord& r = *held;
        // Trackers are reset in place rather than replaced, so a pointer handed out earlier by
        // trackerFor() sees the reset too. Nothing is saved here.
        for (auto& [_, t] : r.trackers)
            t->Reset();
        r.lastShown = -1;
        r.resetFollow();
    }
    m_core.changed(false);
}

// ---- trackers ----

std::shared_ptr<Tracker> SpeechScriptManager::trackerFor(std::string_view label)
{
    // The shared pointer stays valid after the hold ends. It can be null, which looksLikeScript()
    // checks for.
    return m_core.hold()->trackerFor(label);
}

// ---- routing ----

std::string SpeechScriptManager::utteranceLanguage(std::string_view label, std::string_view text)
{
    auto held = m_core.hold();
    ScriptRecord& r = *held;
    const auto spoken = r.spokenLangs();
    // There is nothing to choose between with fewer than two spoken languages, and a blank label
    // gives no language to route from.
    if (!r.enabled || !r.script || spoken.size() < 2 || core::trimSpace(label).empty())
        return {};
    const std::string routed = r.routedLang(label, text);
    for (const auto& s : spoken) {
        // Returns the entry from the spoken list, not the routed name, so callers get the list's
        // own spelling; a routed language outside the list gives "".
        if (translate::sameLanguage(s, routed))
            return s;
    }
    return {};
}

bool SpeechScriptManager::looksLikeScript(std::string_view text, std::string_view label) const
{
    // Fetched before the record is taken, so facts() does not run under the hold.
    const ScriptHostFacts facts = m_core.facts();
    auto held = m_core.hold();
    ScriptRecord& r = *held;
    if (!r.enabled || !r.script)
        return false;
    // Trackers are made lazily; the record is the manager's own, so a const
    // query may fill it.
    auto tracker = r.trackerFor(r.routedLang(label, text));
    // When the routed language has no tracker, the one chosen from the host's facts stands in;
    // with neither, the text does not count as script.
    if (!tracker)
        tracker = r.speakerTracker(facts);
    if (!tracker)
        return false;
    // The bound is inclusive: a score of 0.6 or more counts as script, 0.59 does not.
    return tracker->NearUnit(text).second >= 0.6;
}

bool SpeechScriptManager::switchFragment(std::string_view text) const { return m_follower.switchFragment(text); }

void SpeechScriptManager::noteScriptFinal()
{
    // The right side of an assignment is evaluated first, so the clock is read before the record
    // is held.
    m_core.hold()->lastScriptFinal = m_core.services().clock->now();
}

} // namespace ui
