#pragma once

#include <atomic>
#include <functional>
#include <string>

#include "internal/ui/subtitles/LiveFacts.h"

// The status line, display mode and speaker language of a test: each call
// goes to the test's function, the mode is a plain cell, the profiles are
// the shipped ones (a test may change them before it starts).
struct FakeLiveFacts final : ui::StatusLine, ui::SpeakerLanguage, ui::DisplayModeSource {
    std::function<void(const std::string&)> onStatus;
    std::function<std::string()> speaker;
    std::atomic<ui::DisplayMode> mode { ui::DisplayMode::Projection };
    ui::DisplayProfiles profiles = ui::LoadDisplayProfiles("");

    void setStatusText(const std::string& text) override
    {
        if (onStatus)
            onStatus(text);
    }
    std::string speakerLanguage() const override { return speaker ? speaker() : std::string(); }
    ui::DisplayMode displayMode() const override { return mode.load(); }
    ui::LiveFacts facts() { return { this, this, this, &profiles }; }
};
