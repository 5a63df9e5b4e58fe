#pragma once

#include <atomic>
#include <functional>
#include <string>

#include "internal/ui/subtitles/LiveFacts.h"

// The status line, display mode and speaker language of a test: each text
// written to the line goes to the test's function (and to the rule, when the
// test gives one), the mode is a plain cell, the profiles are the shipped
// ones (a test may change them before it starts).
struct FakeLiveFacts final : ui::StatusLine, ui::SpeakerLanguage, ui::DisplayModeSource {
    // Every text written to the status line, of any kind.
    std::function<void(const std::string&)> onStatus;
    // Each recovery of a source.
    std::function<void(const ui::StatusSource&)> onRecover;
    // The rule the line follows, when the test judges what shows.
    ui::StatusRule* rule = nullptr;
    std::function<std::string()> speaker;
    std::atomic<ui::DisplayMode> mode { ui::DisplayMode::Projection };
    ui::DisplayProfiles profiles = ui::LoadDisplayProfiles("");

    void setStatusText(const std::string& text) override
    {
        if (rule)
            rule->answer(text);
        told(text);
    }
    void setProgressText(const std::string& text) override
    {
        if (rule)
            rule->progress(text);
        told(text);
    }
    void fail(const ui::StatusSource& source, const std::string& text) override
    {
        if (rule)
            rule->fail(source, text);
        told(text);
    }
    void recover(const ui::StatusSource& source) override
    {
        if (rule)
            rule->recover(source);
        if (onRecover)
            onRecover(source);
    }
    void told(const std::string& text)
    {
        if (onStatus)
            onStatus(text);
    }
    std::string speakerLanguage() const override { return speaker ? speaker() : std::string(); }
    ui::DisplayMode displayMode() const override { return mode.load(); }
    ui::LiveFacts facts() { return { this, this, this, &profiles }; }
};
