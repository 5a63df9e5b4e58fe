#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/core/Clock.h"
#include "internal/core/Result.h"
#include "internal/core/ThreadChecker.h"
#include "internal/ui/display/DisplayPorts.h"
#include "internal/ui/runtime/StringPrefs.h"
#include "internal/ui/runtime/UITaskQueue.h"
#include "internal/ui/windows/DragLayerPort.h"
#include "internal/ui/stream/SourceStreamModel.h"
#include "internal/windowctl/WindowCtl.h"
#include "toolkit/CanvasObject.h"
#include "toolkit/Container.h"
#include "toolkit/Shapes.h"

namespace toolkit {
class Application;
class Window;
}

// Single-window mode: one borderless window "单窗口投屏" instead of the
// speaker window and one window per target language, one row per language
// from top to bottom with a thin divider between rows. The window's width
// follows the operator's manual resizing, its height always follows the
// rows.
namespace ui {

class SourceStreamDisplay;
using platform::WindowId;
using windowctl::WindowCtl;

// The source row's key, and the marker that stands for it in the stored
// order (a NUL, "SOURCE", a NUL).
inline constexpr std::string_view kSingleWindowSourceKey = "";
inline constexpr std::string_view kSingleWindowSourceMarker { "\0SOURCE\0", 8 };

std::string encodeSingleWindowOrder(const std::vector<std::string>& order);
std::vector<std::string> decodeSingleWindowOrder(std::string_view stored);
// The stored order restricted to `keys` (and, with `keepSourcePlace`, the
// source row where it stands), the source row first when the result lacks
// it, then the keys not yet listed in their order. A rebuild does not keep
// the source row's place: the keys it gets never name it.
std::vector<std::string> reconcileSingleWindowOrder(const std::vector<std::string>& stored,
    const std::vector<std::string>& keys, bool keepSourcePlace);
// The rows' background alpha: 255 × the opacity kept within 0.05 … 1.
std::uint8_t singleWindowRowAlpha(double opacity);

inline constexpr windowctl::Colour kSingleWindowKey { 1, 2, 4, 255 };
inline constexpr float kSingleWindowMinWidth = 320;
inline constexpr float kSingleWindowDividerHeight = 6;

// Every child at (0, 0) with the container's width and a fixed height.
class FixedHeightLayout final : public toolkit::Layout {
public:
    explicit FixedHeightLayout(float height)
        : height(height)
    {
    }
    void layout(const std::vector<toolkit::ObjectPtr>& objects, toolkit::Size size) override;
    toolkit::Size minSize(const std::vector<toolkit::ObjectPtr>& objects) override;
    float height;
};

// The toolkit window of the single window. The manager calls it on the main
// thread only (through its toolkit port's `onMain`).
class SingleWindowSurface {
public:
    virtual ~SingleWindowSurface() = default;
    virtual WindowId id() const = 0;
    virtual void setContent(toolkit::ObjectPtr content) = 0;
    // Toolkit units.
    virtual void resize(float width, float height) = 0;
    virtual void show() = 0;
    virtual void hide() = 0;
    virtual void setCloseIntercept(std::function<void()> fn) = 0;
    // Applied at the first show when the toolkit can, else moves the native window.
    virtual core::Result<> setPositionSmooth(int x, int y) = 0;
    // The toolkit window behind the surface; null for a stand-in.
    virtual toolkit::Window* toolkitWindow() const { return nullptr; }
};

// The surface over a real toolkit window.
class ToolkitSingleWindowSurface final : public SingleWindowSurface {
public:
    explicit ToolkitSingleWindowSurface(std::shared_ptr<toolkit::Window> w);
    WindowId id() const override;
    void setContent(toolkit::ObjectPtr content) override;
    void resize(float width, float height) override;
    void show() override;
    void hide() override;
    void setCloseIntercept(std::function<void()> fn) override;
    core::Result<> setPositionSmooth(int x, int y) override;
    toolkit::Window* toolkitWindow() const override { return m_win.get(); }
    const std::shared_ptr<toolkit::Window>& window() const { return m_win; }

private:
    std::shared_ptr<toolkit::Window> m_win;
};

// What the manager builds its window from: the toolkit in the program, a
// stand-in in tests.
class SingleWindowToolkitPort {
public:
    virtual ~SingleWindowToolkitPort() = default;
    // Makes the window at its first show.
    virtual std::shared_ptr<SingleWindowSurface> makeWindow(const std::string& title) = 0;
    // The drag layer over the rows (null: none); it tells `owner` the end of a move.
    virtual toolkit::ObjectPtr makeDragLayer(WindowId w, std::weak_ptr<DragLayerPort> owner) = 0;
    // The rows box and the drag layer become the window's content.
    virtual toolkit::ObjectPtr makeRoot(toolkit::ObjectPtr rows, toolkit::ObjectPtr dragLayer) = 0;
    // Runs `fn` on the main thread and waits (inline when already there).
    virtual void onMain(const std::function<void()>& fn) = 0;
    // Names the window in diagnostics.
    virtual void setDiagLabel(WindowId w, std::string_view label) = 0;
};

// What the window options and the visibility tracker do for the single
// window's frame.
class SingleWindowFramePort {
public:
    virtual ~SingleWindowFramePort() = default;
    virtual void applyBorderless(WindowId w) = 0;
    virtual bool topMost() const = 0;
    // `fn` runs at the end of each manual move or resize of the window.
    virtual void onManualResize(WindowId w, std::function<void()> fn) = 0;
    virtual void applyColorKey(WindowId w, windowctl::Colour key, bool on) = 0;
    // Lays the window out until `layout` succeeds (the native window appears late).
    virtual void retryLayout(WindowId w, std::function<bool()> layout) = 0;
    virtual void bumpVisibilityGen(WindowId w) = 0;
};

struct SingleWindowParts {
    WindowCtl* ctl = nullptr;
    StringPreferenceStore* prefs = nullptr;
    // What each row's streaming display needs.
    SourceStreamParts stream;
    std::shared_ptr<SingleWindowToolkitPort> toolkit; // required
    // The subtitle windows' side of the rows; absent: default looks, no row
    // hidden, no visibility check.
    SingleWindowRowsPort* rows = nullptr;
    // Absent: the frame is laid out once, without options.
    SingleWindowFramePort* frame = nullptr;
};

class WindowOptions;
class WindowVisibilityTracker;
class WindowDiagLabels;

// The toolkit side of a manager: undecorated windows of the application,
// the audience windows' drag layer and image root, main-thread hand-over
// with runOnMainAndWait, the window named "single_window" in diagnostics;
// the drag layer's hover poll reports through `queue` when there is one.
std::shared_ptr<SingleWindowToolkitPort> toolkitSingleWindows(toolkit::Application& app, WindowCtl& ctl,
    core::Clock& clock, UITaskQueue* queue, WindowDiagLabels* labels);

// The single window's frame as the window options and the visibility
// tracker keep it (the borderless frame, top-most, manual-change callback,
// colour key, layout retry, visibility generation).
std::unique_ptr<SingleWindowFramePort> optionsSingleWindowFrame(WindowOptions& opts, WindowVisibilityTracker& tracker);

// One manager for the run. Its lock guards its own fields only: it is never
// held while the native window control, the toolkit or a port runs, so the
// main thread can always take it. Rows, displays and the window are touched
// on the main thread only.
class SingleWindowManager final : public SingleWindowPort {
public:
    explicit SingleWindowManager(SingleWindowParts parts);
    ~SingleWindowManager();
    SingleWindowManager(const SingleWindowManager&) = delete;
    SingleWindowManager& operator=(const SingleWindowManager&) = delete;

    bool Enabled() const override;
    void SetEnabled(bool on) override;
    bool Shown() const override;
    bool TransparentBackground() const;
    void SetTransparentBackground(bool on);
    std::vector<std::string> Order() const;
    std::vector<std::string> RowOrder(const std::vector<std::string>& keys) const;
    void SetOrder(std::vector<std::string> order);

    void Rebuild(const std::vector<std::string>& keys) override;
    void RefreshStyles() override;
    // UI thread.
    void UpdateSource(const std::string& committed, const std::string& live) override;
    void ClearSource() override;
    void UpdateLang(const std::string& key, const std::vector<std::string>& cues, const std::string& live) override;
    void ClearLang(const std::string& key) override;

    void Show() override;
    void Hide() override;
    void SaveLayout();
    void applyAlwaysOnTop();
    // The end of a manual move or resize of the window.
    void handleManualResize();

    std::string displayLabel(const std::string& key) const;

    // Tests and the settings dialog.
    WindowId window() const;
    float width() const;
    std::shared_ptr<SourceStreamDisplay> rowDisplay(const std::string& key) const;
    std::optional<toolkit::Color> rowBackground(const std::string& key) const;
    std::optional<float> rowHeight(const std::string& key) const;
    // The objects of the rows box, top to bottom (main thread).
    std::vector<toolkit::ObjectPtr> laidOut() const;
    // Lays the window out again; false while its size could not be applied.
    bool layout();

private:
    struct Row {
        std::string key;
        std::shared_ptr<SourceStreamDisplay> display;
        std::shared_ptr<toolkit::Rectangle> bg;
        std::shared_ptr<toolkit::Container> cell;
        float height = 0;
    };
    using RowPtr = std::shared_ptr<Row>;

    void onMain(const std::function<void()>& fn) const;
    toolkit::Color rowColour(bool transparent, double opacity) const;
    // Main thread.
    RowPtr buildRow(const std::string& key, bool transparent, double opacity);
    void styleRow(Row& row);
    toolkit::ObjectPtr dividerCell(float width) const;
    bool resizeWindow(float w, float h);
    void ensureWindow();
    void applyWindowSetup();
    class ShownWish;
    void applyTransparentBackground();
    void writeOrder(const std::vector<std::string>& order);
    RowPtr row(const std::string& key) const;
    void rememberPosition(WindowId id);

    SingleWindowParts m_parts;
    core::ThreadChecker m_uiThread;

    mutable std::mutex m_mu;
    std::shared_ptr<SingleWindowSurface> m_win;
    std::shared_ptr<toolkit::Container> m_rowsBox;
    toolkit::ObjectPtr m_dragLayer;
    std::map<std::string, RowPtr> m_rows;
    std::vector<std::string> m_order;
    bool m_enabled = false;
    float m_width = 640;
    double m_opacity = 0.7;
    bool m_transparentBg = false;
    bool m_shown = false;
    std::optional<std::pair<int, int>> m_pendingPos;
    std::optional<std::pair<int, int>> m_lastPos;
    std::optional<std::pair<float, float>> m_appliedSize;
    std::uint64_t m_sizeGen = 0;
    // The window's callbacks (close, drag end, manual resize) outlive no
    // manager: they hold this weakly.
    std::shared_ptr<SingleWindowManager*> m_self = std::make_shared<SingleWindowManager*>(this);
    class DragOwner;
    std::shared_ptr<DragLayerPort> m_dragOwner;
};

} // namespace ui
