/*
 * Plays a scripted speech-synthesis service over a fake server's websocket route. A connection
 * gets its own scenario, which either refuses the upgrade or answers run-task with events carrying
 * the task id the client sent. After two more client messages the audio frames go out, and a
 * failure, a silence or task-finished ends the script.
 */
#include "tests/fakes/DashScopeTts.h"

namespace fakes {

namespace {

// The task id of a request, found by its key (the fake reads no more JSON).
std::string taskID(const std::string& text)
{
    const std::string key = "\"task_id\":\"";
    auto at = text.find(key);
    if (at == std::string::npos)
        return {};
    at += key.size();
    auto end = text.find('"', at);
    return end == std::string::npos ? std::string() : text.substr(at, end - at);
}

// `extra` is spliced into the header object unescaped, so it must start with a comma, as `failure`
// does.
std::string event(const std::string& id, const std::string& name, const std::string& extra = {})
{
    return R"({"header":{"task_id":")" + id + R"(","event":")" + name + "\"" + extra + R"(},"payload":{"usage":{"characters":2}}})";
}

} // namespace

void serveDashScopeTts(FakeServer& server, const std::string& path, std::function<TtsScenario()> scenario)
{
    server.websocket(path, [scenario = std::move(scenario)](WsSession& s) { playDashScopeTts(s, scenario()); });
}

void playDashScopeTts(WsSession& s, const TtsScenario& sc)
{
    // Must precede receive(), which completes the upgrade; after that refuse() does nothing.
    if (sc.refuseStatus != 0)
        return s.refuse(sc.refuseStatus, sc.refuseBody);
    auto run = s.receive();
    if (!run)
        return;
    const std::string id = taskID(run->data);
    const std::string failure = R"(,"error_code":")" + sc.errorCode + R"(","error_message":")" + sc.errorMessage + "\"";
    if (sc.audioBeforeStart)
        (void)s.sendBinary("early");
    if (sc.failAtStart) {
        (void)s.sendText(event(id, "task-failed", failure));
        return;
    }
    (void)s.sendText(event(id, "task-started"));
    if (!s.receive() || !s.receive()) // continue-task, finish-task
        return;
    for (auto& frame : sc.audio) {
        (void)s.sendBinary(frame);
        (void)s.sendText(event(id, "result-generated"));
    }
    // failDuring wins when neverFinish is set too.
    if (sc.failDuring) {
        (void)s.sendText(event(id, "task-failed", failure));
    } else if (sc.neverFinish) {
        (void)s.receive(std::chrono::seconds(60));
    } else {
        (void)s.sendText(event(id, "task-finished"));
    }
}

} // namespace fakes
