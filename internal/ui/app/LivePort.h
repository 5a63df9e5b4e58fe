#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "internal/ui/runtime/SpeakerLanguage.h"
#include "internal/ui/subtitles/DisplayMode.h"

// The live facts as the rooms above the joint read them: one object, kept
// by the live joint, in place of a function per fact asked of the shell.
// The display side is built first and joined to it once the joint exists;
// until then it reads empty facts. UI thread.
namespace ui {

class LivePort {
public:
    virtual ~LivePort() = default;

    // --- the facts ---

    // The speaker language as the operator chose it.
    virtual std::string speakerLanguage() const = 0;
    // The languages that get a subtitle window: the selected targets
    // without the speaker language.
    virtual std::vector<std::string> targets() const = 0;
    // The targets as the operator ticked them.
    virtual std::vector<std::string> selectedTargets() const = 0;
    // The recognised text: everything committed since the last clear (read
    // in place: it grows with the meeting), and the live text after it.
    virtual std::string_view sourceHistory() const = 0;
    virtual std::string sourceLive() const = 0;
    // The newest committed utterance (0 before the first).
    virtual std::uint64_t latestUtteranceID() const = 0;
    virtual DisplayMode displayMode() const = 0;

    // --- what the display side may ask of the live text ---

    // The next request is sent even when it repeats the last one.
    virtual void forgetRequestSignature() = 0;
    // The control window's source box emptied, as the operator would.
    virtual void clearSourceBox() = 0;
    // The clear-screen steps of both roads: the translation shown, the
    // recognised text, the last interim and the live state.
    virtual void clearLiveText() = 0;
    // The display mode changed: the roads take its profile.
    virtual void applyDisplayModeProfile(DisplayMode mode) = 0;
};

// The live facts for a part built before the joint: empty facts and
// requests that do nothing until `join` names the joint. UI thread.
class DeferredLivePort final : public LivePort, public SpeakerLanguage {
public:
    void join(LivePort& live) { m_joint = &live; }

    std::string speakerLanguage() const override { return m_joint ? m_joint->speakerLanguage() : std::string(); }
    std::vector<std::string> targets() const override
    {
        return m_joint ? m_joint->targets() : std::vector<std::string> {};
    }
    std::vector<std::string> selectedTargets() const override
    {
        return m_joint ? m_joint->selectedTargets() : std::vector<std::string> {};
    }
    std::string_view sourceHistory() const override { return m_joint ? m_joint->sourceHistory() : std::string_view(); }
    std::string sourceLive() const override { return m_joint ? m_joint->sourceLive() : std::string(); }
    std::uint64_t latestUtteranceID() const override { return m_joint ? m_joint->latestUtteranceID() : 0; }
    DisplayMode displayMode() const override { return m_joint ? m_joint->displayMode() : DisplayMode::Projection; }
    void forgetRequestSignature() override
    {
        if (m_joint)
            m_joint->forgetRequestSignature();
    }
    void clearSourceBox() override
    {
        if (m_joint)
            m_joint->clearSourceBox();
    }
    void clearLiveText() override
    {
        if (m_joint)
            m_joint->clearLiveText();
    }
    void applyDisplayModeProfile(DisplayMode mode) override
    {
        if (m_joint)
            m_joint->applyDisplayModeProfile(mode);
    }

private:
    LivePort* m_joint = nullptr;
};

} // namespace ui
