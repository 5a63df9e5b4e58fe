#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "internal/billing/Records.h"
#include "internal/core/Error.h"
#include "internal/core/Subscription.h"
#include "internal/meetingdomain/Domain.h"
#include "internal/ui/look/ToggleWindowManager.h"
#include "internal/ui/runtime/DiagLog.h"

namespace toolkit {
class Application;
class Window;
} // namespace toolkit

// The window "会议场景": the operator picks the scene of the coming meeting
// (a built-in domain, an account scene or the local custom scene), creates,
// edits and deletes account scenes, has terms generated and applies the
// choice. The window never calls the service nor the preferences itself:
// every effect goes through its port. UI thread.
namespace ui {

// What the scene window asks of the shell. Every method runs on the UI
// thread; every `done` is called there too, exactly once.
class MeetingScenePort {
public:
    virtual ~MeetingScenePort() = default;

    struct SceneList {
        std::vector<billing::MeetingScene> scenes;
        int limit = 6;
        bool available = false;
    };
    using SceneDone = std::function<void(const billing::MeetingScene& scene, const core::Error& err)>;
    using DeleteDone = std::function<void(const core::Error& err)>;
    using TermsDone = std::function<void(const std::vector<meetingdomain::TermGroup>& groups, const core::Error& err)>;

    virtual std::string currentSelection() = 0;
    virtual meetingdomain::CustomScene customScene() = 0;
    virtual SceneList sceneList() = 0;
    // Stores the custom scene, then makes the key the effective selection.
    virtual void applySelection(const std::string& key, const std::string& description,
        const std::vector<meetingdomain::TermGroup>& groups) = 0;
    // Id 0 creates a scene from the template; any other id updates it.
    virtual void saveScene(std::int64_t id, const std::string& name, const std::string& description,
        const std::string& templateKey, const std::vector<meetingdomain::TermGroup>& groups, SceneDone done) = 0;
    virtual void deleteScene(std::int64_t id, DeleteDone done) = 0;
    virtual void generateTerms(const std::string& text, const std::vector<meetingdomain::TermGroup>& groups,
        TermsDone done) = 0;
    // The speaker language, then the targets that name another language.
    virtual std::vector<std::string> selectedMeetingLanguages() = 0;
    virtual void reportStatus(const std::string& text) = 0;
    // Why the selected scene's terms could not be loaded; ok() while nothing
    // is wrong.
    virtual core::Error contextLoadError() = 0;
    // Calls `fn` whenever that may have changed, until the subscription ends.
    virtual core::Subscription watchContext(std::function<void()> fn) = 0;
};

// A fresh window over the port's current answers; the caller shows it.
// Without a port the window lists the built-in domains and the custom
// scene and changes nothing. A `done` arriving after the window closed is
// dropped.
std::shared_ptr<toolkit::Window> createMeetingDomainConfigWindow(toolkit::Application& app,
    std::shared_ptr<MeetingScenePort> port);

// The button's toggle: a tap opens a new window beside the control window,
// the next tap closes it.
class MeetingSceneWindow {
public:
    MeetingSceneWindow(toolkit::Application& app, std::shared_ptr<toolkit::Window> parent,
        std::shared_ptr<MeetingScenePort> port, DiagPrintFn diag);
    ~MeetingSceneWindow();
    MeetingSceneWindow(const MeetingSceneWindow&) = delete;
    MeetingSceneWindow& operator=(const MeetingSceneWindow&) = delete;

    void toggleMeetingSceneWindow();
    ToggleWindowManager& windows() { return m_windows; }

private:
    toolkit::Application& m_app;
    std::shared_ptr<MeetingScenePort> m_port;
    DiagPrintFn m_diag;
    ToggleWindowManager m_windows;
};

} // namespace ui
