#pragma once

// The display join's own side of two ports, for DisplayJoin.cpp alone: what a
// change of the look reaches beyond the windows, and what the subtitle
// windows ask of the display side around them.
#include <string>
#include <vector>

#include "internal/ui/display/DisplayJoin.h"
#include "internal/ui/display/LookChangePort.h"
#include "internal/ui/display/ProjectionControls.h"
#include "internal/ui/display/SubtitleWindowsHostPort.h"

namespace ui {

class DisplayJoin::LookChanges final : public LookChangePort {
public:
    explicit LookChanges(DisplayJoin& j)
        : m_j(j)
    {
    }
    void reinstallFontTheme() override
    {
        if (m_j.m_parts.reinstallFontTheme)
            m_j.m_parts.reinstallFontTheme();
    }
    void applyDisplayModeProfile(DisplayMode mode) override
    {
        m_j.m_road->setDisplayMode(mode);
        m_j.m_live.applyDisplayModeProfile(mode);
    }

private:
    DisplayJoin& m_j;
};

class DisplayJoin::WindowsHost final : public SubtitleWindowsHostPort {
public:
    explicit WindowsHost(DisplayJoin& j)
        : m_j(j)
    {
    }
    std::vector<std::string> spokenLanguages() const override { return m_j.m_scriptFacts.spokenLanguages(); }
    void checkVisibility(const std::string& reason, const std::vector<VisibilityTarget>& targets) override
    {
        m_j.checkVisibility(reason, targets);
    }
    void setProjectionCaption(const std::string& caption) override
    {
        if (m_j.m_controls)
            m_j.m_controls->refreshProjectionButton(caption);
    }
    toolkit::Window* mainWindow() const override { return m_j.m_parts.mainWindow; }

private:
    DisplayJoin& m_j;
};

} // namespace ui
