#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <unistd.h>

#include <memory>

#include "internal/core/Clock.h"
#include "internal/ui/overlay/FontFolders.h"
#include "internal/ui/overlay/OverlayTextEngine.h"
#include "toolkit/text/FontSystem.h"

// Overlay tests draw with the Debian Noto fonts (scripts/setup installs
// them); the product's own font folders are empty temporary folders.
class OverlayFixture : public ::testing::Test {
protected:
    static constexpr const char* notoDir = "/usr/share/fonts/truetype/noto/";
    static constexpr const char* cjkDir = "/usr/share/fonts/opentype/noto/";

    void SetUp() override
    {
        if (!std::filesystem::exists(std::string(notoDir) + "NotoSans-Bold.ttf")
            || !std::filesystem::exists(std::string(cjkDir) + "NotoSansCJK-Bold.ttc"))
            GTEST_SKIP() << "Noto fonts are not installed (run scripts/setup)";
        m_root = std::filesystem::temp_directory_path() / ("ui_overlay_" + std::to_string(::getpid()));
        std::filesystem::create_directories(m_root);
        auto roots = ui::defaultFontFolderRoots();
        roots.programDir = m_root / "prog";
        roots.workingDir = m_root / "work";
        m_engine = std::make_unique<ui::OverlayTextEngine>(m_fonts, roots, m_clock);
    }
    void TearDown() override
    {
        m_engine.reset();
        std::filesystem::remove_all(m_root);
    }
    ui::OverlayTextEngine& engine() { return *m_engine; }

    static ui::OverlayTextStyle style(const std::string& file, float size = 36)
    {
        ui::OverlayTextStyle s;
        s.textColor = { 255, 255, 255, 255 };
        s.shadowColor = { 0, 0, 0, 255 };
        s.textSize = size;
        s.fontPath = std::string(notoDir) + file;
        return s;
    }

    std::filesystem::path m_root;
    core::ManualClock m_clock;
    toolkit::FontSystem m_fonts;
    std::unique_ptr<ui::OverlayTextEngine> m_engine;
};

// The box of pixels with any alpha: left, top, right, bottom (exclusive).
struct InkBox {
    int left = 0, top = 0, right = 0, bottom = 0;
    bool empty = true;
};
inline InkBox inkBox(const ui::RGBAImage& img, int minAlpha = 1)
{
    InkBox b;
    for (int y = 0; y < img.height; ++y) {
        for (int x = 0; x < img.width; ++x) {
            if (img.at(x, y).a < minAlpha)
                continue;
            if (b.empty) {
                b = { x, y, x + 1, y + 1, false };
            } else {
                b.left = std::min(b.left, x);
                b.top = std::min(b.top, y);
                b.right = std::max(b.right, x + 1);
                b.bottom = std::max(b.bottom, y + 1);
            }
        }
    }
    return b;
}

// Writes the image as a PNG into $OVERLAY_PNG_DIR when that is set, for a
// look by eye; tests never depend on it.
void dumpOverlayPng(const ui::RGBAImage& img, const std::string& name);
