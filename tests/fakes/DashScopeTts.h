#pragma once

#include <functional>
#include <string>
#include <vector>

#include "tests/fakes/FakeServer.h"

namespace fakes {

// One scripted speech-synthesis conversation of the DashScope inference
// WebSocket: run-task, then continue-task and finish-task, answered with
// audio frames and task events.
struct TtsScenario {
    int refuseStatus = 0; // answer the upgrade with this status instead
    std::string refuseBody;
    bool audioBeforeStart = false; // a binary frame before task-started
    bool failAtStart = false;      // task-failed instead of task-started
    bool failDuring = false;       // task-failed after the audio
    bool neverFinish = false;      // audio, then silence until the client leaves
    std::string errorCode = "InternalError";
    std::string errorMessage = "scripted failure";
    std::vector<std::string> audio { "\x01\x02", "\x03\x04" };
};

// Serves the conversation at `path` ("/api-ws/v1/inference"); `scenario` is
// asked once per connection. What the client sent is in server.received().
void serveDashScopeTts(FakeServer& server, const std::string& path, std::function<TtsScenario()> scenario);
// Plays one conversation on a session (its run-task not yet read).
void playDashScopeTts(WsSession& s, const TtsScenario& sc);

} // namespace fakes
