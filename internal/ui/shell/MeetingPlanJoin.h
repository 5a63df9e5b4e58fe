#pragma once

#include <memory>
#include <string>

#include "internal/ui/app/AccountSessionPort.h"
#include "internal/ui/meeting/MeetingPlans.h"

namespace toolkit {
class Window;
}

// The meeting plans as the shell holds them: the checks on the account's
// client and calls, and the settings they change reached through the
// console, the translation controls, the voice-output panel, the
// display and the script-mode manager. UI thread.
namespace ui {

class AccountService;
class AppContext;
class ConsoleRecognition;
class ControlWindow;
class DisplayJoin;
class LiveJoint;
class SpeechScriptManager;
class StatusLine;
class TranslationControls;
class VoiceOutputControls;

struct MeetingPlanJoinParts {
    AppContext* context = nullptr;
    StringPreferenceStore* prefs = nullptr;
    AccountService* account = nullptr;
    LiveJoint* joint = nullptr;
    ConsoleRecognition* recognition = nullptr;
    ControlWindow* console = nullptr;
    TranslationControls* translation = nullptr;
    VoiceOutputControls* voicePanel = nullptr;
    DisplayJoin* display = nullptr;
    StatusLine* status = nullptr;
    std::shared_ptr<toolkit::Window> window;
    DiagPrintFn diag;
    SpeechScriptManager* script = nullptr; // nullptr: the plans see no script
};

class MeetingPlanJoin final : public AccountSessionPort {
public:
    explicit MeetingPlanJoin(MeetingPlanJoinParts parts);
    ~MeetingPlanJoin();
    MeetingPlanJoin(const MeetingPlanJoin&) = delete;
    MeetingPlanJoin& operator=(const MeetingPlanJoin&) = delete;

    MeetingPlans& plans() { return *m_plans; }
    // The session: the user's plans are checked, then dropped.
    void onLogin(const SessionUser& user) override { m_plans->onLogin(user.userName); }
    void onLogout() override { m_plans->onLogout(); }

private:
    class Side;
    class Calls;
    class PlanScript;
    std::unique_ptr<Side> m_side;
    std::unique_ptr<PlanScriptPort> m_script;
    std::shared_ptr<MeetingPlans> m_plans;
};

} // namespace ui
