#pragma once

#include <atomic>
#include <functional>
#include <string>

#include "internal/ui/subtitles/LiveFacts.h"

// The status line, display mode and speaker language of a test: each call
// goes to the test's function, the mode is a plain cell, the profiles are
// the shipped ones (a test may change them before it starts).
struct FakeLiveFacts final : ui::StatusLine, ui::SpeakerLanguage, ui::DisplayModeSource {
    // Every write of the status line, of any kind.
    std::function<void(const std::string&)> onStatus;
    // Every write with its kind (see ui::StatusRule), and each release.
    std::function<void(ui::StatusKind, const std::string&)> onWrite;
    std::function<void(const std::string&)> onRelease;
    std::function<std::string()> speaker;
    std::atomic<ui::DisplayMode> mode { ui::DisplayMode::Projection };
    ui::DisplayProfiles profiles = ui::LoadDisplayProfiles("");

    void setStatusText(const std::string& text) override { write(ui::StatusKind::Operator, text); }
    void holdStatusText(const std::string& text) override { write(ui::StatusKind::Held, text); }
    void setProgressText(const std::string& text) override { write(ui::StatusKind::Progress, text); }
    void releaseStatusText(const std::string& text) override
    {
        if (onRelease)
            onRelease(text);
    }
    void write(ui::StatusKind kind, const std::string& text)
    {
        if (onWrite)
            onWrite(kind, text);
        if (onStatus)
            onStatus(text);
    }
    std::string speakerLanguage() const override { return speaker ? speaker() : std::string(); }
    ui::DisplayMode displayMode() const override { return mode.load(); }
    ui::LiveFacts facts() { return { this, this, this, &profiles }; }
};
