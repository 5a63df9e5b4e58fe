#pragma once

#include <string>

// The subtitle windows as script mode acts on them; the display side offers
// it. UI thread.
namespace ui {

class ScriptDisplayPort {
public:
    virtual ~ScriptDisplayPort() = default;
    // Script mode's own switch over the speaker window.
    virtual bool speakerHidden() const = 0;
    virtual void setSpeakerHidden(bool hide) = 0;
    // The speaker window shown or hidden by every rule again.
    virtual void refreshSpeakerHidden(const std::string& reason) = 0;
    // The speaker window's place while several languages are spoken (its
    // own, or a free one) or one (its language window's); waited for.
    virtual void applySpeakerWindowRoleAndWait(bool mixed) = 0;
    // Every language window shown or hidden for the languages now; waited for.
    virtual void syncLanguageWindowsAndWait() = 0;
    virtual void setSourceWindowTitle() = 0;
    // One language's display redrawn from the cue store (after an override).
    virtual void redrawLanguage(const std::string& language) = 0;
};

} // namespace ui
