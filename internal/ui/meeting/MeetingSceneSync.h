#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "internal/billing/Client.h"
#include "internal/core/CallbackList.h"
#include "internal/core/Error.h"
#include "internal/core/StringPreferences.h"
#include "internal/core/Subscription.h"
#include "internal/meetingai/TermRecords.h"
#include "internal/meetingdomain/Domain.h"
#include "internal/ui/meeting/MeetingContextTerms.h"
#include "internal/ui/meeting/SceneKeys.h"

// The logged-in account's meeting scenes and the meeting context (term pairs
// and recognition terms) of the selected scene: the scene list cached per
// user in the preferences, the local custom scene uploaded once, and every
// scene and term edit carried out against the service in the background.
namespace ui {

// How scene sync runs a service call: off the UI thread as a named task,
// its result back as a named UI task. The shell gives the account's.
class MeetingCalls {
public:
    virtual ~MeetingCalls() = default;
    virtual void background(std::string_view name, std::function<void()> work) = 0;
    virtual void toUI(std::string_view name, std::function<void()> fn) = 0;
};

inline constexpr std::string_view MeetingScenesCachePrefix = "meeting_scenes_cache_";
inline constexpr std::string_view MeetingSceneMigratedPref = "meeting_scene_custom_migrated_to";
// "<user id>:<name>" of an upload of the local custom scene that has not
// come back: the scene may stand on the service all the same.
inline constexpr std::string_view MeetingSceneMigratingPref = "meeting_scene_custom_migrating";

// The local custom scene (description, groups), read at login.
using LocalCustomSceneFn = std::function<std::pair<std::string, std::vector<meetingdomain::TermGroup>>()>;
// Selects a scene key after the local scene was uploaded.
using SelectSceneFn = std::function<void(const std::string& key)>;

// Create with std::make_shared; tasks hold it weakly. One lock guards the
// state and is never held across a service call, a callback or a post.
// onLogin, onLogout and the edit methods run on the UI thread, like every
// done callback; available, scenes, terminology and userTerms may be called
// from any thread and return copies. A result is applied only while the
// user who started the call is still logged in.
class MeetingSceneSync : public std::enable_shared_from_this<MeetingSceneSync> {
public:
    struct Parts {
        std::shared_ptr<billing::Client> client; // required
        std::shared_ptr<MeetingCalls> calls;     // required
        core::StringPreferenceStore* prefs = nullptr;
        // After every change of scenes or terms, on the UI thread.
        std::function<void()> onChanged;
        int maxScenes = 6;
    };
    explicit MeetingSceneSync(Parts parts);

    void onLogin(std::int64_t userID, std::string selectionKey, LocalCustomSceneFn localScene, SelectSceneFn select);
    void onLogout();

    bool available() const;
    std::pair<std::vector<billing::MeetingScene>, int> scenes() const;
    std::vector<billing::Terminology> terminology() const;
    MeetingUserTerms userTerms() const;

    void loadContext(std::string_view selectionKey);
    // Why the last context load failed; ok() while the loaded terms are the
    // answer to the newest load (or none was asked for). Any thread.
    core::Error contextLoadError() const;
    // Calls `fn` on the UI thread after every change of scenes or terms and
    // after a failed context load, until the subscription ends.
    core::Subscription watch(std::function<void()> fn);

    using SceneDone = std::function<void(const billing::MeetingScene&, const core::Error&)>;
    using TermDone = std::function<void(const billing::Terminology&, const core::Error&)>;
    using Done = std::function<void(const core::Error&)>;
    void saveScene(std::int64_t id, std::string name, std::string description, std::string templateKey,
        const std::vector<meetingdomain::TermGroup>& groups, SceneDone done);
    void deleteScene(std::int64_t id, Done done);
    void saveTerminology(billing::Terminology term, TermDone done);
    void updateTerminology(billing::Terminology term, std::string_view newSource, std::string_view newTarget, Done done);
    void deleteTerminology(billing::Terminology term, Done done);
    void addASRTerms(std::int64_t sceneID, std::string language, const std::vector<meetingai::CorrectionFragment>& fragments,
        Done done);

    // For the tests and the diagnostics.
    std::int64_t userID() const;
    std::int64_t contextScene() const;
    bool unsupported() const;

private:
    void changed() const;
    void contextFailed(std::int64_t userID, std::uint64_t load, core::Error err);
    void saveCacheLocked();
    // Gives the loaded terms matching `saved` that have no id yet its id;
    // false when the user changed meanwhile.
    bool adoptTermID(std::int64_t userID, const billing::Terminology& saved);
    void migrateCustom(std::int64_t userID, const LocalCustomSceneFn& localScene, const SelectSceneFn& select);
    void applySceneList(std::int64_t userID, billing::Client::SceneList list, const std::string& selectionKey,
        const LocalCustomSceneFn& localScene, const SelectSceneFn& select);
    // Takes a list the service gave; false when the user changed meanwhile.
    bool storeSceneList(std::int64_t userID, billing::Client::SceneList list);
    // The scene a migration left on the service without an answer, when
    // the list now shows it: the upload is done.
    bool adoptMigratedScene(std::int64_t userID, const SelectSceneFn& select);

    Parts m_parts;
    mutable std::mutex m_mu;
    std::int64_t m_userID = 0;
    bool m_unsupported = false;
    bool m_loaded = false;
    std::vector<billing::MeetingScene> m_scenes;
    int m_maxScenes = 6;
    MeetingContextTerms m_context;
    // Context loads started; a result counts only for the newest.
    std::uint64_t m_contextLoads = 0;
    core::Error m_contextError;
    core::CallbackList<> m_watchers;
    // A creation of this user whose answer never came: the scene may exist
    // unseen, so the next creation reloads the list first.
    std::int64_t m_unansweredCreate = 0;
};

} // namespace ui
