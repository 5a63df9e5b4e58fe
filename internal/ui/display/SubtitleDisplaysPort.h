#pragma once

#include <optional>
#include <string>
#include <vector>

#include "internal/ui/stream/SourceStreamStyle.h"
#include "internal/ui/windows/WindowFrame.h"

namespace ui {

// What the subtitle look needs of the subtitle windows, which the display
// road owns: the speaker display, one display per language (in the order
// they were made) and the single window. UI thread, except where a call
// says it may come from the window-operation worker; those read the road's
// window maps under the road's own guard.
class SubtitleDisplaysPort {
public:
    virtual ~SubtitleDisplaysPort() = default;

    // The speaker's language (the source language select).
    virtual std::string speakerLanguage() const = 0;
    // Languages that have a display, in creation order. Any thread.
    virtual std::vector<std::string> displayLanguages() const = 0;

    // Gives the display the style, paints the window's background rectangle
    // in the style's background colour and refreshes the window's content.
    virtual void styleSpeaker(const SourceStreamStyle& style) = 0;
    virtual void styleLanguage(const std::string& language, const SourceStreamStyle& style) = 0;
    // Re-applies the rows' styles while single-window mode is on.
    virtual void refreshSingleWindowStyles() = 0;

    // Window-operation worker: fits a window's height to its display.
    virtual void fitSpeakerWindowHeight() = 0;
    virtual void fitLanguageWindowHeight(const std::string& language) = 0;

    // The windows and their displays' content heights (line height × lines
    // + 2 + 2 × padding). Any thread.
    virtual WindowId speakerWindow() const = 0;
    virtual WindowId languageWindow(const std::string& language) const = 0;
    virtual std::optional<float> speakerDisplayHeight() const = 0;
    virtual std::optional<float> languageDisplayHeight(const std::string& language) const = 0;

    // Empty texts in the speaker display, the single window's source row and
    // a language's display (its projection translation cleared).
    virtual void clearSpeakerDisplay() = 0;
    virtual void clearSingleWindowSource() = 0;
    virtual void clearLanguageDisplay(const std::string& language) = 0;
    // Re-renders the speaker text; redraws a language's display.
    virtual void updateSourceDisplay() = 0;
    virtual void redrawLanguageDisplay(const std::string& language) = 0;
    // Every subtitle window re-laid out and repainted (after a font change).
    virtual void refreshAllSubtitleWindows() = 0;
};

} // namespace ui
