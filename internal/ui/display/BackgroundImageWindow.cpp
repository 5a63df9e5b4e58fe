/*
 * Shows a chosen picture in a borderless window of its own and keeps its path, fill mode,
 * visibility and geometry in the preferences. A picture is read on a background task and comes
 * back through the UI queue to onPictureRead, which drops answers whose generation is no longer
 * current. An accepted picture becomes a cached raster under a drag layer, rebuilt as a whole by
 * refreshBackgroundImageWindow. The handlers share the path, mode, picture and visible mark on the
 * UI thread, and setUp has to run once before the window is first shown.
 */
#include "internal/ui/display/BackgroundImageWindow.h"

#include <cmath>

#include "internal/core/Format.h"
#include "internal/core/Strings.h"
#include "internal/core/Trimmed.h"
#include "internal/ui/display/NumberPrefs.h"
#include "internal/ui/look/IconResources.h"
#include "internal/ui/runtime/StatusSources.h"
#include "internal/ui/runtime/WindowDiagLabel.h"
#include "internal/ui/windows/WindowOptions.h"
#include "toolkit/Application.h"
#include "toolkit/Display.h"
#include "toolkit/Image.h"
#include "toolkit/Shapes.h"
#include "toolkit/Window.h"
#include "toolkit/dialogs/FileDialog.h"

namespace ui {

namespace {

constexpr std::string_view ModeKey = "ui.background_image_window_mode";

// Shares ownership of the window, so the window lives at least as long as this host. The display
// pointer is not owned and may be null; screenPixels then returns its default bound and
// readPicture falls back to a fixed one.
class ToolkitImageWindowHost final : public ImageWindowHost {
public:
    ToolkitImageWindowHost(std::shared_ptr<toolkit::Window> w, toolkit::DisplayInfo* display)
        : m_w(std::move(w))
        , m_display(display)
    {
    }
    WindowId id() const override { return windowId(m_w.get()); }
    toolkit::Size canvasSize() const override { return m_w->canvas().size(); }
    float canvasScale() const override { return m_w->canvas().scale(); }
    void setContent(toolkit::ObjectPtr content) override { m_w->setContent(std::move(content)); }
    void resizeContent(toolkit::Size size) override { m_w->resize(size); }
    void show() override { m_w->show(); }
    void hide() override { m_w->hide(); }
    void refreshContent() override
    {
        // A window may have no content yet, in which case there is nothing to repaint.
        if (auto& c = m_w->content())
            c->refresh();
    }
    void setCloseIntercept(std::function<void()> fn) override { m_w->setCloseIntercept(std::move(fn)); }
    core::Result<> setPositionBeforeShow(int x, int y) override { return setWindowPositionSmooth(*m_w, x, y); }
    toolkit::Window* toolkitWindow() const override { return m_w.get(); }
    toolkit::PixelBound screenPixels() const override
    {
        // Width and height are maximised separately, so the bound covers a window on whichever
        // monitor it sits. Monitors of 2560 by 1440 and 1080 by 1920 give 2560 by 1920.
        toolkit::PixelBound most;
        if (m_display)
            for (const auto& m : m_display->monitors()) {
                most.width = std::max(most.width, m.bounds.width);
                most.height = std::max(most.height, m.bounds.height);
            }
        return most;
    }

private:
    std::shared_ptr<toolkit::Window> m_w;
    toolkit::DisplayInfo* m_display;
};

// The content size for a stored outer size in pixels: the stored pixels are
// divided by the canvas scale, so a window opens at its stored size at any
// scale and saving it again does not grow it.
toolkit::Size contentSizeFor(int widthPx, int heightPx, float scale)
{
    // Written as a negated test so that a NaN scale falls back to 1 along with zero and negative
    // ones. At scale 1.5 a stored 1080 by 144 becomes a content size of 720 by 96.
    if (!(scale > 0))
        scale = 1;
    return { widthPx / scale, heightPx / scale };
}

} // namespace

// A null window gives a null host, which BackgroundImageWindow accepts: it still keeps settings
// and reads pictures but draws nothing.
std::unique_ptr<ImageWindowHost> toolkitImageWindowHost(std::shared_ptr<toolkit::Window> window, toolkit::DisplayInfo* display)
{
    if (!window)
        return nullptr;
    return std::make_unique<ToolkitImageWindowHost>(std::move(window), display);
}

OpenFileFn toolkitOpenFile(std::shared_ptr<toolkit::Window> parent)
{
    // Held weakly so that the returned function does not keep the control window alive. Once that
    // window is gone the caller still gets an answer, a failure, instead of waiting for a dialog
    // that cannot open.
    std::weak_ptr<toolkit::Window> weakParent = parent;
    return [weakParent](const std::vector<std::string>& extensions, FileAnswer answer) {
        auto p = weakParent.lock();
        if (!p) {
            answer(core::fail("no control window"));
            return;
        }
        auto dlg = toolkit::FileDialog::newFileOpen(std::move(answer), *p);
        dlg->setFilter(extensions);
        dlg->show();
    };
}

// Size and position are stored independently, so a caller that could read only one of them leaves
// the last stored value of the other in place.
void storeBackgroundImageWindowGeometry(StringPreferenceStore& prefs, int x, int y, bool positionOk, bool sizeOk,
    double width, double height)
{
    if (sizeOk) {
        // Rounds to the nearest whole number before the minimum applies: 900.4 becomes 900 and
        // 900.5 becomes 901.
        int w = std::max(BackgroundImageMinWidth, static_cast<int>(std::floor(width + 0.5)));
        int h = std::max(BackgroundImageMinHeight, static_cast<int>(std::floor(height + 0.5)));
        setPrefInt(prefs, backgroundImageWindowPrefKey("width"), w);
        setPrefInt(prefs, backgroundImageWindowPrefKey("height"), h);
    }
    if (positionOk && isValidWindowPosition(x, y)) {
        setPrefInt(prefs, backgroundImageWindowPrefKey("pos_x"), x);
        setPrefInt(prefs, backgroundImageWindowPrefKey("pos_y"), y);
        // Set together with a valid position, so that a window really saved at 0, 0 can be told
        // from one whose position was never stored.
        prefs.SetBool(backgroundImageWindowPrefKey("pos_saved"), true);
    }
}

StoredBackgroundGeometry loadBackgroundImageWindowGeometry(const StringPreferenceStore& prefs)
{
    StoredBackgroundGeometry g;
    // The minimum is applied on loading too, so a stored value that is too small, or the fallback
    // itself, cannot open a window below it.
    g.width = std::max(BackgroundImageMinWidth, prefInt(prefs, backgroundImageWindowPrefKey("width"), 720));
    g.height = std::max(BackgroundImageMinHeight, prefInt(prefs, backgroundImageWindowPrefKey("height"), 96));
    g.x = prefInt(prefs, backgroundImageWindowPrefKey("pos_x"), 0);
    g.y = prefInt(prefs, backgroundImageWindowPrefKey("pos_y"), 0);
    g.posSaved = prefs.BoolWithFallback(backgroundImageWindowPrefKey("pos_saved"), false);
    return g;
}

// Loads the stored settings and starts reading the stored picture at once. The host is set before
// that, because readPicture asks it for the screen size that bounds the picture.
BackgroundImageWindow::BackgroundImageWindow(BackgroundImageParts ctx, std::unique_ptr<ImageWindowHost> host)
    : m_ctx(std::move(ctx))
    , m_host(std::move(host))
{
    if (m_ctx.prefs) {
        m_path = core::trimmed(m_ctx.prefs->StringWithFallback(BackgroundImagePathKey, ""));
        m_mode = core::trimmed(m_ctx.prefs->StringWithFallback(ModeKey, ""));
        m_visible = m_ctx.prefs->BoolWithFallback(BackgroundImageVisibleKey, false);
    }
    // A missing or blank stored mode means stretch.
    if (m_mode.empty())
        m_mode = BackgroundModeStretch;
    if (!core::trimSpace(m_path).empty())
        readPicture(m_path, false);
}

// Pending reads are told to stop, and the bounds retry is stopped because its callback uses this
// object. A picture answer already in the UI queue is covered by the alive check in readPicture.
BackgroundImageWindow::~BackgroundImageWindow()
{
    endReading();
    m_tasks.stopAll();
}

void BackgroundImageWindow::endReading()
{
    m_storedRead.end();
    m_pickRead.end();
}

// Stored and picked pictures use separate slots, so starting a pick does not end the start-up
// read. If the pick fails, the stored picture can still arrive; if it succeeds, applyPickedPicture
// ends the start-up read.
void BackgroundImageWindow::readPicture(const std::string& path, bool picked)
{
    Reading& r = picked ? m_pickRead : m_storedRead;
    // The slot's previous read ends before the generation is copied below, so the copy belongs to
    // this read and not to the one it replaces.
    r.end();
    if (!m_ctx.tasks || !m_ctx.ui)
        return;
    std::uint64_t generation = r.generation;
    toolkit::PixelBound bound = m_host ? m_host->screenPixels() : toolkit::PixelBound {};
    if (bound.width <= 0 || bound.height <= 0)
        bound = FallbackScreenPixels;
    UITaskQueue* ui = m_ctx.ui;
    std::weak_ptr<int> alive = m_alive;
    // The task takes a copy of the stop source. Copies share one stop state, so ending the slot
    // later also stops this read, as does the shutdown token.
    m_ctx.tasks->post("background_picture_read", core::ShutdownFate::Cancel,
        [this, ui, alive, generation, path, picked, bound, reading = m_ctx.reading, stop = r.stop](
            std::stop_token shutdown) mutable {
            // Ended by a later pick or a clear, or by the shutdown.
            std::stop_callback byShutdown(shutdown, [&stop] { stop.request_stop(); });
            // Off the UI thread the task works on captured values alone; the object itself is
            // first touched in the UI task, after the alive check.
            auto read = readBackgroundPicture(path, bound, reading, stop.get_token());
            if (stop.stop_requested())
                return;
            UITaskOptions keep;
            keep.keep = true;
            ui->enqueueUI(
                "background_picture", [this, alive, generation, path, picked, read = std::move(read)]() mutable {
                    // The window may have been destroyed while the answer was queued. The weak
                    // pointer is then expired and the picture is simply released.
                    if (!alive.expired())
                        onPictureRead(generation, path, picked, std::move(read));
                },
                keep);
        });
}

void BackgroundImageWindow::onPictureRead(std::uint64_t generation, const std::string& path, bool picked,
    core::Result<PicturePtr> read)
{
    assertUI();
    // A stale answer is dropped before anything is logged or reported, so a replaced read cannot
    // put its failure on the status line.
    if (generation != (picked ? m_pickRead : m_storedRead).generation)
        return;
    if (!read) {
        if (m_ctx.diag)
            m_ctx.diag(core::sprintf("background_picture_unread path=%q err=%q", path, read.error().message()));
        if (m_ctx.status) {
            // A refused pick leaves the window as it was: the picture shown
            // (or its failure) still stands; the answer is the pick's.
            if (picked)
                m_ctx.status->setStatusText(pictureFailureWords(read.error(), path));
            else
                m_ctx.status->fail(statusSource::backgroundPicture(), pictureFailureWords(read.error(), path));
        }
    }
    if (picked) {
        if (!read)
            return;
        applyPickedPicture(path, std::move(*read));
        return;
    }
    // The stored picture at start: the window shows it once it is read;
    // one that cannot be shown holds on the status line until another
    // picture is taken or the picture is cleared, and the label marks its
    // path.
    if (!read) {
        m_unshown = true;
        refreshBackgroundImageLabel();
        return;
    }
    // Set before the rebuild below, which takes the picture from this field. Without a host the
    // picture is still kept.
    m_picture = std::move(*read);
    m_unshown = false;
    if (!m_host)
        return;
    refreshBackgroundImageWindow();
    if (m_visible)
        m_host->refreshContent();
}

// Passes the end of a drag on to saveStateOf. It refers back to the window without owning it, so
// it must not be called after the window is destroyed.
class BackgroundImageWindow::DragOwner final : public DragLayerPort {
public:
    explicit DragOwner(BackgroundImageWindow& window)
        : m_window(window)
    {
    }
    void dragEnded(WindowId id) override { m_window.saveStateOf(id); }

private:
    BackgroundImageWindow& m_window;
};

// With a UI queue the check is against the queue's thread, otherwise against m_uiThread, so the
// entry points are checked in both setups.
void BackgroundImageWindow::assertUI() const
{
    if (m_ctx.ui)
        ST_ASSERT_UI_THREAD(*m_ctx.ui);
    else
        ST_ASSERT_ON_THREAD(m_uiThread, "a UI-thread entry point");
}

void BackgroundImageWindow::setStatus(const std::string& text) const
{
    if (m_ctx.status)
        m_ctx.status->setStatusText(text);
}

// Changes the mark in memory and in the preferences together, so that the next start finds the
// state the user left.
void BackgroundImageWindow::writeVisible(bool v)
{
    m_visible = v;
    if (m_ctx.prefs)
        m_ctx.prefs->SetBool(BackgroundImageVisibleKey, v);
}

void BackgroundImageWindow::setUp()
{
    assertUI();
    if (!m_host)
        return;
    // Comes before the stored size is applied, because the rebuild ends by resizing to the canvas
    // size it found and would otherwise undo it.
    refreshBackgroundImageWindow();
    StoredBackgroundGeometry g;
    if (m_ctx.prefs)
        g = loadBackgroundImageWindowGeometry(*m_ctx.prefs);
    m_host->resizeContent(contentSizeFor(g.width, g.height, m_host->canvasScale()));
    if (g.positionUsable())
        (void)m_host->setPositionBeforeShow(g.x, g.y);
    m_host->setCloseIntercept([this] { onBackgroundImageWindowClose(); });
    // Failures are ignored here: showing the window asks again for the border, the callback and
    // the stored bounds through the window setup port.
    if (m_ctx.ctl) {
        WindowId id = m_host->id();
        (void)m_ctx.ctl->SetBorderless(id, true);
        (void)m_ctx.ctl->SetManualChangeCallback(id, [this, id] { saveStateOf(id); });
    }
}

// The path only decides between an empty transparent area and a raster. The pixels come from
// m_picture, which is null while the path is still being read or could not be read.
toolkit::ObjectPtr BackgroundImageWindow::newBackgroundImageContent(const std::string& path)
{
    if (core::trimSpace(path).empty()) {
        m_cache.reset();
        return toolkit::Rectangle::make(toolkit::Color { 0, 0, 0, 0 });
    }
    // The composer runs under the cache's lock on the painting side: it sees
    // a snapshot of the picture and mode, never the handlers' fields.
    ImagePtr picture = m_picture ? m_picture->forMode(m_mode) : nullptr;
    std::string mode = m_mode;
    m_cache = std::make_shared<CachedBackgroundRaster>(
        [picture, mode](int w, int h) { return composeBackgroundImage(picture, mode, w, h); });
    // The raster holds its cache weakly, so replacing m_cache lets go of the old composition and
    // picture even if the toolkit keeps the old content a little longer. Such a leftover raster
    // paints a 1 by 1 image.
    std::weak_ptr<CachedBackgroundRaster> weak = m_cache;
    return std::make_shared<toolkit::Raster>([weak](int w, int h) {
        auto cache = weak.lock();
        ImagePtr img = cache ? cache->Render(w, h) : nullptr;
        return img ? *img : toolkit::RgbaImage(1, 1);
    });
}

// Replaces the whole content, drag layer included, after a change of path, picture or mode. It
// does not itself call refreshContent; callers do that where the window is to be repainted.
void BackgroundImageWindow::refreshBackgroundImageWindow()
{
    assertUI();
    if (!m_host)
        return;
    if (m_cache)
        m_cache->Invalidate();
    // Taken before the content is swapped and applied again at the end, so a rebuild keeps the
    // window's size. A canvas without a size yet is left alone.
    toolkit::Size size = m_host->canvasSize();
    auto content = newBackgroundImageContent(m_path);
    WindowId id = m_host->id();
    // Without window control (tests) nothing can move the window: a
    // transparent layer stands in for the drag layer.
    toolkit::ObjectPtr drag = toolkit::Rectangle::make(toolkit::Color { 0, 0, 0, 0 });
    if (m_ctx.ctl) {
        WindowDragLayer::Context dc { m_ctx.ctl, m_ctx.clock, m_ctx.ui, "background_image_drag" };
        // One owner serves every drag layer that later rebuilds create.
        if (!m_dragOwner)
            m_dragOwner = std::make_shared<DragOwner>(*this);
        drag = std::make_shared<WindowDragLayer>(dc, id, m_dragOwner);
    }
    m_host->setContent(std::make_shared<ImageWindowRoot>(content, drag));
    if (size.width > 0 && size.height > 0)
        m_host->resizeContent(size);
}

void BackgroundImageWindow::saveBackgroundImageWindowState()
{
    if (m_host)
        saveStateOf(m_host->id());
}

// The common saving step behind drags, manual changes, hiding and closing. It writes nothing
// without a window id, window control or preferences.
void BackgroundImageWindow::saveStateOf(WindowId id)
{
    if (!id || !m_ctx.ctl || !m_ctx.prefs)
        return;
    auto pos = m_ctx.ctl->GetPosition(id);
    auto size = m_ctx.ctl->GetOuterSize(id);
    // An outer size below one pixel counts as unreadable, so it cannot overwrite the last good
    // size; the position may still be saved.
    bool sizeOk = size && size->width >= 1 && size->height >= 1;
    if (!sizeOk && m_ctx.diag)
        m_ctx.diag(core::sprintf("window_state_size_unavailable lang=%q（保留上次尺寸）", "background_image"));
    // The zeros passed for a missing position or size are never stored, because the matching flag
    // is false.
    storeBackgroundImageWindowGeometry(*m_ctx.prefs, pos ? pos->x : 0, pos ? pos->y : 0, pos.has_value(), sizeOk,
        sizeOk ? size->width : 0, sizeOk ? size->height : 0);
}

void BackgroundImageWindow::restoreBackgroundImageWindowBounds()
{
    if (!m_host)
        return;
    StoredBackgroundGeometry g;
    if (m_ctx.prefs)
        g = loadBackgroundImageWindowGeometry(*m_ctx.prefs);
    WindowId id = m_host->id();
    // Outer bounds take the stored pixels as they are and set place and size in one step. If that
    // is not possible, the size goes through the content in canvas units, hence the division by
    // the scale, and the position follows separately.
    if (g.positionUsable() && m_ctx.ctl && m_ctx.ctl->SetOuterBounds(id, g.x, g.y, g.width, g.height))
        return;
    m_host->resizeContent(contentSizeFor(g.width, g.height, m_host->canvasScale()));
    if (g.positionUsable() && m_ctx.ctl)
        (void)m_ctx.ctl->SetPosition(id, g.x, g.y);
}

// Repeats the restore until the window is ready, for at most 30 seconds. The stop token comes from
// m_tasks, so destroying this object ends the wait; the setup port is held as a plain pointer and
// must outlive it.
void BackgroundImageWindow::restoreBackgroundImageWindowBoundsLater()
{
    if (!m_host || !m_ctx.windowSetup)
        return;
    WindowId id = m_host->id();
    WindowSetupPort* setup = m_ctx.windowSetup;
    m_tasks.start("restore_background_image_window_bounds", [this, id, setup](std::stop_token stop) {
        setup->retryUntilWindowReady(
            id, [this] { restoreBackgroundImageWindowBounds(); }, std::chrono::seconds(30), std::move(stop));
    });
}

WindowBounds BackgroundImageWindow::backgroundImageWindowRect()
{
    WindowBounds b;
    if (!m_host || !m_ctx.ctl)
        return b;
    WindowId id = m_host->id();
    auto pos = m_ctx.ctl->GetPosition(id);
    auto size = m_ctx.ctl->GetOuterSize(id);
    // Half a rectangle is of no use for a restore, so ok is set only when both position and size
    // were read.
    if (!pos || !size)
        return b;
    return { pos->x, pos->y, size->width, size->height, true };
}

void BackgroundImageWindow::restoreBackgroundImageWindowRect(const WindowBounds& rect)
{
    if (!rect.ok || !m_host || !m_ctx.ctl)
        return;
    (void)m_ctx.ctl->SetOuterBounds(m_host->id(), rect.x, rect.y, rect.width, rect.height);
}

// Hiding saves the geometry first, while the window is still on screen. Showing needs a path but
// not a finished picture: a window opened during the read gets its picture from onPictureRead.
void BackgroundImageWindow::toggleBackgroundImageWindow()
{
    assertUI();
    if (m_visible) {
        saveBackgroundImageWindowState();
        if (m_host)
            m_host->hide();
        writeVisible(false);
        refreshBackgroundImageButton();
        return;
    }
    if (core::trimSpace(m_path).empty()) {
        setStatus("状态：请先选择背景图窗口图片");
        return;
    }
    writeVisible(true);
    if (m_host) {
        WindowId id = m_host->id();
        // The native window exists only once shown, so bounds, border and options come after this
        // call. The options are applied at once to report a failure, and again later for a window
        // that is not ready yet.
        m_host->show();
        restoreBackgroundImageWindowBoundsLater();
        if (WindowSetupPort* setup = m_ctx.windowSetup) {
            setup->applyBorderlessLater(id);
            if (auto r = setup->applyWindowOptions(id); !r)
                setStatus("状态：背景图窗口选项应用失败 - " + r.error().message());
            setup->applyWindowOptionsLater(id);
            setup->setManualChangeCallbackLater(id, [this, id] { saveStateOf(id); });
        }
    }
    refreshBackgroundImageButton();
}

void BackgroundImageWindow::chooseBackgroundImage()
{
    assertUI();
    if (!m_ctx.openFile)
        return;
    m_ctx.openFile(std::vector<std::string>(BackgroundImageExtensions.begin(), BackgroundImageExtensions.end()),
        [this](core::Result<std::optional<std::filesystem::path>> answer) {
            onBackgroundImageChosen(std::move(answer));
        });
}

// Tells apart a dialog that failed, one closed without a choice, and a chosen path. Only the last
// starts a read, and the current picture stays until that read succeeds.
void BackgroundImageWindow::onBackgroundImageChosen(core::Result<std::optional<std::filesystem::path>> answer)
{
    assertUI();
    if (!answer) {
        if (m_ctx.diag)
            m_ctx.diag(core::sprintf("background_picture_dialog_failed err=%q", answer.error().message()));
        setStatus("状态：选择图片的窗口打不开，请再点一次选择背景图");
        return;
    }
    // An empty optional means no file was chosen, so the status line is left as it is too.
    if (!*answer)
        return;
    std::string path = core::trimmed((*answer)->string());
    // A picture that does not decode is reported and changes nothing: the
    // window keeps the picture it shows, and the stored path stays the one
    // the next start reads. The console answers while it is read.
    readPicture(path, true);
}

void BackgroundImageWindow::applyPickedPicture(const std::string& path, PicturePtr picture)
{
    // A start-up read still running would otherwise finish later and put the old stored picture
    // over the one just picked.
    m_storedRead.end();
    m_path = path;
    m_picture = std::move(picture);
    m_unshown = false;
    // Lifts the failure that an unreadable stored picture may have left on the status line.
    if (m_ctx.status)
        m_ctx.status->recover(statusSource::backgroundPicture());
    // A picked path is stored only at this point, after its picture was read, so a failed pick
    // never reaches the preferences.
    if (m_ctx.prefs)
        m_ctx.prefs->SetString(BackgroundImagePathKey, m_path);
    refreshBackgroundImageWindow();
    refreshBackgroundImageLabel();
    if (m_visible && m_host) {
        WindowId id = m_host->id();
        if (WindowSetupPort* setup = m_ctx.windowSetup) {
            (void)setup->applyWindowOptions(id);
            setup->applyWindowOptionsLater(id);
            setup->setManualChangeCallbackLater(id, [this, id] { saveStateOf(id); });
        }
        m_host->refreshContent();
    }
    setStatus("状态：背景图窗口图片已更新");
}

// The visible mark is left alone: an open window stays open but transparent. The next toggle hides
// it, and the one after that refuses to show it until a picture is picked.
void BackgroundImageWindow::clearBackgroundImage()
{
    assertUI();
    // Both slots end, so neither a running pick nor the start-up read can bring a picture back
    // after the clear.
    endReading();
    m_path.clear();
    m_picture.reset();
    m_unshown = false;
    if (m_ctx.status)
        m_ctx.status->recover(statusSource::backgroundPicture());
    if (m_ctx.prefs)
        m_ctx.prefs->SetString(BackgroundImagePathKey, "");
    refreshBackgroundImageWindow();
    refreshBackgroundImageLabel();
    setStatus("状态：背景图窗口图片已清除");
}

// Switches the fill without reading the file again, since the new raster is composed from the
// picture already held. A blank mode is ignored; other text is stored as given.
void BackgroundImageWindow::onBackgroundImageModeSelected(std::string_view mode)
{
    assertUI();
    std::string m = core::trimmed(mode);
    if (m.empty())
        return;
    m_mode = m;
    if (m_ctx.prefs)
        m_ctx.prefs->SetString(ModeKey, m_mode);
    refreshBackgroundImageWindow();
    if (m_host)
        m_host->refreshContent();
    setStatus("状态：背景图窗口模式已切换为 " + m_mode);
}

std::string BackgroundImageWindow::labelText() const
{
    std::string p = core::trimmed(m_path);
    if (p.empty())
        return "背景图窗口图片：未设置";
    // The mark goes first: the console cuts the label to a few words.
    return std::string(m_unshown ? "无法显示背景图：" : "背景图窗口图片：") + p;
}

void BackgroundImageWindow::refreshBackgroundImageLabel()
{
    if (m_label)
        m_label->setText(labelText());
}

// Does nothing until a button was made or handed over. The text and the emphasis both follow
// m_visible, so this has to be called after each change of the mark.
void BackgroundImageWindow::refreshBackgroundImageButton()
{
    if (!m_toggle)
        return;
    m_toggle->setText(m_visible ? "背景图窗口：显示" : "背景图窗口：隐藏");
    m_toggle->setImportance(m_visible ? toolkit::Importance::High : toolkit::Importance::Medium);
}

// Takes the place of the real close: the window is only hidden, so the toggle can show the same
// one again.
void BackgroundImageWindow::onBackgroundImageWindowClose()
{
    assertUI();
    saveBackgroundImageWindowState();
    writeVisible(false);
    refreshBackgroundImageButton();
    if (m_host)
        m_host->hide();
}

std::unique_ptr<BackgroundImageWindow> createBackgroundImageWindow(toolkit::Application& app,
    BackgroundImageParts ctx, WindowDiagLabels* labels)
{
    auto win = newUndecoratedWindow(app, "背景图窗口");
    if (labels)
        labels->set(windowId(win.get()), "background_image");
    win->setPadded(false);
    win->setFixedSize(false);
    auto bg = std::make_unique<BackgroundImageWindow>(std::move(ctx), toolkitImageWindowHost(win, &app.driver().displayInfo()));
    // Runs on the finished object because the callbacks it installs capture its address. The
    // object lives on the heap, so that address holds when the returned pointer is moved.
    bg->setUp();
    return bg;
}

// Built on the first call and returned again afterwards, so later refreshes reach the button on
// screen. The icon set must be present before that call; the caption starts empty and is filled by
// the refresh.
std::shared_ptr<toolkit::Button> BackgroundImageWindow::toggleButton()
{
    if (!m_toggle) {
        m_toggle = newIconButton("", buttonIconWithFallback("emoji_image.svg", "file-image", *m_icons),
            [this] { toggleBackgroundImageWindow(); });
        refreshBackgroundImageButton();
    }
    return m_toggle;
}

std::shared_ptr<toolkit::Button> BackgroundImageWindow::chooseButton()
{
    if (!m_choose)
        m_choose = newIconButton("选择背景图", buttonIconWithFallback("emoji_image.svg", "file-image", *m_icons),
            [this] { chooseBackgroundImage(); });
    return m_choose;
}

std::shared_ptr<toolkit::Button> BackgroundImageWindow::clearButton()
{
    if (!m_clear)
        m_clear = newIconButton("清除背景图", buttonIconWithFallback("emoji_broom.svg", "delete", *m_icons),
            [this] { clearBackgroundImage(); });
    return m_clear;
}

std::shared_ptr<toolkit::Select> BackgroundImageWindow::modeSelect()
{
    if (!m_modeSelect) {
        m_modeSelect = toolkit::Select::make({ std::string(BackgroundModeStretch), std::string(BackgroundModeTile) });
        // Selected quietly and before the handler is attached, so showing the stored mode does not
        // count as a choice that would rewrite the preference and the status line.
        m_modeSelect->setSelectedQuietly(m_mode);
        m_modeSelect->setChangeHandler([this](const std::string& m) { onBackgroundImageModeSelected(m); });
    }
    return m_modeSelect;
}

std::shared_ptr<toolkit::Label> BackgroundImageWindow::pathLabel()
{
    if (!m_label) {
        m_label = toolkit::Label::make(labelText());
        m_label->setWrapping(toolkit::TextWrap::Word);
    }
    return m_label;
}

// Takes over controls built elsewhere in place of the ones made on demand; each may be absent. The
// control handed over last is the one that later refreshes update, and it is brought up to date at
// once.
void BackgroundImageWindow::useControls(const Controls& c)
{
    assertUI();
    if (c.toggle) {
        m_toggle = c.toggle;
        m_toggle->setTapHandler([this] { toggleBackgroundImageWindow(); });
        refreshBackgroundImageButton();
    }
    if (c.choose) {
        m_choose = c.choose;
        m_choose->setTapHandler([this] { chooseBackgroundImage(); });
    }
    if (c.clear) {
        m_clear = c.clear;
        m_clear->setTapHandler([this] { clearBackgroundImage(); });
    }
    if (c.mode) {
        m_modeSelect = c.mode;
        m_modeSelect->setSelectedQuietly(m_mode);
        m_modeSelect->setChangeHandler([this](const std::string& m) { onBackgroundImageModeSelected(m); });
    }
    if (c.label) {
        m_label = c.label;
        refreshBackgroundImageLabel();
    }
}

} // namespace ui
