/*
 * Lets tests drive a source stream model with no real clock, display or font. The fixture wires
 * the model to its own manual clock, manual frame source and block text engine, and collects
 * diagnostic lines and refresh calls for a test to check. A test makes a model, then ticks it:
 * time moves only when the test says so, and text widths come from plain arithmetic, so expected
 * positions can be worked out by hand.
 */
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "internal/core/Clock.h"
#include "internal/core/Utf8.h"
#include "internal/ui/stream/ManualStreamFrames.h"
#include "internal/ui/stream/SourceStreamModel.h"

// A text engine with predictable metrics: an ASCII character is half the
// text size wide, any other a whole size; a line is 1.25 sizes high. Painted
// layers are solid blocks of the layer's colour.
class BlockTextEngine final : public ui::StreamTextEngine {
public:
    static float charWidth(char32_t c, float size) { return c < 0x80 ? size / 2 : size; }
    static float size(const ui::OverlayTextStyle& s) { return ui::effectiveTextSize(s.textSize); }

    float measure(std::string_view text, const ui::OverlayTextStyle& s) const override
    {
        ++measures;
        float w = 0;
        for (char32_t c : core::utf8::runes(text))
            w += charWidth(c, size(s));
        return w;
    }
    std::vector<std::string> wrap(std::string_view text, float maxWidth, const ui::OverlayTextStyle& s) const override
    {
        std::vector<std::string> out;
        std::string cur;
        float w = 0;
        for (char32_t c : core::utf8::runes(text)) {
            float cw = charWidth(c, size(s));
            // The break falls before the character that would overflow, even inside a word. At an
            // effective size of 32 and a maxWidth of 40, "abc" reaches 16, 32, then 48, giving
            // "ab" and "c". The check for an empty line lets a character wider than maxWidth stand
            // alone instead of pushing an empty line before it.
            if (!cur.empty() && w + cw > maxWidth) {
                out.push_back(cur);
                cur.clear();
                w = 0;
            }
            core::utf8::append(cur, c);
            w += cw;
        }
        // Empty text therefore gives no lines at all, not one empty line.
        if (!cur.empty())
            out.push_back(cur);
        return out;
    }
    float lineHeight(const ui::OverlayTextStyle& s) const override { return size(s) * 1.25f; }
    ui::RGBAImagePtr renderLine(std::string_view text, bool shadow, float width, float height,
        const ui::OverlayTextStyle& s) const override
    {
        auto img = std::make_shared<ui::RGBAImage>(std::max(1, int(width)), std::max(1, int(height)));
        ui::RGBA c = shadow ? s.shadowColor : s.textColor;
        // Going through measure() means that painting a line also raises the measures count;
        // wrap() does not.
        int ink = int(measure(text, s));
        for (int y = 0; y < img->height; ++y)
            for (int x = 0; x < std::min(ink, img->width); ++x) {
                auto* p = &img->pixels[(std::size_t(y) * img->width + x) * 4];
                p[0] = c.r, p[1] = c.g, p[2] = c.b, p[3] = c.a;
            }
        return img;
    }
    mutable int measures = 0;
};

class StreamTest : public ::testing::Test {
protected:
    // 32 px text with the block engine: lines 40 high, 16 units a character.
    static ui::SourceStreamStyle threeLines()
    {
        ui::SourceStreamStyle s;
        s.textSize = 32;
        s.visibleLines = 3;
        return s;
    }

    std::unique_ptr<ui::SourceStreamModel> make(std::string placeholder = {})
    {
        ui::SourceStreamParts ctx;
        ctx.clock = &clock;
        ctx.frames = &frames;
        ctx.text = &engine;
        // This handler and the refresh handler capture the fixture, so the model must not outlive
        // the test that made it.
        ctx.diag = [this](std::string_view line) { diag.emplace_back(line); };
        auto m = std::make_unique<ui::SourceStreamModel>(ctx, std::move(placeholder));
        m->setRefreshHandler([this] { ++refreshes; });
        return m;
    }
    // One frame 16 ms after the last.
    void tick(int frames16 = 1)
    {
        for (int i = 0; i < frames16; ++i) {
            // The clock moves first, so the frame already sees the new time.
            clock.advance(std::chrono::milliseconds(16));
            frames.frame();
        }
    }
    static std::vector<std::string> texts(const ui::SourceStreamLines& lines)
    {
        std::vector<std::string> out;
        for (auto& l : lines)
            out.push_back(ui::sourceStreamLineText(*l));
        return out;
    }
    std::vector<std::string> grepDiag(std::string_view needle) const
    {
        std::vector<std::string> out;
        for (auto& l : diag)
            if (l.find(needle) != std::string::npos)
                out.push_back(l);
        return out;
    }

    core::ManualClock clock;
    ui::ManualStreamFrames frames;
    BlockTextEngine engine;
    std::vector<std::string> diag;
    int refreshes = 0;
};
