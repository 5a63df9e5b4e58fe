/*
 * Fakes for testing the subtitle look without subtitle windows, joined in StyleWorld. A test sets
 * up a StyleWorld, takes the parts from styleContext, builds the code under test over them and
 * reads the results from the fakes. FakeSubtitlePort keeps the latest styles and a log of calls,
 * and FakeImageHost plays the window of the background picture. Files and font lookups go to a
 * temporary folder that lives as long as the world, and time comes from a manual clock that the
 * test moves.
 */
#pragma once

#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "internal/ui/display/BackgroundImageWindow.h"
#include "internal/ui/display/SubtitleDisplaysPort.h"
#include "internal/ui/display/SubtitleStyles.h"
#include "internal/ui/runtime/StatusLine.h"
#include "tests/ui/TestPrefs.h"
#include "tests/ui/display/DisplayFakes.h"
#include "tests/ui/RecordingStatusLine.h"

// Test helpers of the subtitle look, in their own namespace so they never
// meet another test's helpers of the same name in one test program.
namespace style_test {

// The subtitle windows as the look sees them: styles and calls recorded.
class FakeSubtitlePort : public ui::SubtitleDisplaysPort {
public:
    std::string speaker = "中文";
    std::vector<std::string> languages;
    std::map<std::string, ui::WindowId> windows; // language -> window; "" is the speaker's

    // Taken by record, takeCalls and callsNamed around `calls`; mutable because callsNamed is
    // const and still has to lock.
    mutable std::mutex mu;
    ui::SourceStreamStyle speakerStyle;
    std::map<std::string, ui::SourceStreamStyle> langStyles;
    std::vector<std::string> calls;
    int speakerStyled = 0;

    void record(std::string c)
    {
        std::lock_guard lock(mu);
        calls.push_back(std::move(c));
    }
    std::vector<std::string> takeCalls()
    {
        // Hands over the log and leaves an empty one in a single step under the lock, so the next
        // check sees just the calls made since.
        std::lock_guard lock(mu);
        return std::exchange(calls, {});
    }
    // A plain prefix match that leaves the log in place. "clear " with its space finds the
    // language displays alone, while "clear" also finds clearSpeaker and clearSingleSource.
    std::vector<std::string> callsNamed(std::string_view prefix) const
    {
        std::lock_guard lock(mu);
        std::vector<std::string> out;
        for (auto& c : calls)
            if (c.starts_with(prefix))
                out.push_back(c);
        return out;
    }

    std::string speakerLanguage() const override { return speaker; }
    std::vector<std::string> displayLanguages() const override { return languages; }
    void styleSpeaker(const ui::SourceStreamStyle& s) override
    {
        speakerStyle = s;
        ++speakerStyled;
        record("styleSpeaker");
    }
    void styleLanguage(const std::string& l, const ui::SourceStreamStyle& s) override
    {
        // Keeps the last style for a language; how often it was styled can be counted in `calls`.
        langStyles[l] = s;
        record("styleLanguage " + l);
    }
    void refreshSingleWindowStyles() override { record("singleRefresh"); }
    void fitSpeakerWindowHeight() override { record("fit speaker"); }
    void fitLanguageWindowHeight(const std::string& l) override { record("fit " + l); }
    ui::WindowId speakerWindow() const override
    {
        // No entry means no window and gives null, so a test opens and closes windows by editing
        // the map.
        auto it = windows.find("");
        return it == windows.end() ? nullptr : it->second;
    }
    ui::WindowId languageWindow(const std::string& l) const override
    {
        auto it = windows.find(l);
        return it == windows.end() ? nullptr : it->second;
    }
    std::optional<float> speakerDisplayHeight() const override { return 100.f; }
    // Adds the length in bytes, so heights differ between names of different length and from the
    // speaker's 100: "en" gives 202, and 英语, six bytes in UTF-8, gives 206.
    std::optional<float> languageDisplayHeight(const std::string& l) const override { return 200.f + l.size(); }
    void clearSpeakerDisplay() override { record("clearSpeaker"); }
    void clearSingleWindowSource() override { record("clearSingleSource"); }
    void clearLanguageDisplay(const std::string& l) override { record("clear " + l); }
    void updateSourceDisplay() override { record("updateSource"); }
    void redrawLanguageDisplay(const std::string& l) override { record("redraw " + l); }
    void refreshAllSubtitleWindows() override { record("refreshAll"); }
};

class FakeStatus : public RecordingStatusLine { };

// A window for the background picture without a display.
class FakeImageHost : public ui::ImageWindowHost {
public:
    explicit FakeImageHost(ui::WindowId id)
        : m_id(id)
    {
    }
    ui::WindowId id() const override { return m_id; }
    toolkit::Size canvasSize() const override { return size; }
    float canvasScale() const override { return scale; }
    void setContent(toolkit::ObjectPtr c) override { content = std::move(c); }
    // The new size counts at once, so the next canvasSize returns it, while `resizes` keeps each
    // request in order.
    void resizeContent(toolkit::Size s) override
    {
        size = s;
        resizes.push_back(s);
    }
    void show() override { shown = true; }
    void hide() override { shown = false; }
    void refreshContent() override { ++refreshes; }
    void setCloseIntercept(std::function<void()> fn) override { closeIntercept = std::move(fn); }
    // Stored whether or not the window is shown, and reported as a success. The optional stays
    // empty until a position is set, which keeps "not set" apart from 0, 0.
    core::Result<> setPositionBeforeShow(int x, int y) override
    {
        firstPosition = { x, y };
        return {};
    }

    toolkit::PixelBound screenPixels() const override { return screen; }

    toolkit::Size size;
    float scale = 1;
    toolkit::PixelBound screen { 1920, 1080 };
    toolkit::ObjectPtr content;
    std::vector<toolkit::Size> resizes;
    bool shown = false;
    int refreshes = 0;
    // Kept so a test can call it in place of a user closing the window.
    std::function<void()> closeIntercept;
    std::optional<std::pair<int, int>> firstPosition;

private:
    ui::WindowId m_id;
};

// A fresh folder under the system's temporary folder, removed at the end.
class TempDir {
public:
    TempDir()
    {
        // mkdtemp needs a template that ends in six X and writes the chosen letters over them,
        // hence a string of our own and not a literal. Each TempDir so gets its own folder.
        std::string tmpl = (std::filesystem::temp_directory_path() / "display_test_XXXXXX").string();
        path = mkdtemp(tmpl.data());
    }
    ~TempDir()
    {
        // With an error code, a folder that cannot be removed does not throw out of the
        // destructor.
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
    std::filesystem::path path;
};

// Everything the subtitle look is built over, in fakes and a manual clock;
// fonts are looked for under the temporary folder.
struct StyleWorld {
    MapPrefs prefs;
    // Named like the namespace. A name before `::` is looked up as a namespace or type only, so
    // `ui::` in the lines below still means the namespace.
    ui::UITaskQueue ui;
    core::ManualClock clock;
    FakeStatus status;
    FakeSubtitlePort port;
    // Built over `prefs`, which therefore has to stay declared above it: members are created in
    // this order and destroyed in reverse.
    ui::LangStyleOverrides overrides { &prefs };
    TempDir dir;

    FakeWindowOptions options;
    FakeBackground background;

    // The parts point into this object, so the world has to outlive whatever is built from them.
    // Without an argument `windowOps` is null, and a queue passed in stays the caller's.
    ui::SubtitleStyleParts styleContext(ui::WindowOpQueue* ops = nullptr)
    {
        ui::SubtitleStyleParts ctx;
        ctx.prefs = &prefs;
        ctx.ui = &ui;
        ctx.windowOps = ops;
        ctx.clock = &clock;
        ctx.status = &status;
        ctx.port = &port;
        ctx.overrides = &overrides;
        ctx.fontRoots.workingDir = dir.path;
        // Only the path is made here. The file does not exist until a test writes it, so a world
        // starts without a font configuration.
        ctx.languageFontConfigPath = (dir.path / "language_fonts.json").string();
        ctx.windowOptions = &options;
        ctx.background = &background;
        return ctx;
    }
};

} // namespace style_test
