#pragma once

// A live run as the control window's start and stop buttons drive it: the
// recognition of the speaker and the translation that follows it, and the
// clearing of what both hold. The live joint offers it. UI thread.
namespace ui {

class LiveRunPort {
public:
    virtual ~LiveRunPort() = default;

    // Recognition.
    virtual bool asrRunning() const = 0;
    virtual void startASR() = 0;
    virtual void stopASR() = 0;
    virtual void restartASR(bool restart) = 0;
    virtual void resetASRLiveState() = 0;
    // Forgets the last interim, so the same text shows again.
    virtual void clearLastInterim() = 0;
    // The count of interim characters already committed goes back to 0.
    virtual void resetCommittedInterimLength() = 0;

    // Translation.
    virtual void debounceTranslation() = 0;
    virtual void forceClearTranslation() = 0;
    // The recognised text emptied, as the operator empties it.
    virtual void clearRecognizedText() = 0;
};

} // namespace ui
