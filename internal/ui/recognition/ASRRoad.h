#pragma once

#include <functional>
#include <memory>

#include "internal/audio/Recorder.h"
#include "internal/audio/SpeechGate.h"
#include "internal/core/Clock.h"
#include "internal/core/Task.h"
#include "internal/ui/recognition/ASRControl.h"
#include "internal/ui/recognition/ASRReconnectRequests.h"
#include "internal/ui/recognition/ASRSessionCommon.h"
#include "internal/ui/recognition/BystanderFilter.h"
#include "internal/ui/recognition/RecognizedTextState.h"

// The recognition road assembled: the recognised text, the bystander filter
// and its mode, reconnect requests and recognition control, joined the way
// the shell joins them. The shell hands in the window, capture and
// service ports; engines are set on `control` as they are built.
namespace ui {

struct ASRRoadParts {
    core::Clock* clock = nullptr;
    UITaskQueue* queue = nullptr;
    std::shared_ptr<ProjCueStore> store;
    DiagLoggerPtr diag;
    StringPreferenceStore* prefs = nullptr;
    SpeechScriptPort* script = nullptr;
    // reconnectASRAtPause is filled in here.
    RecognizedTextParts textParts;
    // Where every commit goes (the live joint); may be absent.
    CommitPort* commits = nullptr;
    // The status line, display mode and speaker language, for the text, the
    // control and the sessions.
    LiveFacts facts;
    // Recognition control's neighbours; the gate is filled in here. The
    // capture port's selectedInputDevice is also read by the session tasks'
    // bystander judge.
    ASRControlPorts controlPorts;
    std::shared_ptr<audio::SpeechGate> gate;
    ASREchoContextFn echoContext;
    // Default: a test audio file is configured (SIMULTALK_TEST_AUDIO).
    std::function<bool()> testAudioEnabled;
};

class ASRRoad {
public:
    static std::shared_ptr<ASRRoad> create(ASRRoadParts parts);

    // Subscribes to the recorder and starts "audio_chunk_feed".
    core::Task startFeed(audio::Recorder& recorder);

    std::shared_ptr<RecognizedTextState> text;
    std::shared_ptr<BystanderFilter> bystanders;
    std::shared_ptr<BystanderModeCell> bystanderMode;
    std::shared_ptr<ASRReconnectRequests> reconnects;
    std::shared_ptr<ASRControl> control;
    std::shared_ptr<audio::SpeechGate> gate;
    core::Clock* clock = nullptr;
};

} // namespace ui
