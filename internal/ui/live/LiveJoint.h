#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "internal/translate/RuntimeConfig.h"
#include "internal/ui/live/AppContext.h"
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
//    and writes its view of the recognised text back through the joint (the
//    joint is the road's SourceTextSide);
//  - the status line (the translation labels), the display mode (the
//    display side) and the speaker language (the language state) are each
//    provided once and handed to both roads;
//  - resetUtterances clears everything keyed by utterance id.
//
// Threads: built, used and destroyed on the UI thread (the queue's pump
// thread), which the entry points check in debug builds. Destroy it before
// the context: recognition goes first, so no commit reaches a translation
// road that is gone.
namespace ui {

struct LiveJointParts {
    // Recognition's own neighbours (the source box, capture, the engine
    // choice's hooks). The joint fills the clock, queue, cue store,
    // diagnostics and commit sink, and the status, display-mode, speaker-
    // language and translation hooks.
    ASRRoadParts recognition;
    // Translation's neighbours. The joint fills the UI queue, task runner,
    // cue store, source text and diagnostics. `labels` is the status line of
    // both roads, `displays` the display mode of both.
    TranslationRoadSeams translation;
    translate::RuntimeConfig translatorConfig;
    TranslatorFactory translators = TranslatorFactory::standard();
    // The control window's source box as translation reads it; may be absent.
    std::function<std::string()> sourceEntryText;
    std::function<bool()> sourceEntryWriteInProgress;
    std::int64_t maxCues = 200;
    // The cue store, when the display side was built on it first; absent:
    // the joint makes one of maxCues.
    std::shared_ptr<ProjCueStore> cues;
    // The diagnostics log both roads write; absent: the application context's.
    DiagLoggerPtr diag;
};

class LiveJoint final : public CommitSink, public SourceTextSide {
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
    // and previews, the queued utterances, the last request's signature and
    // the display side's recorded latencies.
    void resetUtterances();

    // CommitSink.
    void onSentenceCommitted(const SentenceCommit& commit) override;

    // SourceTextSide: the recognised text as translation reads and resets it.
    std::string sourceCommitted() const override;
    std::string sourceForTranslation() const override;
    void setSourceForTranslation(std::string text) override;
    std::string sourceEntryText() const override;
    bool sourceEntryWriteInProgress() const override;
    void clearSourceText() override;
    void replaceSourceText(std::string visible, std::string committed, std::string history,
        std::string translationView) override;
    void refreshTranslationSourceText(bool debounce) override;

private:
    AppContext& m_app;
    std::function<std::string()> m_sourceEntryText;
    std::function<bool()> m_sourceEntryWriteInProgress;
    std::shared_ptr<ProjCueStore> m_cues;
    std::unique_ptr<TranslationRoad> m_translation;
    std::shared_ptr<ASRRoad> m_recognition;
};

} // namespace ui
