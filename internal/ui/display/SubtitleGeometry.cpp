/*
 * Places, sizes and remembers the subtitle windows. Reads of windows and displays go through three
 * collaborators: the window list port, the native window port and the window control, while stored
 * rectangles sit in m_stored. Showing a window enters at keepWindowPosition, which picks one of
 * three paths: a slot handed over from another language, a plain height refit, or the caller's
 * first-show action. Two mutex-guarded maps are shared between the calls: which windows have been
 * shown, and the one-time slots by language. Stored rectangles and native bounds are screen pixels
 * while content sizes are toolkit units, so each path converts between them. Late placements run
 * as tasks that stopTasks must end before the ports go.
 */
#include "internal/ui/display/SubtitleGeometry.h"

#include <algorithm>
#include <cmath>

#include "internal/core/Format.h"
#include "internal/core/Log.h"
#include "internal/core/Strings.h"
#include "internal/translate/Languages.h"
#include "internal/ui/display/SingleWindow.h"
#include "internal/ui/windows/WindowFrame.h"
#include "internal/ui/windows/WindowOptions.h"
#include "toolkit/MainThread.h"
#include "toolkit/Window.h"

using namespace std::chrono_literals;

namespace ui {

namespace {

// Both defaults are toolkit units. The height is used only where the display's own height is
// unknown.
constexpr float kDefaultContentHeight = 96;
constexpr float kDefaultContentWidth = 720;

std::string languageKey(std::string_view label) { return std::string(SubtitleGeometry::kLanguageKeyPrefix) + std::string(label); }

std::string errText(const core::Result<>& r) { return r ? std::string("<nil>") : r.error().message(); }

} // namespace

// The empty key comes first and stands for the speaker's row; subtitleRowSlots maps it to the
// speaker window and the other keys to language windows.
std::vector<std::string> GeometryWindowsPort::rowOrder(const std::vector<std::string>& targets) const
{
    std::vector<std::string> order { "" };
    order.insert(order.end(), targets.begin(), targets.end());
    return order;
}

// The default runs the operation on the calling thread and reports success whatever the operation
// did.
core::Result<> GeometryWindowsPort::windowOp(std::string, std::function<void()> fn)
{
    fn();
    return {};
}

namespace {

toolkit::Window* toolkitWindow(WindowId w) { return const_cast<toolkit::Window*>(static_cast<const toolkit::Window*>(w)); }

} // namespace

// Without window options the height counts as unknown, so callers fall back to stored or default
// heights.
std::pair<float, bool> ToolkitNativeWindows::displayHeight(WindowId w) const
{
    return m_options ? m_options->subtitleWindowHeightLookup(w) : NativeWindowsPort::displayHeight(w);
}

float ToolkitNativeWindows::canvasScale(WindowId w) const
{
    auto* win = toolkitWindow(w);
    return win ? viewOf(*win).canvasScale : 1.f;
}

void ToolkitNativeWindows::resizeContent(WindowId w, float width, float height)
{
    // Capturing by reference is fine here because the call returns only after the main thread has
    // run the lambda.
    if (auto* win = toolkitWindow(w))
        toolkit::runOnMainAndWait([&] { win->resize({ width, height }); });
}

core::Result<> ToolkitNativeWindows::setPositionSmooth(WindowId w, int x, int y)
{
    auto* win = toolkitWindow(w);
    if (!win)
        return core::fail("no window");
    // Written on the main thread and read after the wait ends, so the caller gets the outcome of
    // the placement itself.
    core::Result<> r;
    toolkit::runOnMainAndWait([&] { r = setWindowPositionSmooth(*win, x, y); });
    return r;
}

int ToolkitNativeWindows::scaledPixels(float v) const
{
    return m_options ? m_options->scaledPixels(v) : NativeWindowsPort::scaledPixels(v);
}

// Without window options the step runs at once on the calling thread, and neither the wait nor the
// stop token has any effect.
void ToolkitNativeWindows::applyWhenWindowReady(WindowId w, std::function<void()> fn, core::Duration wait,
    std::stop_token stop)
{
    if (m_options)
        m_options->applyWhenWindowReady(w, fn, wait, std::move(stop));
    else
        fn();
}

void ToolkitNativeWindows::retryUntilWindowReady(WindowId w, std::function<void()> fn, core::Duration wait,
    std::stop_token stop)
{
    if (m_options)
        m_options->retryUntilWindowReady(w, std::move(fn), wait, std::move(stop));
    else
        fn();
}

SubtitleGeometry::SubtitleGeometry(WindowCtl& ctl, StringPreferenceStore& prefs, GeometryWindowsPort& windows,
    NativeWindowsPort& native)
    : m_ctl(ctl)
    , m_stored(prefs)
    , m_windows(windows)
    , m_native(native)
{
}

SubtitleGeometry::~SubtitleGeometry() { stopTasks(); }

void SubtitleGeometry::stopTasks()
{
    // The stop request comes before the join: tasks wait with this source's token, for up to 30 s,
    // and stopAll would otherwise sit through those waits. It also makes startTask refuse new work
    // from here on.
    m_stop.request_stop();
    m_tasks.stopAll();
}

// ---- small helpers ----

void SubtitleGeometry::diag(const std::string& line) const
{
    m_windows.diag(line);
}

// The result is used as a divisor, so zero, negative, NaN and infinite scales all become 1.
float SubtitleGeometry::scaleOf(WindowId w) const
{
    float s = m_native.canvasScale(w);
    return s > 0 && std::isfinite(s) ? s : 1.f;
}

int SubtitleGeometry::canvasPixels(WindowId w, float size) const { return canvasScaledPixels(scaleOf(w), size); }

std::pair<float, bool> SubtitleGeometry::heightOf(WindowId w) const
{
    auto h = m_native.displayHeight(w);
    // Written as a negated comparison so that NaN is rejected along with zero and negative
    // heights. Callers need to test only the flag.
    if (!h.second || !(h.first > 0))
        return { 0.f, false };
    return h;
}

void SubtitleGeometry::resize(WindowId w, float width, float height)
{
    m_native.resizeContent(w, width, height);
}

WindowId SubtitleGeometry::speaker() const { return m_windows.speakerWindow(); }

std::string SubtitleGeometry::speakerKey() const
{
    return std::string(core::trimSpace(m_windows.speakerWindowLang()));
}

std::string SubtitleGeometry::speakerKeyWithFallback() const
{
    std::string key = speakerKey();
    if (!m_stored.hasSavedWindowGeometry(key))
        return std::string(kSpeakerFallbackKey);
    return key;
}

std::optional<PixelRect> SubtitleGeometry::nativeRect(WindowId w)
{
    // Gives a rectangle only when both position and size can be read; a half-known one would
    // mislead the placement search.
    if (!w)
        return std::nullopt;
    auto pos = m_ctl.GetPosition(w);
    auto size = m_ctl.GetOuterSize(w);
    if (!pos || !size)
        return std::nullopt;
    return PixelRect { pos->x, pos->y, size->width, size->height };
}

std::vector<GeometryWindowsPort::LanguageWindow> SubtitleGeometry::languages() const
{
    return m_windows.languageList();
}

std::string SubtitleGeometry::labelOf(WindowId w) const
{
    return m_windows.diagLabel(w);
}

// Offers the task to the port first and runs it on the geometry's own tasks only when the port
// declines. The port's version receives an empty stop token, which is why the task bodies wait on
// m_stop's token instead of their argument. The name and function are moved only after the port
// has declined.
void SubtitleGeometry::startTask(std::string name, std::function<void(std::stop_token)> fn)
{
    if (m_stop.stop_requested())
        return;
    std::function<void()> inline_ = [fn] { fn({}); };
    if (!m_windows.startTask(name, inline_))
        m_tasks.start(std::move(name), std::move(fn));
}

SubtitleGeometry::Area SubtitleGeometry::workArea()
{
    // Bottom and right stay unset when the area cannot be read or has no extent, and the layout
    // then applies no limit on that side. An area at 0,40 of 1920 x 1040 gives bottom 1080 and
    // right 1920.
    Area a;
    auto wa = m_ctl.PrimaryWorkArea();
    if (!wa)
        return a;
    a.left = wa->x;
    a.top = wa->y;
    if (wa->height >= 1)
        a.bottom = wa->y + wa->height;
    if (wa->width >= 1)
        a.right = wa->x + wa->width;
    return a;
}

// ---- stored geometry ----

void SubtitleGeometry::saveWindowState(WindowId w, std::string_view key)
{
    if (!w)
        return;
    auto pos = m_ctl.GetPosition(w);
    auto size = m_ctl.GetOuterSize(w);
    // Position and size are judged separately, and each goes to the store with its own flag; the
    // zeros passed for an unread value are only filler.
    bool sizeOk = size && size->width >= 1 && size->height >= 1;
    if (!sizeOk)
        diag(core::sprintf("window_state_size_unavailable lang=%q（保留上次尺寸，避免越存越小）", key));
    m_stored.storeWindowGeometry(key, pos ? float(pos->x) : 0.f, pos ? float(pos->y) : 0.f, pos.has_value(), sizeOk,
        sizeOk ? float(size->width) : 0.f, sizeOk ? float(size->height) : 0.f);
}

// True only when a position was stored and the native placement succeeded. The size is not
// touched.
bool SubtitleGeometry::moveWindowToSavedPosition(WindowId w, std::string_view key)
{
    if (!w)
        return false;
    auto pos = m_stored.savedWindowPosition(key);
    if (!pos.ok)
        return false;
    return m_native.setPositionSmooth(w, pos.x, pos.y).has_value();
}

void SubtitleGeometry::restoreWindowSize(WindowId w, std::string_view key)
{
    if (!w)
        return;
    // Clamping keeps a damaged or extreme stored size from producing an unusable window.
    int width = std::clamp(m_stored.storedWidth(key), kStoredMinWidth, kStoredMaxWidth);
    int height = std::clamp(m_stored.storedHeight(key), kStoredMinHeight, kStoredMaxHeight);
    // Stored sizes are screen pixels; the content is sized in toolkit units.
    float scale = scaleOf(w);
    auto disp = heightOf(w);
    // A known display height wins over the stored one and is already in toolkit units, so only
    // stored values are divided. A width of 1440 pixels at scale 1.5 becomes 960 units.
    resize(w, float(width) / scale, disp.second ? disp.first : float(height) / scale);
}

void SubtitleGeometry::restoreWindowBounds(WindowId w, std::string_view key)
{
    if (!w)
        return;
    int width = std::max(kStoredMinWidth, m_stored.storedWidth(key));
    auto disp = heightOf(w);
    // This height is in screen pixels: the display's height is scaled up, while a stored one is
    // pixels already and only gets a lower bound.
    int pixelH = disp.second ? canvasPixels(w, disp.first) : std::max(kStoredMinHeight, m_stored.storedHeight(key));
    auto pos = m_stored.savedWindowPosition(key);
    // Setting position and size in one call is preferred; the steps below run when there is no
    // saved position or the call fails.
    if (pos.ok && m_ctl.SetOuterBounds(w, pos.x, pos.y, width, pixelH))
        return;
    float scale = scaleOf(w);
    resize(w, float(width) / scale, disp.second ? disp.first : float(pixelH) / scale);
    if (pos.ok)
        (void)m_ctl.SetPosition(w, pos.x, pos.y);
    // The content resize works in toolkit units, so the outer height is checked against the
    // display once more in pixels.
    fitWindowHeight(w);
}

// Changes only the height and keeps the current width. With an unknown display height or an
// unreadable size the window is left as it is.
void SubtitleGeometry::fitWindowHeight(WindowId w)
{
    if (!w)
        return;
    auto disp = heightOf(w);
    if (!disp.second)
        return;
    auto size = m_ctl.GetOuterSize(w);
    if (!size || size->width < 1)
        return;
    int want = canvasPixels(w, disp.first);
    if (size->height != want)
        (void)m_ctl.SetOuterSize(w, size->width, want);
}

// Restores the bounds immediately and again from a task, since the native window may not be ready
// for the first attempt. A key with nothing stored is replaced by the shared speaker key, and both
// attempts use that same resolved key.
void SubtitleGeometry::applyWindowGeometry(WindowId w, std::string_view key)
{
    if (!w)
        return;
    std::string k(core::trimSpace(key));
    if (!m_stored.hasSavedWindowGeometry(k))
        k = kSpeakerFallbackKey;
    restoreWindowBounds(w, k);
    restoreTranslationWindowBoundsLater(w, k);
}

void SubtitleGeometry::restoreTranslationWindowBoundsLater(WindowId w, std::string_view key)
{
    if (!w)
        return;
    // The key is copied into a string because the task can outlive the caller's view.
    startTask("restore_translation_window_bounds", [this, w, k = std::string(key)](std::stop_token) {
        auto step = [this, w, k] { restoreWindowBounds(w, k); };
        m_native.retryUntilWindowReady(w, step, 30s, m_stop.get_token());
    });
}

// ---- shown windows ----

bool SubtitleGeometry::wasWindowShown(WindowId w) const
{
    // Looks up with find so that merely asking about a window does not add an entry for it.
    std::lock_guard lk(m_placedMu);
    auto it = m_placed.find(w);
    return it != m_placed.end() && it->second;
}

void SubtitleGeometry::keepWindowPosition(WindowId w, const std::function<void()>& firstShow)
{
    if (!w)
        return;
    bool before = false;
    {
        // Reading the old mark and setting the new one under one lock means two simultaneous shows
        // of a window cannot both count as the first.
        std::lock_guard lk(m_placedMu);
        auto& mark = m_placed[w];
        before = mark;
        mark = true;
    }
    // A handed-over slot takes precedence even on the first show, and firstShow is then not
    // called.
    if (takeLanguageWindowPosition(w))
        return;
    // A window shown before stays where the user left it; only its height is brought in line with
    // its display.
    if (before) {
        startTask("subtitle_window_keep_position", [this, w](std::stop_token) {
            auto step = [this, w] { fitWindowHeight(w); };
            m_native.applyWhenWindowReady(w, step, 10s, m_stop.get_token());
        });
        return;
    }
    if (firstShow)
        firstShow();
}

// ---- default rows ----

std::vector<SubtitleRowSlot> SubtitleGeometry::subtitleRowSlots()
{
    // Builds one slot per existing window in row order, measures them all, then assigns columns
    // and finally x positions, because the column step depends on the widest window.
    const std::vector<std::string> order = m_windows.rowOrder(m_windows.currentTargets());
    std::vector<SubtitleRowSlot> slots;
    for (const auto& key : order) {
        SubtitleRowSlot s;
        if (key.empty()) {
            s.win = speaker();
            s.prefKey = speakerKey();
        } else {
            s.win = languageWindowFor(key);
            s.prefKey = languageKey(key);
        }
        // Rows without a window are dropped, and when two keys lead to the same window the first
        // row keeps it.
        if (!s.win || std::any_of(slots.begin(), slots.end(), [&](const auto& o) { return o.win == s.win; }))
            continue;
        auto disp = heightOf(s.win);
        s.fixedH = disp.second ? disp.first : kDefaultContentHeight;
        s.w = scaled(kDefaultContentWidth);
        s.h = scaled(s.fixedH);
        slots.push_back(std::move(s));
    }
    // Rows down the work area; a window that would end below its bottom
    // starts the next column, so every window stays on the screen.
    auto area = workArea();
    const int left = area.left + margin(), top = area.top + margin();
    // Example with top 64, bottom 500, gap 8 and three windows 200 high: the first two start at 64
    // and 272; the third would start at 480 and end at 680, so it goes to column 1 at 64.
    std::vector<int> column(slots.size(), 0);
    int y = top, width = 0;
    for (std::size_t i = 0; i < slots.size(); ++i) {
        if (i > 0) {
            column[i] = column[i - 1];
            y = slots[i - 1].y + slots[i - 1].h + gap();
            if (area.bottom && y + slots[i].h > *area.bottom && y > top) {
                ++column[i];
                y = top;
            }
        }
        slots[i].y = y;
        width = std::max(width, slots[i].w);
    }
    // Column numbers never decrease along the rows, so the last slot holds the highest.
    const int columns = slots.empty() ? 0 : column.back() + 1;
    // With left 64, width 1440, gap 8 and right 1920, two columns would step by 1448 and end at
    // 2952. The step then shrinks to 1920 - 64 - 1440 = 416, so the second column starts at 480
    // and ends at 1920.
    int step = width + gap();
    // Columns that would run past the right edge draw closer and overlap
    // instead: covered a little beats off the screen.
    if (area.right && columns > 1 && left + (columns - 1) * step + width > *area.right)
        step = std::max(0, (*area.right - left - width) / (columns - 1));
    for (std::size_t i = 0; i < slots.size(); ++i)
        slots[i].x = left + column[i] * step;
    return slots;
}

void SubtitleGeometry::placeSubtitleWindowsDefault()
{
    // Works in two passes: first collect the rectangles that are taken, then place the windows
    // that were neither shown nor have a saved position. Collecting first lets an early row avoid
    // a window that comes later in the order.
    auto slots = subtitleRowSlots();
    WindowId sp = speaker();
    // The speaker window may have its place stored under the shared key, so that key is checked
    // when its own has nothing.
    auto keyOf = [&](const SubtitleRowSlot& s) {
        return s.win == sp && !m_stored.hasSavedWindowGeometry(s.prefKey) ? std::string(kSpeakerFallbackKey)
                                                                              : s.prefKey;
    };
    std::vector<PixelRect> occupied;
    for (const auto& s : slots) {
        // A shown window counts where it is now, not where it was saved. If its size is unreadable
        // the row size stands in; if its position is unreadable it reserves nothing.
        if (placed(s.win)) {
            auto pos = m_ctl.GetPosition(s.win);
            if (!pos)
                continue;
            auto size = m_ctl.GetOuterSize(s.win);
            occupied.push_back(size ? PixelRect { pos->x, pos->y, size->width, size->height }
                                    : PixelRect { pos->x, pos->y, s.w, s.h });
        } else if (auto p = m_stored.savedWindowPosition(keyOf(s)); m_stored.positionSaved(keyOf(s)) && p.ok) {
            occupied.push_back(PixelRect { p.x, p.y, s.w, s.h });
        }
    }
    auto area = workArea();
    PlacementArea pa { area.left + margin(), area.top + margin(), area.bottom, area.right };
    int lastBottom = 0, lastX = 0;
    for (const auto& s : slots) {
        if (placed(s.win) || m_stored.positionSaved(keyOf(s)))
            continue;
        // If the previous window was pushed down to 300 and is 200 high, a row planned at 272 in
        // the same column starts its search at 508, which keeps the row order.
        int y = s.y;
        // Below the window placed last in the same column.
        if (lastBottom > 0 && s.x == lastX)
            y = std::max(y, lastBottom + gap());
        lastX = s.x;
        auto r = searchFreePlace(s.x, y, s.w, s.h, occupied, pa, gap());
        // Recorded at once so that the following rows avoid this window too.
        occupied.push_back(PixelRect { r.x, r.y, s.w, s.h });
        lastBottom = r.y + s.h;
        if (r.x != s.x || r.y != s.y)
            diag(core::sprintf("subtitle_window_default_place_adjusted pref=%q from=%d,%d to=%d,%d", s.prefKey, s.x,
                s.y, r.x, r.y));
        // When the native bounds cannot be set, the content is sized in toolkit units and the
        // position goes through the port, which can act before the first show.
        if (!m_ctl.SetOuterBounds(s.win, r.x, r.y, s.w, s.h)) {
            resize(s.win, kDefaultContentWidth, s.fixedH);
            (void)m_native.setPositionSmooth(s.win, r.x, r.y);
        }
    }
}

PlacementResult SubtitleGeometry::findFreeWindowSpot(WindowId w, const std::vector<PixelRect>& extra)
{
    // The window's current outer size is what must fit. If it is unreadable, or the search finds
    // no gap, the default result is returned and callers check its free flag.
    auto size = m_ctl.GetOuterSize(w);
    if (!size || size->width < 1 || size->height < 1)
        return {};
    int width = size->width, height = size->height;
    std::vector<PixelRect> occupied = extra;
    std::vector<WindowId> others;
    if (WindowId sp = speaker())
        others.push_back(sp);
    for (const auto& l : languages())
        if (l.win)
            others.push_back(l.win);
    // The window being placed is left out, otherwise its present position would block itself.
    for (WindowId o : others)
        if (o != w && placed(o))
            if (auto r = nativeRect(o))
                occupied.push_back(*r);
    // Windows not yet shown but with a saved position also reserve that place, using their default
    // row size.
    for (const auto& s : subtitleRowSlots()) {
        if (s.win == w || placed(s.win) || !m_stored.positionSaved(s.prefKey))
            continue;
        if (auto p = m_stored.savedWindowPosition(s.prefKey); p.ok)
            occupied.push_back(PixelRect { p.x, p.y, s.w, s.h });
    }
    {
        // Slots waiting to be taken are reserved as well. They carry no height, so the height of
        // the window being placed stands in.
        std::lock_guard lk(m_slotsMu);
        for (const auto& [lang, slot] : m_slots)
            occupied.push_back(PixelRect { slot.x, slot.y, slot.w, height });
    }
    auto area = workArea();
    PlacementArea pa { area.left + margin(), area.top + margin(), area.bottom, area.right };
    auto r = searchFreePlace(pa.left, pa.top, width, height, occupied, pa, gap());
    if (!r.free)
        return {};
    return r;
}

void SubtitleGeometry::moveSpeakerWindowToFreeSpot(std::string_view reason, const std::vector<PixelRect>& extra)
{
    // Acts only on a speaker window that has been shown, and leaves it in place when no free spot
    // exists. The width is kept and the height follows the display when known.
    WindowId sp = speaker();
    if (!sp || !placed(sp))
        return;
    auto spot = findFreeWindowSpot(sp, extra);
    if (!spot.free)
        return;
    auto size = m_ctl.GetOuterSize(sp);
    if (!size)
        return;
    auto disp = heightOf(sp);
    int height = disp.second ? canvasPixels(sp, disp.first) : size->height;
    auto r = m_ctl.SetOuterBounds(sp, spot.x, spot.y, size->width, height);
    diag(core::sprintf("speaker_window_free_spot reason=%q pos=%d,%d err=%v", reason, spot.x, spot.y, errText(r)));
}

// ---- language slots ----

WindowId SubtitleGeometry::languageWindowFor(std::string_view language) const
{
    // Compares with sameLanguage rather than by text, so differing spellings of a language can
    // match. Null means either no such display or a display without a window yet.
    for (const auto& l : languages())
        if (translate::sameLanguage(l.label, language))
            return l.win;
    return nullptr;
}

bool SubtitleGeometry::isLanguageWindowShown(std::string_view language) const
{
    // The shown flag is asked with the display's own label, not the caller's spelling.
    for (const auto& l : languages())
        if (translate::sameLanguage(l.label, language) && m_windows.languageShown(l.label))
            return true;
    return false;
}

// Remembers the speaker window's place for a language without moving anything; an earlier slot
// under the same normalized key is replaced. Height is not kept because it follows the display of
// whichever window takes the slot.
bool SubtitleGeometry::storeSpeakerSlotForLanguage(std::string_view language)
{
    WindowId sp = speaker();
    std::string key = translate::normalizedLangKey(language);
    if (!sp || key.empty())
        return false;
    auto pos = m_ctl.GetPosition(sp);
    auto size = m_ctl.GetOuterSize(sp);
    if (!pos || !size || size->width < 1)
        return false;
    std::lock_guard lk(m_slotsMu);
    m_slots[key] = LangWindowPos { pos->x, pos->y, size->width };
    return true;
}

std::pair<LangWindowPos, bool> SubtitleGeometry::takeSpeakerSlotForLanguage(std::string_view language)
{
    std::string key = translate::normalizedLangKey(language);
    std::lock_guard lk(m_slotsMu);
    auto it = m_slots.find(key);
    if (key.empty() || it == m_slots.end())
        return { {}, false };
    auto slot = it->second;
    // A slot is handed out once: erasing it keeps a later show from jumping back to an outdated
    // place.
    m_slots.erase(it);
    return { slot, true };
}

bool SubtitleGeometry::takeLanguageWindowPosition(WindowId w)
{
    if (!w)
        return false;
    std::string label;
    bool found = false;
    for (const auto& l : languages())
        if (l.win == w) {
            label = l.label;
            found = true;
            break;
        }
    if (!found)
        return false;
    // The slot is consumed here, before the task starts, so true means a placement was requested,
    // not that the window has already moved.
    auto [slot, ok] = takeSpeakerSlotForLanguage(label);
    if (!ok)
        return false;
    startTask("subtitle_window_take_language_position", [this, w, slot](std::stop_token) {
        auto step = [this, w, slot] {
            // The height is read when the window is ready rather than when the task is queued, so
            // a style change in between is respected.
            auto disp = heightOf(w);
            if (disp.second)
                (void)m_ctl.SetOuterBounds(w, slot.x, slot.y, slot.w, canvasPixels(w, disp.first));
        };
        m_native.applyWhenWindowReady(w, step, 10s, m_stop.get_token());
    });
    return true;
}

bool SubtitleGeometry::moveSpeakerWindowToLanguageSlot(std::string_view language)
{
    WindowId sp = speaker();
    if (!sp)
        return false;
    // Taken even if the live window's place is used below, so that no stale slot stays behind for
    // this language.
    auto [remembered, hasRemembered] = takeSpeakerSlotForLanguage(language);
    std::optional<LangWindowPos> slot;
    WindowId lw = languageWindowFor(language);
    // The present rectangle of a shown language window wins over the remembered slot, since the
    // user may have moved it since.
    if (lw && placed(lw))
        if (auto r = nativeRect(lw); r && r->w >= 1)
            slot = LangWindowPos { r->x, r->y, r->w };
    if (!slot && hasRemembered)
        slot = remembered;
    // With no place to move to, the speaker window still gets its height refitted, and false tells
    // the caller that it did not move.
    if (!slot) {
        fitWindowHeight(sp);
        return false;
    }
    auto disp = heightOf(sp);
    if (disp.second)
        (void)m_ctl.SetOuterBounds(sp, slot->x, slot->y, slot->w, canvasPixels(sp, disp.first));
    return true;
}

// Prepares a swap of places between two languages without moving any window: the slots are picked
// up later, when the windows are shown. It declines when the target language is hidden, not a
// current target or already shown, or when the source window has no usable place.
bool SubtitleGeometry::handOverHiddenSourceSlot(std::string_view from, std::string_view to)
{
    if (m_windows.languageWindowHidden(to))
        return false;
    auto targets = m_windows.currentTargets();
    if (std::none_of(targets.begin(), targets.end(), [&](const auto& t) { return translate::sameLanguage(t, to); }))
        return false;
    if (isLanguageWindowShown(to))
        return false;
    WindowId fromWin = languageWindowFor(from);
    if (!fromWin || !placed(fromWin))
        return false;
    auto fromRect = nativeRect(fromWin);
    if (!fromRect || fromRect->w < 1)
        return false;
    std::string toKey = translate::normalizedLangKey(to), fromKey = translate::normalizedLangKey(from);
    std::optional<LangWindowPos> back;
    {
        // The remembered slot is copied, not erased, because the function can still decline and
        // must then leave the slots unchanged. The lock is released before the native window is
        // queried.
        std::lock_guard lk(m_slotsMu);
        if (auto it = m_slots.find(toKey); it != m_slots.end())
            back = it->second;
    }
    if (!back)
        if (WindowId toWin = languageWindowFor(to); toWin && placed(toWin))
            if (auto r = nativeRect(toWin); r && r->w >= 1)
                back = LangWindowPos { r->x, r->y, r->w };
    // A window showing the speaker's words would give up its place with none to receive in return,
    // so nothing is exchanged.
    if (!back && m_windows.showsSpeakerWords(fromWin)) {
        diag(core::sprintf("hidden_source_hand_over_skip from=%q to=%q（%s 还没有位置）", from, to, to));
        return false;
    }
    {
        // Both slots are written under one lock so no reader sees half of the swap. With the
        // source at 100,200 and the target at 100,500, the target's slot becomes 100,200 and the
        // source's 100,500.
        std::lock_guard lk(m_slotsMu);
        m_slots[toKey] = LangWindowPos { fromRect->x, fromRect->y, fromRect->w };
        if (back)
            m_slots[fromKey] = *back;
    }
    diag(core::sprintf("hidden_source_hand_over_slot from=%q to=%q pos=%d,%d w=%d back=%t %d,%d", from, to,
        fromRect->x, fromRect->y, fromRect->w, back.has_value(), back ? back->x : 0, back ? back->y : 0));
    return true;
}

// ---- the two buttons ----

void SubtitleGeometry::saveOperation()
{
    // A missing speaker window is passed over by saveWindowState. The speaker is stored under its
    // own language key, the language windows under the prefixed label, so the two kinds do not
    // overwrite each other.
    WindowId sp = speaker();
    saveWindowState(sp, speakerKey());
    for (const auto& l : languages())
        if (l.win)
            saveWindowState(l.win, languageKey(l.label));
    m_windows.saveSingleWindowLayout();
    m_windows.setStatus("状态：已保存当前所有窗口位置");
    core::logLine("[保存位置] 完成");
}

void SubtitleGeometry::asWindowOp(std::string label, const std::function<void()>& fn)
{
    (void)m_windows.windowOp(std::move(label), fn);
}

void SubtitleGeometry::saveAllWindowPositions()
{
    asWindowOp("save_all_window_positions", [this] { saveOperation(); });
}

void SubtitleGeometry::resetOperation()
{
    // The order matters: stored places are cleared, then the style is applied and missing windows
    // are made, and only then are rows computed, because rows skip absent windows and use the
    // displays' heights.
    core::logLine("[翻译框重置] 开始：清除保存的位置并按行重新排布");
    m_stored.clearWindowGeometry(kSpeakerFallbackKey);
    for (const auto& l : translate::supportedSourceLanguages())
        m_stored.clearWindowGeometry(l);
    for (const auto& l : translate::supportedTargetLanguages())
        m_stored.clearWindowGeometry(l);
    for (const auto& l : languages())
        m_stored.clearWindowGeometry(languageKey(l.label));
    m_windows.applySubtitleStyle();
    // In single-window mode the separate language windows are not created.
    if (!m_windows.singleWindowMode())
        for (const auto& t : m_windows.currentTargets())
            m_windows.ensureTranslationWindow(t);
    auto slots = subtitleRowSlots();
    for (const auto& s : slots) {
        // Unlike the default placement, this moves every row's window, including those already
        // shown.
        if (!m_ctl.SetOuterBounds(s.win, s.x, s.y, s.w, s.h))
            resize(s.win, kDefaultContentWidth, s.fixedH);
        // The new row is stored immediately, so a later restore returns to this layout rather than
        // finding nothing saved.
        m_stored.storeWindowGeometry(s.prefKey, float(s.x), float(s.y), true, true, float(s.w), float(s.h));
        core::logLine(core::sprintf("[翻译框重置] 按行排布: %s x= %d y= %d", labelOf(s.win), s.x, s.y));
    }
    // Language windows outside the current rows only get the default size back; their position
    // stays.
    for (const auto& l : languages()) {
        if (!l.win || std::any_of(slots.begin(), slots.end(), [&](const auto& s) { return s.win == l.win; }))
            continue;
        auto disp = heightOf(l.win);
        resize(l.win, kDefaultContentWidth, disp.second ? disp.first : kDefaultContentHeight);
    }
    m_windows.resyncLanguageWindows();
    m_windows.setStatus("状态：翻译窗口已恢复默认宽度，并按行重新排列");
    core::logLine("[翻译框重置] 完成");
}

void SubtitleGeometry::resetOverlayWindows()
{
    asWindowOp("reset_overlay_windows", [this] { resetOperation(); });
}

// ---- the subtitle windows' port ----

WindowGeometryPort::Saved SubtitleGeometryPortAdapter::savedWindowGeometry(const std::string& key) const
{
    Saved out;
    auto pos = m_geo.stored().savedWindowPosition(key);
    // The coordinates are copied even when no position is stored, so readers must check
    // hasPosition before using them.
    out.x = pos.x;
    out.y = pos.y;
    out.hasPosition = pos.ok;
    if (auto size = m_geo.stored().storedSize(key)) {
        out.width = float(size->first);
        out.height = float(size->second);
        out.hasSize = true;
    }
    return out;
}

void SubtitleGeometryPortAdapter::restoreWindowSize(toolkit::Window& w, const std::string& key)
{
    m_geo.restoreWindowSize(windowId(&w), key);
}

bool SubtitleGeometryPortAdapter::moveWindowToSavedPosition(toolkit::Window& w, const std::string& key)
{
    return m_geo.moveWindowToSavedPosition(windowId(&w), key);
}

void SubtitleGeometryPortAdapter::applyWindowGeometry(toolkit::Window& w, const std::string& key)
{
    m_geo.applyWindowGeometry(windowId(&w), key);
}

void SubtitleGeometryPortAdapter::restoreTranslationWindowBoundsLater(toolkit::Window& w, const std::string& key)
{
    m_geo.restoreTranslationWindowBoundsLater(windowId(&w), key);
}

void SubtitleGeometryPortAdapter::keepWindowPosition(toolkit::Window& w, std::function<void()> firstShowAction)
{
    // The action is either called before this returns or dropped, never stored, so passing the
    // parameter by reference is enough.
    m_geo.keepWindowPosition(windowId(&w), firstShowAction);
}

void SubtitleGeometryPortAdapter::placeSubtitleWindowsDefault() { m_geo.placeSubtitleWindowsDefault(); }

} // namespace ui
