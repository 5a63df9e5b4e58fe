/*
 * Holds the logged-in user's scenes and the terms of the chosen scene, and keeps them in step with
 * the service. State is read or changed under m_mu, requests run as background calls, and their
 * answers return through toUI, where they are stored only if the user who asked is still logged
 * in. A login shows the cached scene list first, then fetches the real one, moves a locally kept
 * custom scene to the account and loads the chosen scene's terms. Term edits change the local
 * terms first and reach the service afterwards. Listeners and `done` callbacks run with m_mu
 * released.
 */
#include "internal/ui/meeting/MeetingSceneSync.h"

#include <algorithm>
#include <charconv>
#include <optional>

#include <nlohmann/json.hpp>

#include "internal/core/Log.h"
#include "internal/core/Strings.h"

namespace ui {

namespace {

// Makes a copy the background tasks can own, since the caller's groups arrive by reference and may
// be gone when the request runs.
std::vector<billing::SceneTermGroup> wireGroups(const std::vector<meetingdomain::TermGroup>& groups)
{
    std::vector<billing::SceneTermGroup> out;
    out.reserve(groups.size());
    for (const auto& g : groups)
        out.push_back(billing::SceneTermGroup { g.Lang, g.Terms });
    return out;
}

// One entry for each user, so an account never starts from another account's cached scenes.
std::string cacheKey(std::int64_t userID) { return std::string(MeetingScenesCachePrefix) + std::to_string(userID); }

// A failure without the service's own answer (a timeout, a cut connection,
// an answer that did not read): the request may have been carried out.
bool answerNeverCame(const core::Error& err)
{
    // An answer from the service, a missing API and a missing login all settle the outcome. Only
    // the remaining errors make saveScene look for the scene before it creates one again.
    return !billing::asAPIError(err) && !err.is(billing::errMeetingAIUnsupported) && !err.is(errNotLoggedIn);
}

// Names are compared exactly and the first match wins. The pointer leads into `scenes`, so callers
// copy what they need before the vector is moved or the lock released.
const billing::MeetingScene* sceneNamed(const std::vector<billing::MeetingScene>& scenes, std::string_view name)
{
    auto it = std::find_if(scenes.begin(), scenes.end(), [&](const billing::MeetingScene& s) { return s.Name == name; });
    return it == scenes.end() ? nullptr : &*it;
}

// User 7 and the name "A:B" give "7:A:B". readMigrating splits at the first colon, so a name may
// contain colons itself.
std::string migratingValue(std::int64_t userID, std::string_view name) { return std::to_string(userID) + ":" + std::string(name); }

// The user and the name of a migration whose answer never came.
std::optional<std::pair<std::int64_t, std::string>> readMigrating(std::string_view value)
{
    const auto colon = value.find(':');
    if (colon == std::string_view::npos)
        return std::nullopt;
    std::int64_t user = 0;
    auto [end, ec] = std::from_chars(value.data(), value.data() + colon, user, 10);
    // The number must fill everything before the colon: "7x:A" is refused, as is a user id of zero
    // or below, which stands for nobody logged in.
    if (ec != std::errc() || end != value.data() + colon || user <= 0)
        return std::nullopt;
    return std::pair { user, std::string(value.substr(colon + 1)) };
}

// `ok` separates a cached empty list, which is a valid answer, from a cache that is missing or
// does not read.
std::vector<billing::MeetingScene> readCache(const std::string& text, bool& ok)
{
    ok = false;
    std::vector<billing::MeetingScene> scenes;
    if (text.empty())
        return scenes;
    // With exceptions turned off, broken text gives a discarded value, which is tested next.
    const nlohmann::json j = nlohmann::json::parse(text, nullptr, false);
    if (j.is_discarded() || !j.is_array())
        return scenes;
    for (const auto& item : j) {
        billing::MeetingScene s;
        // One entry that does not decode drops the whole cache, so a partial list is never shown
        // as the complete one.
        if (!item.is_object() || !billing::decode(item, s))
            return {};
        scenes.push_back(std::move(s));
    }
    ok = true;
    return scenes;
}

} // namespace

// The limit is read from m_parts because `parts` has already been moved from. It serves until
// storeSceneList receives a limit from the service.
MeetingSceneSync::MeetingSceneSync(Parts parts)
    : m_parts(std::move(parts))
    , m_maxScenes(m_parts.maxScenes)
{
}

// Call it with m_mu released: a listener that asks for scenes() or terminology() takes the lock
// itself.
void MeetingSceneSync::changed() const
{
    if (m_parts.onChanged)
        m_parts.onChanged();
    m_watchers();
}

core::Subscription MeetingSceneSync::watch(std::function<void()> fn) { return m_watchers.add(std::move(fn)); }

core::Error MeetingSceneSync::contextLoadError() const
{
    std::lock_guard lk(m_mu);
    return m_contextError;
}

// `load` is the number loadContext gave the request. If load 4 fails after load 5 has started,
// m_contextLoads is 5 and the failure is dropped.
void MeetingSceneSync::contextFailed(std::int64_t userID, std::uint64_t load, core::Error err)
{
    {
        std::lock_guard lk(m_mu);
        // A newer load is on its way, or another user logged in: not this
        // failure's to report.
        if (m_userID != userID || m_contextLoads != load)
            return;
        m_contextError = std::move(err);
    }
    // The loaded terms did not change: only those who show the failure hear.
    m_watchers();
}

// The caller holds m_mu. The whole list is written each time, so this has to follow every change
// to m_scenes that should survive a restart.
void MeetingSceneSync::saveCacheLocked()
{
    if (m_userID <= 0 || !m_parts.prefs)
        return;
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const auto& s : m_scenes)
        list.push_back(billing::encode(s));
    std::string text;
    // dump() throws on invalid UTF-8; the text cached earlier then stays as it was.
    try {
        text = list.dump();
    } catch (const nlohmann::json::exception&) {
        return; // text that is not UTF-8 does not encode: nothing is cached
    }
    m_parts.prefs->SetString(cacheKey(m_userID), text);
}

// Replaces the previous user's state at once, then fetches in the background. `localScene` and
// `select` travel with the request and are used on the UI side when the list is there.
void MeetingSceneSync::onLogin(std::int64_t userID, std::string selectionKey, LocalCustomSceneFn localScene, SelectSceneFn select)
{
    bool unsupported = false;
    {
        std::lock_guard lk(m_mu);
        m_userID = userID;
        m_loaded = false;
        m_scenes.clear();
        m_context.forgetTerms();
        m_contextError = {};
        if (m_parts.prefs) {
            bool ok = false;
            auto cached = readCache(m_parts.prefs->StringWithFallback(cacheKey(userID), ""), ok);
            // A readable cache makes available() true before the service answers. Otherwise
            // m_loaded stays false until storeSceneList runs.
            if (ok) {
                m_scenes = std::move(cached);
                m_loaded = true;
            }
        }
        unsupported = m_unsupported;
    }
    changed();
    // m_unsupported outlives a logout, so after one such answer later logins send no request and
    // work with local scenes.
    if (unsupported || userID <= 0)
        return;

    // The weak pointer lets the object go while a request is out. The client and the calls are
    // captured separately, so the task needs no live object to finish.
    std::weak_ptr<MeetingSceneSync> weak = weak_from_this();
    m_parts.calls->background("meeting_scenes_list",
        [weak, client = m_parts.client, calls = m_parts.calls, userID, key = std::move(selectionKey),
            localScene = std::move(localScene), select = std::move(select)]() mutable {
            auto list = client->ListMeetingScenes();
            if (!list) {
                if (list.error().is(billing::errMeetingAIUnsupported)) {
                    if (auto self = weak.lock()) {
                        std::lock_guard lk(self->m_mu);
                        self->m_unsupported = true;
                    }
                    core::logLine("[meeting-scenes] server has no meeting AI API, using local scenes only");
                    calls->toUI("meeting_scenes_unsupported", [weak] {
                        if (auto self = weak.lock())
                            self->changed();
                    });
                    return;
                }
                // The cached list, if one was read, stays in use. This login then starts neither
                // the migration nor the loading of terms, because both follow from applySceneList.
                core::logf("[meeting-scenes] fetch scenes failed: %v", list.error().message());
                return;
            }
            calls->toUI("meeting_scenes_loaded",
                [weak, userID, list = std::move(*list), key = std::move(key), localScene = std::move(localScene),
                    select = std::move(select)]() mutable {
                    if (auto self = weak.lock())
                        self->applySceneList(userID, std::move(list), key, localScene, select);
                });
        });
}

bool MeetingSceneSync::storeSceneList(std::int64_t userID, billing::Client::SceneList list)
{
    {
        std::lock_guard lk(m_mu);
        // The user changed while the list was under way. The false result also stops
        // applySceneList from migrating or loading terms for the wrong account.
        if (m_userID != userID)
            return false;
        m_scenes = std::move(list.Scenes);
        // An answer without a positive limit keeps the limit known so far.
        if (list.MaxScenes > 0)
            m_maxScenes = list.MaxScenes;
        m_loaded = true;
        // Whatever an unanswered creation made is in the list now.
        if (m_unansweredCreate == userID)
            m_unansweredCreate = 0;
        saveCacheLocked();
    }
    changed();
    return true;
}

// The list is stored first because the migration searches it for the scene's name and checks its
// size against the limit.
void MeetingSceneSync::applySceneList(std::int64_t userID, billing::Client::SceneList list, const std::string& selectionKey,
    const LocalCustomSceneFn& localScene, const SelectSceneFn& select)
{
    if (!storeSceneList(userID, std::move(list)))
        return;
    migrateCustom(userID, localScene, select);
    loadContext(selectionKey);
}

// Finishes an earlier migration whose scene turns out to be in the list. The caller has checked
// that prefs is set. False means no record for this user or no scene of that name, and the
// migration goes on.
bool MeetingSceneSync::adoptMigratedScene(std::int64_t userID, const SelectSceneFn& select)
{
    const auto pending = readMigrating(m_parts.prefs->StringWithFallback(MeetingSceneMigratingPref, ""));
    if (!pending || pending->first != userID)
        return false;
    std::int64_t id = 0;
    {
        std::lock_guard lk(m_mu);
        const auto* scene = sceneNamed(m_scenes, pending->second);
        if (!scene)
            return false;
        // Only the id leaves the lock, as `scene` points into m_scenes.
        id = scene->ID;
    }
    // The finished mark is set before the pending record is cleared: a stop between the two leaves
    // a mark that already prevents a second upload.
    m_parts.prefs->SetString(MeetingSceneMigratedPref, std::to_string(userID));
    m_parts.prefs->SetString(MeetingSceneMigratingPref, "");
    core::logf("[meeting-scenes] local custom scene migrated as scene %d", id);
    if (select)
        select("scene:" + std::to_string(id));
    changed();
    return true;
}

// Uploads the local custom scene once. The mark holds a user id, but any value in it ends the
// attempt, so the scene goes to one account and not to each that logs in on this machine.
void MeetingSceneSync::migrateCustom(std::int64_t userID, const LocalCustomSceneFn& localScene, const SelectSceneFn& select)
{
    if (!localScene || !m_parts.prefs || !m_parts.prefs->StringWithFallback(MeetingSceneMigratedPref, "").empty())
        return;
    auto [description, groups] = localScene();
    if (description.empty() && groups.empty())
        return;
    // An upload that timed out may have made the scene: found by its name,
    // it is not made a second time.
    if (adoptMigratedScene(userID, select))
        return;
    std::string name;
    {
        std::lock_guard lk(m_mu);
        // No mark is written here, so a later login tries again once there is room.
        if (static_cast<int>(m_scenes.size()) >= m_maxScenes) {
            core::logLine("[meeting-scenes] scene limit reached, local custom scene not migrated");
            return;
        }
        name = migratedSceneName(description, groups, m_scenes);
    }
    // Written before the request leaves: a crash or a lost answer leaves the
    // name to look for at the next login.
    m_parts.prefs->SetString(MeetingSceneMigratingPref, migratingValue(userID, name));
    std::weak_ptr<MeetingSceneSync> weak = weak_from_this();
    m_parts.calls->background("meeting_scenes_migrate",
        [weak, client = m_parts.client, calls = m_parts.calls, userID, name = std::move(name),
            description = std::move(description), wire = wireGroups(groups), select]() {
            auto created = client->CreateMeetingScene(name, description, "", wire);
            // The pending record stays in the preferences. At the next login adoptMigratedScene
            // looks for the name, and if it is not in the list a new upload starts.
            if (!created) {
                core::logf("[meeting-scenes] migrate local custom scene failed: %v", created.error().message());
                return;
            }
            calls->toUI("meeting_scenes_migrated", [weak, userID, scene = std::move(*created), select] {
                auto self = weak.lock();
                if (!self)
                    return;
                {
                    std::lock_guard lk(self->m_mu);
                    // Leaving before the marks are written keeps the pending record, by which
                    // adoptMigratedScene can find the scene when this user returns.
                    if (self->m_userID != userID)
                        return;
                    self->m_scenes.push_back(scene);
                    self->saveCacheLocked();
                }
                self->m_parts.prefs->SetString(MeetingSceneMigratedPref, std::to_string(userID));
                self->m_parts.prefs->SetString(MeetingSceneMigratingPref, "");
                core::logf("[meeting-scenes] local custom scene migrated as scene %d", scene.ID);
                if (select)
                    select("scene:" + std::to_string(scene.ID));
                self->changed();
            });
        });
}

// With m_userID at 0, answers still under way for the old user no longer match and are dropped.
// The cached list stays in the preferences for the next login, and so does the note of an
// unanswered creation in memory.
void MeetingSceneSync::onLogout()
{
    {
        std::lock_guard lk(m_mu);
        m_userID = 0;
        m_loaded = false;
        m_scenes.clear();
        m_context.clear();
        m_contextError = {};
    }
    changed();
}

bool MeetingSceneSync::available() const
{
    std::lock_guard lk(m_mu);
    // m_loaded is true for a list from the cache as well as from the service, and an empty list
    // counts too.
    return m_userID > 0 && !m_unsupported && m_loaded;
}

std::pair<std::vector<billing::MeetingScene>, int> MeetingSceneSync::scenes() const
{
    // The list and the limit are copied under one lock, so they belong together and the caller may
    // use them without it.
    std::lock_guard lk(m_mu);
    return { m_scenes, m_maxScenes };
}

std::vector<billing::Terminology> MeetingSceneSync::terminology() const
{
    std::lock_guard lk(m_mu);
    return m_context.terminology();
}

MeetingUserTerms MeetingSceneSync::userTerms() const
{
    std::lock_guard lk(m_mu);
    return m_context.userTerms();
}

std::int64_t MeetingSceneSync::userID() const
{
    std::lock_guard lk(m_mu);
    return m_userID;
}

// The scene the terms were loaded for, which is 0 rather than the selected scene when the service
// no longer knew that one.
std::int64_t MeetingSceneSync::contextScene() const
{
    std::lock_guard lk(m_mu);
    return m_context.scene();
}

bool MeetingSceneSync::unsupported() const
{
    std::lock_guard lk(m_mu);
    return m_unsupported;
}

// Fetches the terms for a selection. A key that is not an account scene's, such as "general",
// becomes scene 0, and the context is still requested with that. Nothing happens without a login
// or without the API.
void MeetingSceneSync::loadContext(std::string_view selectionKey)
{
    const std::int64_t sceneID = parseMeetingSceneKey(selectionKey).value_or(0);
    std::int64_t userID = 0;
    std::uint64_t load = 0;
    {
        std::lock_guard lk(m_mu);
        if (m_userID <= 0 || m_unsupported)
            return;
        userID = m_userID;
        // Each request takes a new number, and an answer counts only while its number is the
        // latest. With quick switches from one scene to another, a slow first answer cannot
        // replace the terms of the second.
        load = ++m_contextLoads;
    }
    std::weak_ptr<MeetingSceneSync> weak = weak_from_this();
    m_parts.calls->background("meeting_scenes_context", [weak, client = m_parts.client, calls = m_parts.calls, userID, sceneID, load] {
        std::int64_t used = sceneID;
        auto context = client->GetMeetingContext(used);
        // The chosen scene may have been deleted elsewhere: if 12 is not found, the context of
        // scene 0 is fetched and stored as scene 0's. A request that was for 0 already is not
        // repeated.
        if (!context && used != 0 && errSceneNotFound.Is(context.error())) {
            used = 0;
            context = client->GetMeetingContext(used);
        }
        if (!context) {
            core::logf("[meeting-scenes] load meeting context failed: %v", context.error().message());
            // The terms stay unloaded: the operator is told where the scene
            // is chosen.
            calls->toUI("meeting_scenes_context_failed", [weak, userID, load, err = context.error()] {
                if (auto self = weak.lock())
                    self->contextFailed(userID, load, err);
            });
            return;
        }
        calls->toUI("meeting_scenes_context", [weak, userID, load, used, context = std::move(*context)]() mutable {
            auto self = weak.lock();
            if (!self)
                return;
            {
                std::lock_guard lk(self->m_mu);
                // As a failure: a newer load is on its way (or failed), or
                // another user logged in; these terms are not the selection's.
                if (self->m_userID != userID || self->m_contextLoads != load)
                    return;
                self->m_context.assign(used, std::move(context.Terminology), std::move(context.ASRTerms));
                self->m_contextError = {};
            }
            self->changed();
        });
    });
}

// An id of 0 creates a scene and any other updates that one. `templateKey` is sent only with a
// creation.
void MeetingSceneSync::saveScene(std::int64_t id, std::string name, std::string description, std::string templateKey,
    const std::vector<meetingdomain::TermGroup>& groups, SceneDone done)
{
    std::int64_t userID = 0;
    bool reload = false;
    {
        std::lock_guard lk(m_mu);
        userID = m_userID;
        // Only a creation that follows an unanswered one by the same user checks the service's
        // list first.
        reload = id == 0 && userID > 0 && m_unansweredCreate == userID;
    }
    std::weak_ptr<MeetingSceneSync> weak = weak_from_this();
    // The one way out for success, failure and a missing login, so `done` is called through toUI
    // in each case. It is called even when this object is gone or the user has changed; only the
    // stored state depends on those.
    auto finish = [weak, calls = m_parts.calls, userID, id, done = std::move(done)](core::Result<billing::MeetingScene> saved) {
        calls->toUI("meeting_scenes_saved", [weak, userID, id, saved = std::move(saved), done] {
            auto self = weak.lock();
            // Remembers the unanswered creation until a list from the service has been stored.
            // Updates need no such note, since repeating one makes no second scene.
            if (!saved && self && id == 0 && answerNeverCame(saved.error())) {
                std::lock_guard lk(self->m_mu);
                if (self->m_userID == userID)
                    self->m_unansweredCreate = userID;
            }
            if (saved && self) {
                {
                    std::lock_guard lk(self->m_mu);
                    if (self->m_userID == userID) {
                        // The scene is matched by ID: an update replaces the entry in place, a
                        // creation is appended, and a scene that a stored list already brought in
                        // is not added twice.
                        auto it = std::find_if(self->m_scenes.begin(), self->m_scenes.end(),
                            [&](const billing::MeetingScene& s) { return s.ID == saved->ID; });
                        if (it == self->m_scenes.end())
                            self->m_scenes.push_back(*saved);
                        for (auto& s : self->m_scenes) {
                            if (s.ID == saved->ID)
                                s = *saved;
                        }
                        self->saveCacheLocked();
                    }
                }
                self->changed();
            }
            if (done)
                done(saved ? *saved : billing::MeetingScene {}, saved ? core::Error {} : saved.error());
        });
    };
    // A window left open across a logout must not edit the next account's scenes.
    if (userID <= 0) {
        finish(std::unexpected(errNotLoggedIn));
        return;
    }
    m_parts.calls->background("meeting_scenes_save",
        [weak, client = m_parts.client, calls = m_parts.calls, userID, reload, id, name = std::move(name),
            description = std::move(description), templateKey = std::move(templateKey), wire = wireGroups(groups),
            finish = std::move(finish)] {
            if (reload) {
                // The scene an unanswered creation made is not made twice:
                // found under its name, it is the one created now.
                if (auto list = client->ListMeetingScenes()) {
                    const auto* made = sceneNamed(list->Scenes, name);
                    // Copied out now, because `made` points into the list that is moved into the
                    // UI task below.
                    std::optional<billing::MeetingScene> found;
                    if (made)
                        found = *made;
                    calls->toUI("meeting_scenes_loaded", [weak, userID, list = std::move(*list)]() mutable {
                        if (auto self = weak.lock())
                            self->storeSceneList(userID, std::move(list));
                    });
                    if (found) {
                        finish(std::move(*found));
                        return;
                    }
                }
            }
            // Reached directly by updates, and by a creation when no scene of that name was found
            // in a fetched list.
            finish(id != 0 ? client->UpdateMeetingScene(id, name, description, wire)
                           : client->CreateMeetingScene(name, description, templateKey, wire));
        });
}

// The scene leaves the local list only after the service has confirmed, so a failed deletion
// changes nothing here.
void MeetingSceneSync::deleteScene(std::int64_t id, Done done)
{
    std::int64_t userID = 0;
    {
        std::lock_guard lk(m_mu);
        userID = m_userID;
    }
    std::weak_ptr<MeetingSceneSync> weak = weak_from_this();
    auto finish = [weak, calls = m_parts.calls, userID, id, done = std::move(done)](core::Error err) {
        calls->toUI("meeting_scenes_deleted", [weak, userID, id, err, done] {
            auto self = weak.lock();
            if (err.ok() && self) {
                {
                    std::lock_guard lk(self->m_mu);
                    if (self->m_userID == userID) {
                        std::erase_if(self->m_scenes, [&](const billing::MeetingScene& s) { return s.ID == id; });
                        self->saveCacheLocked();
                    }
                }
                self->changed();
            }
            if (done)
                done(err);
        });
    };
    if (userID <= 0) {
        finish(errNotLoggedIn);
        return;
    }
    m_parts.calls->background("meeting_scenes_delete", [client = m_parts.client, id, finish = std::move(finish)] {
        auto deleted = client->DeleteMeetingScene(id);
        // A scene the service does not know is already gone, so this counts as success and the
        // local entry is removed as well.
        finish(deleted || errSceneNotFound.Is(deleted.error()) ? core::Error {} : deleted.error());
    });
}

void MeetingSceneSync::saveTerminology(billing::Terminology term, TermDone done)
{
    // Trimmed before both uses, so the local term and the one sent to the service hold the same
    // text.
    term.SourceTerm = std::string(core::trimSpace(term.SourceTerm));
    term.TargetTerm = std::string(core::trimSpace(term.TargetTerm));
    std::int64_t userID = 0;
    {
        std::lock_guard lk(m_mu);
        userID = m_userID;
        // Takes effect before the service answers, and a failed save does not undo it. Without a
        // login the term stays local and `done` receives errNotLoggedIn.
        m_context.saveTerm(term);
    }
    changed();
    std::weak_ptr<MeetingSceneSync> weak = weak_from_this();
    m_parts.calls->background("meeting_scenes_term_save",
        [weak, client = m_parts.client, calls = m_parts.calls, userID, term, done = std::move(done)] {
            auto saved = userID > 0 ? client->SaveTerminology(term) : core::Result<billing::Terminology>(std::unexpected(errNotLoggedIn));
            calls->toUI("meeting_scenes_term_saved", [weak, userID, saved = std::move(saved), done] {
                auto self = weak.lock();
                if (!saved)
                    core::logf("[meeting-scenes] save terminology failed: %v", saved.error().message());
                else if (self && self->adoptTermID(userID, *saved))
                    self->changed();
                if (done)
                    done(saved ? *saved : billing::Terminology {}, saved ? core::Error {} : saved.error());
            });
        });
}

// Passes on the saved term so the local one gets its service id, which later edits and deletions
// need. False means another user is logged in, and the caller then tells no listener.
bool MeetingSceneSync::adoptTermID(std::int64_t userID, const billing::Terminology& saved)
{
    std::lock_guard lk(m_mu);
    if (m_userID != userID)
        return false;
    m_context.adoptID(saved);
    return true;
}

// `term` carries the old texts and the id; the new texts come separately. The local change comes
// first and stays even if the request fails.
void MeetingSceneSync::updateTerminology(billing::Terminology term, std::string_view newSource, std::string_view newTarget, Done done)
{
    const std::string source(core::trimSpace(newSource));
    const std::string target(core::trimSpace(newTarget));
    std::int64_t userID = 0;
    {
        std::lock_guard lk(m_mu);
        userID = m_userID;
        m_context.updateTerm(term, source, target);
    }
    changed();
    std::weak_ptr<MeetingSceneSync> weak = weak_from_this();
    // Takes two results: `created` holds a term only when the service made a new one, while `err`
    // is the outcome reported to `done`.
    auto finish = [weak, calls = m_parts.calls, userID, done = std::move(done)](core::Result<billing::Terminology> created, core::Error err) {
        calls->toUI("meeting_scenes_term_updated", [weak, userID, created = std::move(created), err, done] {
            // A term the service created here gets its id, so a later edit
            // or delete reaches it instead of leaving a copy behind.
            auto self = weak.lock();
            if (created && created->ID > 0 && self && self->adoptTermID(userID, *created))
                self->changed();
            if (done)
                done(err);
        });
    };
    if (userID <= 0) {
        finish(std::unexpected(errNotLoggedIn), errNotLoggedIn);
        return;
    }
    // The new texts go into `term` only after m_context.updateTerm has received it with the old
    // ones.
    term.SourceTerm = source;
    term.TargetTerm = target;
    m_parts.calls->background("meeting_scenes_term_update", [client = m_parts.client, term, finish = std::move(finish)] {
        // Without an id there is nothing on the service to update, so the edited term is saved as
        // a new one.
        if (term.ID <= 0) {
            auto created = client->SaveTerminology(term);
            core::Error err = created ? core::Error {} : created.error();
            finish(std::move(created), err);
            return;
        }
        auto updated = client->UpdateTerminology(term.ID, term.SourceTerm, term.TargetTerm);
        // The first argument only says that no term was created, hence its empty error; the
        // update's real outcome is in the second.
        finish(std::unexpected(core::Error {}), updated ? core::Error {} : updated.error());
    });
}

void MeetingSceneSync::deleteTerminology(billing::Terminology term, Done done)
{
    std::int64_t userID = 0;
    {
        std::lock_guard lk(m_mu);
        userID = m_userID;
        m_context.deleteTerm(term);
    }
    changed();
    auto finish = [calls = m_parts.calls, done = std::move(done)](core::Error err) {
        if (done)
            calls->toUI("meeting_scenes_term_deleted", [done, err] { done(err); });
    };
    // A term without an id needs no request, so its deletion succeeds even without a login. That
    // is why this test comes before the one for the user.
    if (term.ID <= 0) {
        finish({});
        return;
    }
    if (userID <= 0) {
        finish(errNotLoggedIn);
        return;
    }
    m_parts.calls->background("meeting_scenes_term_delete", [client = m_parts.client, id = term.ID, finish = std::move(finish)] {
        auto deleted = client->DeleteTerminology(id);
        // As with scenes, a term already missing on the service counts as deleted.
        finish(deleted || errSceneNotFound.Is(deleted.error()) ? core::Error {} : deleted.error());
    });
}

// Turns corrections into speech recognition terms, puts them to use locally at once and then saves
// them one by one.
void MeetingSceneSync::addASRTerms(std::int64_t sceneID, std::string language,
    const std::vector<meetingai::CorrectionFragment>& fragments, Done done)
{
    std::vector<billing::ASRTerm> records = correctionASRTerms(sceneID, language, fragments);
    std::int64_t userID = 0;
    {
        std::lock_guard lk(m_mu);
        userID = m_userID;
        m_context.mergeASRTerms(sceneID, records);
    }
    // Nothing came out of the fragments: `done` is called directly, before this method returns,
    // and not through toUI as below.
    if (records.empty()) {
        if (done)
            done({});
        return;
    }
    changed();
    m_parts.calls->background("meeting_scenes_asr_terms_save",
        [client = m_parts.client, calls = m_parts.calls, userID, records = std::move(records), done = std::move(done)] {
            core::Error first;
            // Without a login no request is made and `first` stays empty, so `done` gets no error
            // and the terms remain local.
            if (userID > 0) {
                for (const auto& r : records) {
                    auto saved = client->SaveASRTerm(r);
                    // A failure does not stop the rest. If the second and third of three records
                    // fail, all three have been tried and `done` gets the second's error.
                    if (!saved && first.ok())
                        first = saved.error();
                }
            }
            if (!first.ok())
                core::logf("[meeting-scenes] save ASR terms failed: %v", first.message());
            if (done)
                calls->toUI("meeting_scenes_asr_terms_saved", [done, first] { done(first); });
        });
}

} // namespace ui
