#pragma once

#include <array>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>

#include "internal/core/Clock.h"
#include "internal/core/TaskRunner.h"
#include "internal/core/Result.h"
#include "internal/ui/look/IconResources.h"
#include "internal/ui/runtime/StatusLine.h"
#include "internal/ui/runtime/StringPrefs.h"
#include "internal/ui/runtime/UITaskQueue.h"
#include "internal/ui/windows/WindowFrame.h"
#include "internal/ui/windows/BackgroundPicture.h"
#include "internal/ui/windows/WindowOptions.h"
#include "internal/ui/windows/WindowRoots.h"
#include "internal/core/ThreadChecker.h"
#include "internal/ui/windows/WindowTasks.h"
#include "toolkit/Canvas.h"
#include "toolkit/widget/Button.h"
#include "toolkit/widget/Label.h"
#include "toolkit/widget/Select.h"

namespace toolkit {
class Application;
class DisplayInfo;
class Window;
}

namespace ui {

class WindowOptions;

// The preferences that keep the window's picture and whether it is shown.
inline constexpr std::string_view BackgroundImagePathKey = "ui.background_image_window_path";
inline constexpr std::string_view BackgroundImageVisibleKey = "ui.background_image_window_visible";
inline constexpr std::string_view BackgroundModeStretch = "拉伸";
inline constexpr std::string_view BackgroundModeTile = "平铺";
// The picker's filter: the formats the window's decoder reads (by content,
// whatever the name says).
inline constexpr std::array<std::string_view, 9> BackgroundImageExtensions { ".png", ".jpg", ".jpeg", ".gif", ".bmp",
    ".tif", ".tiff", ".ico", ".svg" };
inline constexpr int BackgroundImageMinWidth = 320;
inline constexpr int BackgroundImageMinHeight = 64;

// The toolkit window the picture is shown in, as the background image
// window uses it; the program wraps a toolkit window, tests use a fake.
// UI thread.
class ImageWindowHost {
public:
    virtual ~ImageWindowHost() = default;
    virtual WindowId id() const = 0;
    virtual toolkit::Size canvasSize() const = 0;
    virtual float canvasScale() const = 0;
    virtual void setContent(toolkit::ObjectPtr content) = 0;
    // Resizes the content (toolkit units).
    virtual void resizeContent(toolkit::Size size) = 0;
    virtual void show() = 0;
    virtual void hide() = 0;
    // Lays out and repaints the content.
    virtual void refreshContent() = 0;
    virtual void setCloseIntercept(std::function<void()> fn) = 0;
    // Where the window appears when it is first shown.
    virtual core::Result<> setPositionBeforeShow(int x, int y) = 0;
    // The toolkit window behind it, when there is one.
    virtual toolkit::Window* toolkitWindow() const { return nullptr; }
    // The most pixels the window can show, side by side: the largest
    // screen's. Nothing known: 0 × 0.
    virtual toolkit::PixelBound screenPixels() const { return {}; }
};

// The bound a picture is held at when the screens are not known: a 4K screen.
inline constexpr toolkit::PixelBound FallbackScreenPixels { 3840, 2160 };

// An ImageWindowHost over a toolkit window; `display` tells its screens.
std::unique_ptr<ImageWindowHost> toolkitImageWindowHost(std::shared_ptr<toolkit::Window> window,
    toolkit::DisplayInfo* display = nullptr);

// Opens the file-open dialog with the extension filter; the answer is the
// chosen file, none when cancelled, or an error.
using FileAnswer = std::function<void(core::Result<std::optional<std::filesystem::path>>)>;
using OpenFileFn = std::function<void(const std::vector<std::string>& extensions, FileAnswer)>;

// A toolkit file dialog over `parent`.
OpenFileFn toolkitOpenFile(std::shared_ptr<toolkit::Window> parent);

struct BackgroundImageParts {
    StringPreferenceStore* prefs = nullptr;
    WindowCtl* ctl = nullptr;
    core::Clock* clock = nullptr;
    StatusLine* status = nullptr;
    UITaskQueue* ui = nullptr;
    // The shell's icon loader; null: one of the window's own.
    IconLoader* icons = nullptr;
    // The window options (absent: none applied).
    WindowSetupPort* windowSetup = nullptr;
    // Absent: the picture cannot be chosen.
    OpenFileFn openFile;
    // One diagnostics line (absent when the log is off).
    std::function<void(const std::string&)> diag;
    // Where the picture is read, off the UI thread (required to show one).
    core::TaskRunner* tasks = nullptr;
    // How it is read: the SVG drawing helper and its budget's clock.
    PictureReading reading;
};

// Geometry entries: size rounded (half up) and raised to 320 × 64 when
// `sizeOk`; position only when `positionOk` and valid.
void storeBackgroundImageWindowGeometry(StringPreferenceStore& prefs, int x, int y, bool positionOk, bool sizeOk,
    double width, double height);
struct StoredBackgroundGeometry {
    int width = 720, height = 96;
    int x = 0, y = 0;
    bool posSaved = false;
    bool positionUsable() const { return posSaved && isValidWindowPosition(x, y); }
};
// Width and height raised to their minimums.
StoredBackgroundGeometry loadBackgroundImageWindowGeometry(const StringPreferenceStore& prefs);

// The borderless window with the operator's picture, below the subtitle
// windows: made once at start, shown and hidden, never re-made before
// shutdown. Handlers run on the UI thread; the native move/resize callback
// on the window's thread only saves the geometry. The picture is read on
// the task runner, at start and on every pick, and held at most at the
// screen's size (BackgroundPicture); the window shows it once it is read.
// A later pick or a clear ends a read still running.
class BackgroundImageWindow {
public:
    // Reads the settings and starts reading the stored picture. `host` may
    // be null (no window: the handlers still keep the settings).
    BackgroundImageWindow(BackgroundImageParts ctx, std::unique_ptr<ImageWindowHost> host);
    ~BackgroundImageWindow();

    // The creation steps after the window exists: content, size and stored
    // position, close intercept, borderless frame and move callback.
    void setUp();

    void refreshBackgroundImageWindow();
    toolkit::ObjectPtr newBackgroundImageContent(const std::string& path);
    void toggleBackgroundImageWindow();
    void chooseBackgroundImage();
    // The file dialog's answer: the picture is read, then taken or refused.
    void onBackgroundImageChosen(core::Result<std::optional<std::filesystem::path>> answer);
    void clearBackgroundImage();
    void onBackgroundImageModeSelected(std::string_view mode);
    void refreshBackgroundImageLabel();
    void refreshBackgroundImageButton();
    void onBackgroundImageWindowMoved() { saveBackgroundImageWindowState(); }
    void onBackgroundImageWindowClose();
    void saveBackgroundImageWindowState();
    void restoreBackgroundImageWindowBounds();
    void restoreBackgroundImageWindowBoundsLater();
    // The native rectangle (for keeping it across a font change) and its
    // restore.
    WindowBounds backgroundImageWindowRect();
    void restoreBackgroundImageWindowRect(const WindowBounds& rect);

    // The controls of the display page, made on first use.
    std::shared_ptr<toolkit::Button> toggleButton();
    std::shared_ptr<toolkit::Button> chooseButton();
    std::shared_ptr<toolkit::Button> clearButton();
    std::shared_ptr<toolkit::Select> modeSelect();
    std::shared_ptr<toolkit::Label> pathLabel();
    // Widgets made elsewhere in their place: their taps and changes reach
    // this window, and its refreshes reach them. Null members keep the
    // widget made here.
    struct Controls {
        std::shared_ptr<toolkit::Button> toggle, choose, clear;
        std::shared_ptr<toolkit::Select> mode;
        std::shared_ptr<toolkit::Label> label;
    };
    void useControls(const Controls& c);

    const std::string& path() const { return m_path; }
    const std::string& mode() const { return m_mode; }
    bool visible() const { return m_visible; }
    // The visible flag as the after-login restore sets it.
    void setVisible(bool v) { m_visible = v; }
    const PicturePtr& picture() const { return m_picture; }
    // Whether the stored picture could not be shown (the label says so).
    bool pictureUnshown() const { return m_unshown; }
    WindowId windowId() const { return m_host ? m_host->id() : nullptr; }
    ImageWindowHost* host() const { return m_host.get(); }
    std::string labelText() const;
    // The raster cache while a path is set.
    std::shared_ptr<CachedBackgroundRaster> rasterCache() const { return m_cache; }

private:
    void assertUI() const;
    void setStatus(const std::string& text) const;
    // Starts reading `path`, ending a read still running; `picked`: the
    // operator's choice (taken on success), else the stored picture.
    void readPicture(const std::string& path, bool picked);
    void onPictureRead(std::uint64_t generation, const std::string& path, bool picked, core::Result<PicturePtr> read);
    void applyPickedPicture(const std::string& path, PicturePtr picture);
    void endReading();
    void writeVisible(bool v);
    void saveStateOf(WindowId id);
    class DragOwner;

    BackgroundImageParts m_ctx;
    IconSource m_icons { m_ctx.icons };
    std::unique_ptr<ImageWindowHost> m_host;
    std::string m_path;
    std::string m_mode;
    bool m_visible = false;
    PicturePtr m_picture;
    bool m_unshown = false;
    // The stored picture's read and the operator's latest pick: a later
    // pick ends an earlier one, a pick taken ends the stored picture's read,
    // a clear ends both.
    struct Reading {
        std::stop_source stop;
        std::uint64_t generation = 0;
        void end()
        {
            stop.request_stop();
            stop = std::stop_source();
            ++generation;
        }
    };
    Reading m_storedRead, m_pickRead;
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
    std::shared_ptr<CachedBackgroundRaster> m_cache;
    std::shared_ptr<toolkit::Button> m_toggle, m_choose, m_clear;
    std::shared_ptr<toolkit::Select> m_modeSelect;
    std::shared_ptr<toolkit::Label> m_label;
    core::ThreadChecker m_uiThread;
    // The end of a move by drag saves the window's place.
    std::shared_ptr<DragLayerPort> m_dragOwner;
    // Last: a task still running when the quit's deadline passed ends the
    // process here, before any member it may read goes.
    WindowTasks m_tasks;
};

class WindowDiagLabels;

// The window as the shell makes it at start: undecorated, titled "背景图窗口",
// named "background_image" in diagnostics, its content filling it edge to
// edge; set up, not shown. UI thread.
std::unique_ptr<BackgroundImageWindow> createBackgroundImageWindow(toolkit::Application& app,
    BackgroundImageParts ctx, WindowDiagLabels* labels = nullptr);

} // namespace ui
