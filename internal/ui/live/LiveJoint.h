#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "internal/translate/RuntimeConfig.h"
#include "internal/ui/app/AppContext.h"
#include "internal/ui/app/LivePort.h"
#include "internal/ui/live/LiveRunPort.h"
#include "internal/ui/recognition/ASRRoad.h"
#include "internal/ui/recognition/SentenceCommit.h"
#include "internal/ui/subtitles/ProjCueStore.h"
#include "internal/ui/translation/TranslationRoad.h"
#include "internal/ui/translation/TranslationSeams.h"

// The one place the recognition road and the translation road meet. The
// joint builds both on the application context's UI queue, clock and task
// runner, around one cue store, and carries what each needs of the other:
//
//  - a commit reaches translation as one call on the UI thread
//    (onSentenceCommitted -> TranslationDispatch::onCommit), with no task or
//    thread in between;
//  - translation reads the utterance's text and language from the cue store
//    and the recognised text through the joint (its SourceTextPort); only
//    recognition writes that text;
//  - the status line (the translation labels), the display mode (the
//    display side) and the speaker language (the language state) are each
//    provided once and handed to both roads;
//  - the rooms above read the live facts from the joint alone (its
//    LivePort): the speaker language, the targets, the recognised text, the
//    latest utterance, the display mode;
//  - the recognised text reaches the speaker window and the control
//    window's source box from here, each from the joint's own text;
//  - resetUtterances clears everything keyed by utterance id, in every
//    room, and is the one reset (translation raises it too).
//
// Threads: built, used and destroyed on the UI thread (the queue's pump
// thread), which the entry points check in debug builds. Destroy it before
// the context: recognition goes first, so no commit reaches a translation
// road that is gone.
namespace ui {

// The control window's source box as the joint writes and reads it. UI thread.
class SourceBoxPort {
public:
    virtual ~SourceBoxPort() = default;
    virtual std::string text() const = 0;
    // Without the box's change handler: the program's own write.
    virtual void showQuietly(const std::string& text) = 0;
    // As the operator would empty it (the change handler runs).
    virtual void clear() = 0;
};

struct LiveJointParts {
    // Recognition's own neighbours (the source box, capture, the engine
    // choice's hooks). The joint fills the clock, queue, cue store,
    // diagnostics and commit sink, and the status, display-mode, speaker-
    // language and translation hooks.
    ASRRoadParts recognition;
    // Translation's neighbours. The joint fills the UI queue, task runner,
    // cue store, source text, the utterance reset and diagnostics. `labels`
    // is the status line of both roads, `displays` the display mode of both
    // and the speaker display's refresh.
    TranslationRoadSeams translation;
    translate::RuntimeConfig translatorConfig;
    TranslatorFactoryPtr translators = TranslatorFactory::standard();
    // The control window's source box; may be absent.
    SourceBoxPort* sourceBox = nullptr;
    std::int64_t maxCues = 200;
    // The cue store, when the display side was built on it first; absent:
    // the joint makes one of maxCues.
    std::shared_ptr<ProjCueStore> cues;
    // The diagnostics log both roads write; absent: the application context's.
    DiagLoggerPtr diag;
};

class LiveJoint final : public CommitPort, public SourceTextPort, public LivePort, public LiveRunPort {
public:
    LiveJoint(AppContext& app, LiveJointParts parts);
    ~LiveJoint() override;
    LiveJoint(const LiveJoint&) = delete;
    LiveJoint& operator=(const LiveJoint&) = delete;

    ProjCueStore& cues() { return *m_cues; }
    ASRRoad& recognition() { return *m_recognition; }
    RecognizedTextState& text() { return *m_recognition->text; }
    TranslationRoad& translation() { return *m_translation; }

    // The cue store starts again at utterance 1 and everything keyed by the
    // old ids goes with it: the records and their languages, the locked cues
    // and previews, the queued utterances, the texts last shown, the target
    // statuses, the last request's signature and the display side's
    // fingerprints, stream preview and recorded latencies.
    void resetUtterances();

    // The recognised text as the operator changes it: emptied, or edited in
    // the source box (the program's own writes to the box are no edit).
    void clearRecognizedText() override;
    void onSourceEntryChanged(std::string_view text);

    // CommitPort.
    void onSentenceCommitted(const SentenceCommit& commit) override;

    // SourceTextPort: the recognised text as translation reads it.
    std::string sourceCommitted() const override;
    std::string sourceForTranslation() const override;
    std::string sourceEntryText() const override;

    // LivePort.
    std::string speakerLanguage() const override;
    std::vector<std::string> targets() const override;
    std::vector<std::string> selectedTargets() const override;
    std::string_view sourceHistory() const override;
    std::string sourceLive() const override;
    std::uint64_t latestUtteranceID() const override;
    DisplayMode displayMode() const override;
    void forgetRequestSignature() override;
    void clearSourceBox() override;
    void clearLiveText() override;
    void applyDisplayModeProfile(DisplayMode mode) override;

    // LiveRunPort: the start and stop buttons' run.
    bool asrRunning() const override;
    void startASR() override;
    void stopASR() override;
    void restartASR(bool restart) override;
    void resetASRLiveState() override;
    void clearLastInterim() override;
    void resetCommittedInterimLength() override;
    void debounceTranslation() override;
    void forceClearTranslation() override;

private:
    // Recognition's text for the box and the speaker display; live text is
    // marked " ···".
    void showSourceText(const std::string& text, bool live);
    void refreshSpeakerDisplay();

    class TranslationForRecognition;
    class TextForJoint;

    AppContext& m_app;
    SourceBoxPort* m_box;
    bool m_writingBox = false;
    std::shared_ptr<ProjCueStore> m_cues;
    // Outlives recognition, which reads it.
    std::unique_ptr<TranslationForRecognition> m_translationPort;
    std::unique_ptr<TextForJoint> m_textPort;
    std::unique_ptr<TranslationRoad> m_translation;
    std::shared_ptr<ASRRoad> m_recognition;
};

} // namespace ui
