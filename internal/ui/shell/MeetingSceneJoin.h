#pragma once

#include <memory>

#include "internal/ui/meeting/MeetingSceneWindow.h"

namespace toolkit {
class Application;
class Window;
} // namespace toolkit

// The scene window as the shell holds it: its port answers from the
// meeting's sync and selection, the speaker and target languages and the
// translation settings' language model, and reports on the status line.
// UI thread.
namespace ui {

class AppContext;
class LanguageState;
class MeetingJoin;
class StatusLine;
class TranslatorProviderState;

struct MeetingSceneJoinParts {
    AppContext* context = nullptr;
    toolkit::Application* app = nullptr;
    std::shared_ptr<toolkit::Window> parent;
    MeetingJoin* meeting = nullptr;
    LanguageState* languages = nullptr;
    TranslatorProviderState* provider = nullptr;
    StatusLine* status = nullptr;
    DiagPrintFn diag;
};

// Builds the port that the window's generation, save and status reach.
std::shared_ptr<MeetingScenePort> newShellMeetingScenePort(const MeetingSceneJoinParts& parts);

class MeetingSceneJoin {
public:
    explicit MeetingSceneJoin(const MeetingSceneJoinParts& parts);

    void toggleMeetingSceneWindow() { m_window.toggleMeetingSceneWindow(); }
    MeetingSceneWindow& window() { return m_window; }

private:
    MeetingSceneWindow m_window;
};

} // namespace ui
