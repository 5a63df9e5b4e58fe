#pragma once

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "internal/ui/stream/SourceStreamStyle.h"
#include "internal/ui/windows/VisibilityWishPort.h"

namespace toolkit {
class Window;
}

namespace ui {
class SingleWindowSurface;
}

// What the subtitle windows ask of their three neighbours in this room: the
// geometry memory, the subtitle styles and the single combined window. Each
// is a small interface so the windows run against simple stand-ins until
// the shell plugs in the real parts. A window passed here lives until
// shutdown (subtitle windows are hidden, never destroyed).
namespace ui {

// The geometry memory of the audience windows. Called on the window-operation
// worker or the UI thread; native calls inside go through the window control,
// which reaches the main thread itself.
class WindowGeometryPort {
public:
    virtual ~WindowGeometryPort() = default;

    struct Saved {
        int x = 0, y = 0;
        bool hasPosition = false;
        float width = 0, height = 0;
        bool hasSize = false;
    };
    // What is stored under a window key ("__speaker__", a speaker language,
    // "proj_trans_" + language).
    virtual Saved savedWindowGeometry(const std::string& key) const = 0;
    virtual void restoreWindowSize(toolkit::Window& w, const std::string& key) = 0;
    // True when the window was moved without error.
    virtual bool moveWindowToSavedPosition(toolkit::Window& w, const std::string& key) = 0;
    // Restores the window's stored bounds under the key and fits its height.
    virtual void applyWindowGeometry(toolkit::Window& w, const std::string& key) = 0;
    // Starts the background retry that restores a language window's bounds.
    virtual void restoreTranslationWindowBoundsLater(toolkit::Window& w, const std::string& key) = 0;
    // Runs `firstShowAction` now when the window was shown before, else keeps
    // the position the window was first shown at.
    virtual void keepWindowPosition(toolkit::Window& w, std::function<void()> firstShowAction) = 0;
    // Gives every shown subtitle window without a stored place its default spot.
    virtual void placeSubtitleWindowsDefault() = 0;
};

// The subtitle styles and fonts. UI thread.
class SubtitleStylePort {
public:
    virtual ~SubtitleStylePort() = default;

    // The global template: background, colours, size, lines, shadow.
    virtual SourceStreamStyle baseSubtitleStyle() const = 0;
    // `base` with the language's size, lines, font and line metrics.
    virtual SourceStreamStyle subtitleStyleForLanguage(const std::string& language, const SourceStreamStyle& base) const
        = 0;
    // The global background colour of the subtitle windows (without the
    // colour key of transparency).
    virtual RGBA projectionBackgroundColor() const = 0;
    // Whether the overlay is see-through ("ui.overlay_opacity" below 0.999):
    // backgrounds are painted in the colour key then.
    virtual bool windowTransparencyOn() const = 0;
    // Pushes the current style into every display and the single window.
    virtual void applySubtitleStyle() = 0;
};

// The single combined window (one row per language, the source row keyed "").
// Any thread; the window serialises its own calls.
class SingleWindowPort {
public:
    virtual ~SingleWindowPort() = default;

    virtual bool Enabled() const = 0;
    // Sets the mode and saves "single_window_mode_enabled".
    virtual void SetEnabled(bool on) = 0;
    virtual void Show() = 0;
    virtual void Hide() = 0;
    virtual bool Shown() const = 0;
    virtual void Rebuild(const std::vector<std::string>& languages) = 0;
    virtual void UpdateSource(const std::string& committed, const std::string& live) = 0;
    virtual void ClearSource() = 0;
    virtual void UpdateLang(const std::string& language, const std::vector<std::string>& cues, const std::string& live)
        = 0;
    virtual void ClearLang(const std::string& language) = 0;
    virtual void RefreshStyles() = 0;
};

// What the single window asks of the subtitle windows about its rows (the
// subtitle windows offer it). Row key "" is the source row.
class SingleWindowRowsPort {
public:
    virtual ~SingleWindowRowsPort() = default;
    virtual SourceStreamStyle rowStyle(const std::string& rowKey) const = 0;
    virtual std::string rowLabel(const std::string& rowKey) const = 0;
    virtual bool rowHidden(const std::string& rowKey) const = 0;
    // Hands the window to the visibility check with what its owner wants
    // of it. Blocks; not on the main thread.
    virtual void ensureVisible(SingleWindowSurface& window, const std::string& reason,
        std::shared_ptr<VisibilityWishPort> wish)
        = 0;
};

} // namespace ui
