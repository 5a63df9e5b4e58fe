#pragma once

#include <memory>
#include <string>

#include "internal/ui/look/ToggleWindowManager.h"
#include "internal/ui/meeting/MeetingAICorrections.h"
#include "internal/ui/meeting/MeetingAIPanel.h"
#include "toolkit/Application.h"

// The control window's "会议 AI 控制台": the console's neighbours as the
// shell joins them (the live facts, the meeting selection and scene sync,
// the corrections outbox, the replacement rules), and the one window a tap
// opens or closes. UI thread.
namespace ui {

class AppContext;
class LiveJoint;
class MeetingJoin;
class MeetingAIJoin;

struct MeetingAIConsoleParts {
    AppContext* context = nullptr;          // required
    toolkit::Application* app = nullptr;    // required
    std::shared_ptr<toolkit::Window> parent; // the control window
    LiveJoint* joint = nullptr;             // required
    MeetingJoin* meeting = nullptr;         // required
    MeetingAIJoin* meetingAI = nullptr;     // required
    StringPreferenceStore* prefs = nullptr;
    translate::ProtectionLists* lists = nullptr;
    SettingsSyncPort* settingsSync = nullptr;
    StatusLine* status = nullptr;
    // The realtime recognition settings, for the model an "asr" record names.
    std::string qwenPath;
    DiagLoggerPtr diag;
};

class MeetingAIConsole {
public:
    explicit MeetingAIConsole(MeetingAIConsoleParts parts);
    MeetingAIConsole(const MeetingAIConsole&) = delete;
    MeetingAIConsole& operator=(const MeetingAIConsole&) = delete;
    ~MeetingAIConsole();

    // Opens a fresh console beside the control window, or closes the open one.
    void toggleMeetingAIPanel();
    ToggleWindowManager& windows() { return m_windows; }
    MeetingAICorrections& corrections() { return *m_corrections; }

private:
    class Facts;
    class Port;

    MeetingAIConsoleParts m_parts;
    std::unique_ptr<Facts> m_facts;
    std::unique_ptr<MeetingAICorrections> m_corrections;
    std::shared_ptr<Port> m_port;
    ToggleWindowManager m_windows;
};

} // namespace ui
