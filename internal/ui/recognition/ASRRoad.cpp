/*
 * Builds the recognition road and joins its parts, then starts the audio feed on it. The build
 * order follows the dependencies: the text needs the reconnect requests, the control needs the
 * text and the filter, and the reconnect requests get their way back to the control last. The
 * links that lead back are weak, so the parts don't keep one another alive in a circle.
 */
#include "internal/ui/recognition/ASRRoad.h"

#include "internal/core/Required.h"
#include "internal/ui/recognition/AudioChunkFeed.h"

namespace ui {

namespace {

// Weak: the control outlives no request it never saw.
class ReconnectTarget final : public ASRRestartPort {
public:
    explicit ReconnectTarget(std::weak_ptr<ASRControl> control)
        : m_control(std::move(control))
    {
    }
    bool asrRunning() const override
    {
        // The lock holds the control for the length of the call; once the control is gone,
        // recognition counts as stopped and a restart does nothing.
        auto c = m_control.lock();
        return c && c->asrRunning();
    }
    void restartASR(bool restart) override
    {
        if (auto c = m_control.lock())
            c->restartASR(restart);
    }

private:
    std::weak_ptr<ASRControl> m_control;
};

} // namespace

std::shared_ptr<ASRRoad> ASRRoad::create(ASRRoadParts parts)
{
    auto road = std::make_shared<ASRRoad>();
    core::Clock& clock = core::required(parts.clock, "the recognition road: a clock");
    road->clock = &clock;
    road->gate = parts.gate;
    road->bystanders = newBystanderFilter();
    road->bystanderMode = std::make_shared<BystanderModeCell>(
        parts.prefs ? parts.prefs->StringWithFallback(prefBystanderFilter, bystanderModeStandard) : std::string());
    road->reconnects = std::make_shared<ASRReconnectRequests>(clock, *parts.queue, parts.diag);

    // The recognised text asks for reconnects at sentence ends.
    std::weak_ptr<ASRReconnectRequests> reconnects = road->reconnects;
    // Set before textParts is moved into the text below; a hook added afterwards would not reach
    // it.
    parts.textParts.reconnectASRAtPause = [reconnects](std::string_view trigger) {
        if (auto r = reconnects.lock())
            r->reconnectASRAtPause(trigger);
    };
    road->text = std::make_shared<RecognizedTextState>(*parts.queue, parts.store, parts.script, parts.diag,
        std::move(parts.textParts), parts.commits, parts.facts);

    parts.controlPorts.gate = parts.gate;
    // Copied out first, because controlPorts is moved into the control on the next statement while
    // the judge still needs the capture port.
    ASRCapturePort* capture = parts.controlPorts.capture;
    road->control = std::make_shared<ASRControl>(clock, *parts.queue, road->text, road->bystanders, parts.diag,
        parts.prefs, parts.script, std::move(parts.controlPorts), parts.facts);
    auto testAudio = parts.testAudioEnabled ? parts.testAudioEnabled : [] { return false; };
    road->control->setSessionHelpers(
        makeBystanderJudge(road->bystanders, parts.script, clock, road->bystanderMode, capture, testAudio),
        parts.echoContext);

    // Only now is there a control to point at; a request made earlier would be dropped.
    road->reconnects->setRecognition(std::make_shared<ReconnectTarget>(road->control));
    return road;
}

core::Task ASRRoad::startFeed(audio::Recorder& recorder)
{
    return startAudioChunkFeed(recorder, audioChunkFeedPartsFor(control, bystanders, gate, *clock));
}

} // namespace ui
