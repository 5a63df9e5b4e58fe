#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "internal/core/Result.h"
#include "internal/ui/runtime/StatusLine.h"
#include "internal/ui/subtitles/DisplayMode.h"

// What the translation road asks of its neighbours: the subtitle displays
// and windows, voice output, the window-operation worker, the recognised
// source text, script mode, the meeting AI history and the control window.
// Each is a small interface, so the road runs headless in tests against
// recording fakes and the shell plugs in the real parts.
namespace ui {

class WindowOpQueue;

// The audience display side. Called on the UI thread unless noted.
class TranslationDisplayPort : public DisplayModeSource {
public:

    // Every display update of one language (utterance 0 = the latest).
    virtual void updateAudienceDisplay(const std::string& language, const std::string& text,
        const std::string& preview, std::uint64_t utteranceID, bool final, bool last)
        = 0;
    // In follow-read, redraws the language from the cue store; nothing in projection.
    virtual void refreshFollowReadAfterFailure(const std::string& language, std::uint64_t utteranceID) = 0;
    virtual void invalidateProjectionTranslation(const std::string& language) = 0;
    virtual void showProjectionTranslationImmediate(const std::string& language, const std::string& text) = 0;
    // Languages that have a display, in the order the displays were created.
    virtual std::vector<std::string> displayLanguages() const = 0;
    virtual bool hasDisplay(const std::string& language) const = 0;
    virtual bool hasLanguageWindow(const std::string& language) const = 0;
    virtual bool languageWindowShown(const std::string& language) const = 0;
    virtual void markLanguageWindowShown(const std::string& language) = 0;
    virtual bool projectionVisible() const = 0;
    virtual bool singleWindowEnabled() const = 0;
    virtual bool languageWindowHidden(const std::string& language) const = 0;
    // Runs as a window operation on the window-operation worker.
    virtual void showTranslationWindowOnArrival(const std::string& language) = 0;
    virtual void ensureTranslationWindow(const std::string& language) = 0;
    virtual void refreshWindowOptions(const std::string& language) = 0;
    virtual void clearSubtitleDisplays() = 0;
    virtual void updateSourceDisplay() = 0;
    // Forgets the fingerprints of what was last passed on per language.
    virtual void resetFingerprintMemo() = 0;
    // The cue store was reset and utterance ids start again at 1: the
    // recorded-once latency sets forget their ids.
    virtual void forgetRecordedLatencies() = 0;
    // The cue store's companions: the stream-preview gate and the coalescer.
    virtual void resetStreamPreview() = 0;
    // A language's display font after the target selection changed, and a
    // refresh of its window's content.
    virtual void applyLanguageDisplayFont(const std::string& language) = 0;
    virtual void refreshLanguageWindowContent(const std::string& language) = 0;
};

// Voice output (two speaking slots, each with a language); any thread.
class VoiceOutputPort {
public:
    virtual ~VoiceOutputPort() = default;
    virtual void Speak(std::string_view language, std::string_view text) = 0;
};

// The serial queue of native window operations.
class WindowOpPort {
public:
    virtual ~WindowOpPort() = default;
    // Queues an operation without waiting for it.
    virtual void Enqueue(std::string label, std::function<void()> fn) = 0;
    // Queues an operation and waits until it has run.
    virtual core::Result<> Do(std::string label, std::function<void()> fn) = 0;
};

// The real queue behind the sink.
std::unique_ptr<WindowOpPort> windowOpPortFor(std::shared_ptr<WindowOpQueue> queue);

// The recognised source text as translation reads it; the recognition side
// alone writes it. UI thread.
class SourceTextPort {
public:
    virtual ~SourceTextPort() = default;
    virtual std::string sourceCommitted() const = 0;
    virtual std::string sourceForTranslation() const = 0;
    // The control window's source text box.
    virtual std::string sourceEntryText() const = 0;
};

// The subtitle windows as a translated text reaches them: after a target's
// new text went to its display, the sink decides what its window does (show
// on first arrival, refresh its options). UI thread.
class SubtitleWindowPort {
public:
    virtual ~SubtitleWindowPort() = default;
    virtual void translationArrived(const std::string& language) = 0;
};

// Speech-script mode.
class ScriptModePort {
public:
    virtual ~ScriptModePort() = default;
    virtual void resetPreparedTranslation(bool redraw) = 0;
};

// The meeting AI console's history; any thread.
class TranslationHistoryPort {
public:
    virtual ~TranslationHistoryPort() = default;
    virtual void addTranslation(std::string_view sourceLang, std::string_view targetLang, std::string_view source,
        std::string_view translated)
        = 0;
};

// The two labels of the control window that the road writes: the status
// line and the diagnostics label. UI thread.
class TranslationStatusLabels : public StatusLine {
public:
    // The diagnostics label.
    virtual void setDiagnosticsText(const std::string& text) = 0;
};

} // namespace ui
