#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/core/UserFile.h"

#include "internal/meetingdomain/Generate.h"

// What script mode's manager reaches outside itself: the roads' facts, the
// UI thread, and what its pushes and switches do to the speaker text, the
// cue store and the windows. `ScriptModeJoin` is the program's; a test
// gives its own.
namespace ui {

class ScriptHostPort {
public:
    virtual ~ScriptHostPort() = default;

    // ---- facts; any thread, never asked with the manager's lock held, so
    // they may call back into script mode ----
    virtual std::string speakerLanguage() const = 0;
    virtual std::vector<std::string> targets() const = 0;
    // The selected recognition engine's id.
    virtual std::string engine() const = 0;
    // Why nothing may be projected now ("" when pushes may go out).
    virtual std::string displayBlock() const = 0;
    // The model service; nothing: none configured.
    virtual std::optional<meetingdomain::LLMEndpoint> endpoint() const = 0;
    // A diagnostics line (any thread, never with the manager's lock held).
    virtual void diag(std::string_view line) = 0;
    // Runs `fn` on the UI thread later; a full queue may drop it.
    virtual void post(std::string_view name, std::function<void()> fn) = 0;
    // The same for work whose loss loses data: never dropped.
    virtual void postKept(std::string_view name, std::function<void()> fn) { post(name, std::move(fn)); }

    // ---- effects; UI thread, without the manager's lock ----
    // The speaker language and the targets the import card chose.
    virtual void applyLanguages(const std::string& spoken, const std::vector<std::string>& targets) = 0;
    // Whether the speaker window has a script-mode switch at all.
    virtual bool hasSpeakerSwitch() const { return true; }
    virtual bool speakerHidden() const = 0;
    virtual void setSpeakerHidden(bool hide) = 0;
    // A cue's text in one language's display.
    virtual void applyOverride(const std::string& language, std::uint64_t utterance, const std::string& text, bool hide) = 0;
    // A unit as a new cue: its source and its translations; the utterance id.
    virtual std::uint64_t pushUnit(const std::string& source, const std::map<std::string, std::string>& translations) = 0;
    // More of the revealed unit's source after the speaker text.
    virtual void appendSource(const std::string& text) = 0;
    // The script's languages or terms changed what recognition needs.
    virtual void recognitionChanged() = 0;
    // Anything the windows show of script mode changed.
    virtual void changed() = 0;
    // A text the operator must see now, such as why the saved script did
    // not come back at start.
    virtual void notice(const std::string& text) = 0;
    // A save of the state file failed (`failure` says why, for the status
    // line), or, empty, a save succeeded after one that failed.
    virtual void stateSaved(const std::string& failure) = 0;
    // The state file could not be read at start and was set aside (or
    // kept): the start-up card names it.
    virtual void stateFileDamaged(const core::UnreadFile& unread) = 0;
};

} // namespace ui
