#pragma once

#include <string>

#include "internal/ui/runtime/SpeakerLanguage.h"
#include "internal/ui/runtime/StatusLine.h"
#include "internal/ui/subtitles/DisplayMode.h"

namespace ui {

// The three facts both roads share, each provided once by its owner: the
// status line (the control window), the display mode (the display side,
// with the application context's profile pair) and the speaker language
// (the language state). The live joint fills it; a test of one part may
// leave any out: then no status is written, the mode reads as projection
// with the built-in profiles and the speaker language as "". The readers
// follow their interfaces' thread contracts.
struct LiveFacts {
    StatusLine* status = nullptr;
    const DisplayModeSource* displayMode = nullptr;
    const SpeakerLanguage* speaker = nullptr;
    const DisplayProfiles* profiles = nullptr;

    void setStatusText(const std::string& text) const
    {
        if (status)
            status->setStatusText(text);
    }
    void setProgressText(const std::string& text) const
    {
        if (status)
            status->setProgressText(text);
    }
    void fail(const StatusSource& source, const std::string& text) const
    {
        if (status)
            status->fail(source, text);
    }
    void answerFailure(const StatusSource& source, const std::string& text) const
    {
        if (status)
            status->answerFailure(source, text);
    }
    void recover(const StatusSource& source) const
    {
        if (status)
            status->recover(source);
    }
    DisplayMode mode() const { return displayMode ? displayMode->displayMode() : DisplayMode::Projection; }
    // The current mode's profile.
    DisplayProfile profile() const
    {
        return profiles ? profiles->forMode(mode()) : builtinDisplayProfiles().forMode(mode());
    }
    std::string speakerLanguage() const { return speaker ? speaker->speakerLanguage() : std::string(); }
};

} // namespace ui
