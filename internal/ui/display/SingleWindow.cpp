/*
 * Runs one window that stacks the source text and the target languages as rows, and keeps their
 * order, look, size and place. Rebuild settles the order and the set of rows, layout() fills the
 * box with cells and dividers, and resizeWindow gives the native window the summed height. Show
 * makes the window on first use and applies its frame settings, while text updates go straight to
 * a row's display on the UI thread. Methods that change the UI copy shared fields under m_mu,
 * release it, then work through onMain. Choices and geometry persist in the preference store.
 */
#include "internal/ui/display/SingleWindow.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "internal/core/Strings.h"
#include "internal/ui/runtime/WindowDiagLabel.h"
#include "internal/ui/windows/SourceStreamDisplay.h"
#include "internal/ui/windows/WindowOptions.h"
#include "internal/ui/windows/WindowRoots.h"
#include "internal/ui/windows/WindowFrame.h"
#include "toolkit/Layouts.h"
#include "toolkit/MainThread.h"
#include "toolkit/Window.h"

namespace ui {

namespace {

constexpr std::string_view kEnabledPref = "single_window_mode_enabled";
constexpr std::string_view kWidthPref = "single_window_width";
constexpr std::string_view kOpacityPref = "single_window_opacity";
constexpr std::string_view kTransparentPref = "single_window_background_transparent";
constexpr std::string_view kOrderPref = "single_window_order";
constexpr std::string_view kPosXPref = "single_window_pos_x";
constexpr std::string_view kPosYPref = "single_window_pos_y";

constexpr toolkit::Color kDividerColour { 150, 156, 168, 255 };
constexpr float kDividerInset = 60;

// The whole trimmed text must be a number that fits T: "640" gives 640, while "640px", an empty
// text or an out-of-range value gives nullopt, so callers fall back to their default. For double,
// from_chars also accepts "inf" and "nan", so the result may be non-finite.
template<class T>
std::optional<T> parseNumber(std::string_view text)
{
    text = core::trimSpace(text);
    T v {};
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return v;
}

int readInt(const StringPreferenceStore& prefs, std::string_view key, int fallback)
{
    return parseNumber<int>(prefs.StringWithFallback(key, "")).value_or(fallback);
}

// The upper bound also keeps the later conversion to int in pixels() within range.
bool validSize(float v) { return std::isfinite(v) && v > 0 && v < 100000; }

// Rounds a positive value to the nearest whole number, halves up: 197.5 gives 198 and 197.4 gives
// 197.
int pixels(float v) { return int(std::trunc(v + 0.5f)); }

// The divider: a line inset 30 units from each side, centred in a cell as
// wide as the window.
class DividerLayout final : public toolkit::Layout {
public:
    explicit DividerLayout(float width)
        : m_width(width)
    {
    }
    void layout(const std::vector<toolkit::ObjectPtr>& objects, toolkit::Size size) override
    {
        // With a width of 640 the line is 580 wide and starts at x = 30. The floor of 1 keeps the
        // size positive for widths of 60 or less. The width is fixed at construction, so layout()
        // makes new dividers each time it runs.
        float inner = std::max(1.f, m_width - kDividerInset);
        for (const auto& o : objects) {
            o->resize({ inner, kSingleWindowDividerHeight });
            o->move({ (size.width - inner) / 2, (size.height - kSingleWindowDividerHeight) / 2 });
        }
    }
    toolkit::Size minSize(const std::vector<toolkit::ObjectPtr>&) override
    {
        return { m_width, kSingleWindowDividerHeight };
    }

private:
    float m_width;
};

} // namespace

// ---- order ----

std::string encodeSingleWindowOrder(const std::vector<std::string>& order)
{
    std::string out;
    for (std::size_t i = 0; i < order.size(); ++i) {
        if (i > 0)
            out += '\n';
        out += order[i].empty() ? std::string(kSingleWindowSourceMarker) : order[i];
    }
    return out;
}

std::vector<std::string> decodeSingleWindowOrder(std::string_view stored)
{
    std::vector<std::string> out;
    if (core::trimSpace(stored).empty())
        return out;
    std::size_t start = 0;
    // The comparison includes equality so that a text after the last newline, even an empty one,
    // is handled once; "en\n" gives "en" and then an empty line that is dropped. At the end, start
    // becomes size + 1 and the loop stops.
    while (start <= stored.size()) {
        std::size_t end = stored.find('\n', start);
        if (end == std::string_view::npos)
            end = stored.size();
        std::string_view line = stored.substr(start, end - start);
        if (line == kSingleWindowSourceMarker)
            out.emplace_back();
        else if (!core::trimSpace(line).empty())
            out.emplace_back(line);
        start = end + 1;
    }
    return out;
}

std::vector<std::string> reconcileSingleWindowOrder(const std::vector<std::string>& stored,
    const std::vector<std::string>& keys, bool keepSourcePlace)
{
    // The source key passes here only with keepSourcePlace, unless keys names it. For stored
    // {"ja", "", "en"} and keys {"en", "ja"}, true gives {"ja", "", "en"}; false drops the empty
    // key here and the insert below puts it back in front, giving {"", "ja", "en"}.
    auto wanted = [&](const std::string& k) {
        return (keepSourcePlace && k.empty()) || std::find(keys.begin(), keys.end(), k) != keys.end();
    };
    std::vector<std::string> kept;
    // The first occurrence of a duplicate wins. Callers rely on unique keys, since a repeated key
    // would put the same row's cell into the box twice.
    for (const auto& k : stored)
        if (wanted(k) && std::find(kept.begin(), kept.end(), k) == kept.end())
            kept.push_back(k);
    if (std::find(kept.begin(), kept.end(), std::string()) == kept.end())
        kept.insert(kept.begin(), std::string());
    for (const auto& k : keys)
        if (std::find(kept.begin(), kept.end(), k) == kept.end())
            kept.push_back(k);
    return kept;
}

std::uint8_t singleWindowRowAlpha(double opacity)
{
    // The stored opacity can parse as NaN, which std::clamp passes through and which has no
    // defined conversion to an integer. Non-finite values therefore count as opaque. Ordinary
    // values are cut, not rounded: 0.7 gives 178 and 0 is raised to 0.05, which gives 12.
    if (!std::isfinite(opacity))
        opacity = 1;
    return std::uint8_t(std::trunc(255 * std::clamp(opacity, 0.05, 1.0)));
}

void FixedHeightLayout::layout(const std::vector<toolkit::ObjectPtr>& objects, toolkit::Size size)
{
    for (const auto& o : objects) {
        o->move({ 0, 0 });
        o->resize({ size.width, height });
    }
}

toolkit::Size FixedHeightLayout::minSize(const std::vector<toolkit::ObjectPtr>& objects)
{
    float w = 0;
    // Hidden objects do not widen the minimum, though layout() still places them. The height is
    // the fixed one even with no objects at all.
    for (const auto& o : objects)
        if (o->visible())
            w = std::max(w, o->minSize().width);
    return { w, height };
}

ToolkitSingleWindowSurface::ToolkitSingleWindowSurface(std::shared_ptr<toolkit::Window> w)
    : m_win(std::move(w))
{
}

WindowId ToolkitSingleWindowSurface::id() const { return windowId(m_win.get()); }

void ToolkitSingleWindowSurface::setContent(toolkit::ObjectPtr content)
{
    // The manager's height is the bare sum of rows and dividers, so padding around the content
    // would leave the rows too little room.
    m_win->setPadded(false);
    m_win->setContent(std::move(content));
}

void ToolkitSingleWindowSurface::resize(float width, float height) { m_win->resize({ width, height }); }
void ToolkitSingleWindowSurface::show() { m_win->show(); }
void ToolkitSingleWindowSurface::hide() { m_win->hide(); }

void ToolkitSingleWindowSurface::setCloseIntercept(std::function<void()> fn)
{
    m_win->setCloseIntercept(std::move(fn));
}

core::Result<> ToolkitSingleWindowSurface::setPositionSmooth(int x, int y)
{
    return setWindowPositionSmooth(*m_win, x, y);
}

namespace {

// Holds references and raw pointers without owning them: the application, window control, clock
// and, when given, the queue and labels must outlive this port.
class ToolkitSingleWindows final : public SingleWindowToolkitPort {
public:
    ToolkitSingleWindows(
        toolkit::Application& app, WindowCtl& ctl, core::Clock& clock, UITaskQueue* queue, WindowDiagLabels* labels)
        : m_app(app)
        , m_ctl(ctl)
        , m_clock(clock)
        , m_queue(queue)
        , m_labels(labels)
    {
    }
    std::shared_ptr<SingleWindowSurface> makeWindow(const std::string& title) override
    {
        return std::make_shared<ToolkitSingleWindowSurface>(newUndecoratedWindow(m_app, title));
    }
    toolkit::ObjectPtr makeDragLayer(WindowId w, std::weak_ptr<DragLayerPort> owner) override
    {
        return std::make_shared<WindowDragLayer>(
            WindowDragLayer::Context { &m_ctl, &m_clock, m_queue, "single_window" }, w, std::move(owner));
    }
    toolkit::ObjectPtr makeRoot(toolkit::ObjectPtr rows, toolkit::ObjectPtr dragLayer) override
    {
        return std::make_shared<ImageWindowRoot>(std::move(rows), std::move(dragLayer));
    }
    void onMain(const std::function<void()>& fn) override { toolkit::runOnMainAndWait(fn); }
    void setDiagLabel(WindowId w, std::string_view label) override
    {
        if (m_labels)
            m_labels->set(w, label);
    }

private:
    toolkit::Application& m_app;
    WindowCtl& m_ctl;
    core::Clock& m_clock;
    UITaskQueue* m_queue;
    WindowDiagLabels* m_labels;
};

// Forwards to objects it does not own, so the options and the tracker must outlive it. The manager
// sets the borderless frame and the colour key directly through WindowCtl as well, just before it
// calls these.
class OptionsSingleWindowFrame final : public SingleWindowFramePort {
public:
    OptionsSingleWindowFrame(WindowOptions& opts, WindowVisibilityTracker& tracker)
        : m_opts(opts)
        , m_tracker(tracker)
    {
    }
    void applyBorderless(WindowId w) override { m_opts.applyBorderlessLater(w); }
    bool topMost() const override { return m_opts.topMost(); }
    void onManualResize(WindowId w, std::function<void()> fn) override
    {
        m_opts.setManualChangeCallbackLater(w, std::move(fn));
    }
    void applyColorKey(WindowId w, windowctl::Colour key, bool on) override { m_opts.applyColorKeyLater(w, key, on); }
    void retryLayout(WindowId w, std::function<bool()> layout) override
    {
        m_opts.retrySingleWindowLayout(w, std::move(layout));
    }
    void bumpVisibilityGen(WindowId w) override { m_tracker.Bump(w); }

private:
    WindowOptions& m_opts;
    WindowVisibilityTracker& m_tracker;
};

} // namespace

std::shared_ptr<SingleWindowToolkitPort> toolkitSingleWindows(toolkit::Application& app, WindowCtl& ctl,
    core::Clock& clock, UITaskQueue* queue, WindowDiagLabels* labels)
{
    return std::make_shared<ToolkitSingleWindows>(app, ctl, clock, queue, labels);
}

std::unique_ptr<SingleWindowFramePort> optionsSingleWindowFrame(WindowOptions& opts, WindowVisibilityTracker& tracker)
{
    return std::make_unique<OptionsSingleWindowFrame>(opts, tracker);
}

// ---- the manager ----

SingleWindowManager::SingleWindowManager(SingleWindowParts parts)
    : m_parts(std::move(parts))
{
    auto& prefs = *m_parts.prefs;
    m_enabled = prefs.BoolWithFallback(kEnabledPref, false);
    // An unreadable width falls back to 640 and a small one is raised to the minimum: "abc" gives
    // 640, "200" gives 320. The stored position is not read here but in Show.
    m_width = float(std::max(int(kSingleWindowMinWidth), readInt(prefs, kWidthPref, 640)));
    m_opacity = parseNumber<double>(prefs.StringWithFallback(kOpacityPref, "")).value_or(0.7);
    m_transparentBg = prefs.BoolWithFallback(kTransparentPref, false);
    m_order = decodeSingleWindowOrder(prefs.StringWithFallback(kOrderPref, ""));
}

// The close and manual-resize callbacks lock m_self before they touch the manager. Once it is
// dropped, a callback that arrives later finds nothing and returns.
SingleWindowManager::~SingleWindowManager() { m_self.reset(); }

void SingleWindowManager::rememberPosition(WindowId id)
{
    // The native call is made before the lock is taken. When the position cannot be read, the one
    // remembered earlier stays.
    auto pos = m_parts.ctl->GetPosition(id);
    if (!pos)
        return;
    std::lock_guard lk(m_mu);
    m_lastPos = std::pair { pos->x, pos->y };
}

// Callers pass lambdas that capture their locals by reference, which works only because the port
// waits until the function has run. For the same reason m_mu must not be held here: the main
// thread may be waiting for it.
void SingleWindowManager::onMain(const std::function<void()>& fn) const
{
    m_parts.toolkit->onMain(fn);
}

bool SingleWindowManager::Enabled() const
{
    std::lock_guard lk(m_mu);
    return m_enabled;
}

// Changes only the flag and its preference. Show, Rebuild and RefreshStyles check the flag, but a
// window already on screen stays there until Hide is called.
void SingleWindowManager::SetEnabled(bool on)
{
    {
        std::lock_guard lk(m_mu);
        m_enabled = on;
    }
    m_parts.prefs->SetBool(kEnabledPref, on);
}

bool SingleWindowManager::Shown() const
{
    std::lock_guard lk(m_mu);
    return m_shown;
}

bool SingleWindowManager::TransparentBackground() const
{
    std::lock_guard lk(m_mu);
    return m_transparentBg;
}

toolkit::Color SingleWindowManager::rowColour(bool transparent, double opacity) const
{
    // The fill must equal the colour passed to SetColorKey exactly, because the key matches by
    // colour. The opacity is therefore ignored and the alpha stays 255.
    if (transparent)
        return { kSingleWindowKey.red, kSingleWindowKey.green, kSingleWindowKey.blue, 255 };
    return { 60, 62, 68, singleWindowRowAlpha(opacity) };
}

void SingleWindowManager::SetTransparentBackground(bool on)
{
    std::vector<RowPtr> rows;
    double opacity;
    {
        std::lock_guard lk(m_mu);
        m_transparentBg = on;
        opacity = m_opacity;
        // The shared pointers keep the rows alive after the lock is released, even if a Rebuild
        // erases them from the map before the repaint.
        for (auto& [k, r] : m_rows)
            rows.push_back(r);
    }
    if (!rows.empty())
        onMain([&] {
            ST_ASSERT_ON_THREAD(m_uiThread, "SingleWindowManager rows");
            for (auto& r : rows) {
                r->bg->fillColor = rowColour(on, opacity);
                r->bg->refresh();
            }
        });
    m_parts.prefs->SetBool(kTransparentPref, on);
    applyTransparentBackground();
}

void SingleWindowManager::applyTransparentBackground()
{
    std::shared_ptr<SingleWindowSurface> win;
    bool on;
    {
        std::lock_guard lk(m_mu);
        win = m_win;
        on = m_transparentBg;
    }
    // Before the first Show there is nothing to apply. The flag is already stored, and
    // applyWindowSetup calls this method again once the window exists.
    if (!win)
        return;
    (void)m_parts.ctl->SetColorKey(win->id(), kSingleWindowKey, on);
    if (m_parts.frame)
        m_parts.frame->applyColorKey(win->id(), kSingleWindowKey, on);
}

std::vector<std::string> SingleWindowManager::Order() const
{
    std::lock_guard lk(m_mu);
    return m_order;
}

std::vector<std::string> SingleWindowManager::RowOrder(const std::vector<std::string>& keys) const
{
    // Works on a copy and leaves m_order as it is. The source row keeps the place the stored order
    // gives it, unlike in Rebuild.
    std::lock_guard lk(m_mu);
    return reconcileSingleWindowOrder(m_order, keys, true);
}

void SingleWindowManager::writeOrder(const std::vector<std::string>& order)
{
    m_parts.prefs->SetString(kOrderPref, encodeSingleWindowOrder(order));
}

// Takes the order as given and builds no rows. layout() skips keys that have no row yet, and a row
// whose key is absent from the order stays in the map but is not shown.
void SingleWindowManager::SetOrder(std::vector<std::string> order)
{
    {
        std::lock_guard lk(m_mu);
        m_order = order;
    }
    writeOrder(order);
    layout();
}

std::string SingleWindowManager::displayLabel(const std::string& key) const
{
    return m_parts.rows ? m_parts.rows->rowLabel(key) : key;
}

// ---- rows ----

void SingleWindowManager::styleRow(Row& row)
{
    SourceStreamStyle style = m_parts.rows ? m_parts.rows->rowStyle(row.key) : SourceStreamStyle {};
    // The display's own background is cleared so that the row's rectangle, which carries the
    // opacity or the key colour, shows behind the text.
    style.backgroundColor = { 0, 0, 0, 0 };
    row.display->SetStyle(style);
    SourceStreamStyle applied = row.display->GetStyle();
    // The height comes from the style the display reports back, not from the one requested. With a
    // line height of 40, two visible lines and a padding of 8 it is 40 * 2 + 16 = 96; zero or
    // negative line counts are treated as one.
    row.height = row.display->lineHeight() * float(std::max(1, applied.visibleLines)) + 2 * applied.padding;
    // The layout holds a fixed height, so every restyling makes a new cell. The rows box still
    // holds the old cell until layout() runs, which is why RefreshStyles and Rebuild end with it.
    row.cell = std::make_shared<toolkit::Container>(std::make_shared<FixedHeightLayout>(row.height),
        std::vector<toolkit::ObjectPtr> { toolkit::makeContainer(std::make_shared<toolkit::StackLayout>(), row.bg,
            toolkit::ObjectPtr(row.display)) });
}

SingleWindowManager::RowPtr SingleWindowManager::buildRow(const std::string& key, bool transparent, double opacity)
{
    ST_ASSERT_ON_THREAD(m_uiThread, "SingleWindowManager::buildRow");
    auto row = std::make_shared<Row>();
    row->key = key;
    row->display = newSourceStreamDisplay(m_parts.stream, "");
    row->display->setDiagName(key.empty() ? "single_window:source" : "single_window:" + key);
    row->display->SetSmooth(false);
    row->display->model().resetScroll();
    row->display->SetReveal(true);
    // The rectangle has to exist before styleRow, which puts it into the cell.
    row->bg = toolkit::Rectangle::make(rowColour(transparent, opacity));
    styleRow(*row);
    return row;
}

SingleWindowManager::RowPtr SingleWindowManager::row(const std::string& key) const
{
    std::lock_guard lk(m_mu);
    auto it = m_rows.find(key);
    return it == m_rows.end() ? nullptr : it->second;
}

// Brings the rows in line with the given target keys. Rows that remain keep their display and
// text; only missing ones are built, on the main thread and without the lock. While the mode is
// off nothing happens, and the stored order stays untouched.
void SingleWindowManager::Rebuild(const std::vector<std::string>& keys)
{
    std::vector<std::string> order, missing;
    bool transparent;
    double opacity;
    {
        std::lock_guard lk(m_mu);
        if (!m_enabled)
            return;
        m_order = reconcileSingleWindowOrder(m_order, keys, false);
        order = m_order;
        // erase returns the iterator after the removed element, so the loop advances in both cases
        // without using an invalid one.
        for (auto it = m_rows.begin(); it != m_rows.end();)
            it = std::find(order.begin(), order.end(), it->first) == order.end() ? m_rows.erase(it) : std::next(it);
        for (const auto& k : order)
            if (!m_rows.contains(k))
                missing.push_back(k);
        transparent = m_transparentBg;
        opacity = m_opacity;
    }
    writeOrder(order);
    if (!missing.empty()) {
        std::vector<RowPtr> built;
        onMain([&] {
            for (const auto& k : missing)
                built.push_back(buildRow(k, transparent, opacity));
        });
        std::lock_guard lk(m_mu);
        // The lock was released while the rows were built, so the order may have changed
        // meanwhile. A row no longer listed is discarded, and try_emplace keeps a row that another
        // call has already added for the same key.
        for (auto& r : built)
            if (std::find(m_order.begin(), m_order.end(), r->key) != m_order.end())
                m_rows.try_emplace(r->key, r);
    }
    layout();
}

void SingleWindowManager::RefreshStyles()
{
    std::vector<RowPtr> rows;
    bool transparent;
    double opacity;
    {
        std::lock_guard lk(m_mu);
        if (!m_enabled || m_rows.empty())
            return;
        for (auto& [k, r] : m_rows)
            rows.push_back(r);
        transparent = m_transparentBg;
        opacity = m_opacity;
    }
    onMain([&] {
        ST_ASSERT_ON_THREAD(m_uiThread, "SingleWindowManager::RefreshStyles");
        for (auto& r : rows) {
            // No separate refresh is made for the rectangle, because layout() below refreshes the
            // whole box.
            r->bg->fillColor = rowColour(transparent, opacity);
            styleRow(*r);
        }
    });
    layout();
}

void SingleWindowManager::UpdateSource(const std::string& committed, const std::string& live)
{
    ST_ASSERT_ON_THREAD(m_uiThread, "SingleWindowManager::UpdateSource");
    // Without a source row the text is dropped. The manager keeps no copy, so a row built later
    // does not receive it.
    if (auto r = row(""))
        r->display->SetStreaming(committed, live);
}

void SingleWindowManager::ClearSource() { UpdateSource("", ""); }

void SingleWindowManager::UpdateLang(const std::string& key, const std::vector<std::string>& cues,
    const std::string& live)
{
    ST_ASSERT_ON_THREAD(m_uiThread, "SingleWindowManager::UpdateLang");
    if (auto r = row(key))
        r->display->SetStreamingLockedCues(cues, live);
}

void SingleWindowManager::ClearLang(const std::string& key) { UpdateLang(key, {}, ""); }

// ---- layout and size ----

toolkit::ObjectPtr SingleWindowManager::dividerCell(float width) const
{
    return toolkit::makeContainer(std::make_shared<DividerLayout>(width), toolkit::Rectangle::make(kDividerColour));
}

bool SingleWindowManager::layout()
{
    std::shared_ptr<toolkit::Container> box;
    std::vector<RowPtr> rows;
    float width;
    {
        std::lock_guard lk(m_mu);
        // No window has been made yet, so there is nothing to retry and the call counts as done.
        if (!m_rowsBox)
            return true;
        box = m_rowsBox;
        for (const auto& k : m_order)
            if (auto it = m_rows.find(k); it != m_rows.end())
                rows.push_back(it->second);
        width = std::max(kSingleWindowMinWidth, m_width);
    }
    float height = 0;
    onMain([&] {
        ST_ASSERT_ON_THREAD(m_uiThread, "SingleWindowManager::layout");
        std::vector<toolkit::ObjectPtr> objects;
        for (const auto& r : rows) {
            // Hidden rows add neither height nor a divider, since a divider goes in only before a
            // visible row that follows another. Three rows of 96 with the middle one hidden give
            // 96 + 6 + 96 = 198. With every row hidden the height is 0, which resizeWindow turns
            // down, so the window keeps its size.
            if (m_parts.rows && m_parts.rows->rowHidden(r->key))
                continue;
            if (!objects.empty()) {
                objects.push_back(dividerCell(width));
                height += kSingleWindowDividerHeight;
            }
            objects.push_back(r->cell);
            height += r->height;
        }
        box->setObjects(std::move(objects));
        box->refresh();
    });
    return resizeWindow(width, height);
}

// Returns false only when the native call fails, which tells retryLayout to try again. A missing
// window, an unusable size or an unchanged one returns true, as a repeat would gain nothing.
bool SingleWindowManager::resizeWindow(float w, float h)
{
    std::shared_ptr<SingleWindowSurface> win;
    std::optional<std::pair<int, int>> pending;
    std::uint64_t gen;
    {
        std::lock_guard lk(m_mu);
        if (!m_win || !validSize(w) || !validSize(h))
            return true;
        pending = m_pendingPos;
        // A pending position forces the native call even when the size is unchanged; otherwise the
        // move would be lost.
        if (!pending && m_appliedSize == std::pair { w, h })
            return true;
        win = m_win;
        // Numbers this attempt, so that when two calls overlap only the one started last may
        // record its size as applied.
        gen = ++m_sizeGen;
    }
    // The native calls run without the lock: they may wait for the main
    // thread, which may itself be waiting for the lock.
    auto r = pending ? m_parts.ctl->SetOuterBounds(win->id(), pending->first, pending->second, pixels(w), pixels(h))
                     : m_parts.ctl->SetOuterSize(win->id(), pixels(w), pixels(h));
    if (!r) {
        // The toolkit resize is a stand-by. Neither m_appliedSize nor m_pendingPos changes, so the
        // next attempt goes to the native window again with the same position.
        onMain([&] { win->resize(w, h); });
        return false;
    }
    std::lock_guard lk(m_mu);
    if (gen == m_sizeGen)
        m_appliedSize = std::pair { w, h };
    // Show may have set another position during the native call; that one must stay pending, so
    // only the position just applied is cleared.
    if (pending && m_pendingPos == pending)
        m_pendingPos.reset();
    return true;
}

void SingleWindowManager::handleManualResize()
{
    WindowId id;
    {
        std::lock_guard lk(m_mu);
        if (!m_win)
            return;
        id = m_win->id();
    }
    auto size = m_parts.ctl->GetOuterSize(id);
    // A width below the minimum is ignored and m_width keeps its earlier value.
    if (!size || size->width < int(kSingleWindowMinWidth))
        return;
    bool changed = false;
    {
        std::lock_guard lk(m_mu);
        // A plain move ends here too, with the width unchanged, and then needs no new layout. The
        // new width lives only in memory until SaveLayout writes it.
        if (std::abs(float(size->width) - m_width) >= 1) {
            m_width = float(size->width);
            changed = true;
        }
    }
    if (changed)
        layout();
}

// ---- the window ----

// The end of a move by drag is remembered as the window's position.
class SingleWindowManager::DragOwner final : public DragLayerPort {
public:
    explicit DragOwner(SingleWindowManager& single)
        : m_single(single)
    {
    }
    void dragEnded(WindowId id) override { m_single.rememberPosition(id); }

private:
    SingleWindowManager& m_single;
};

void SingleWindowManager::ensureWindow()
{
    {
        // Checked here and again after the build, because building runs on the main thread without
        // the lock and two callers can both get past this first check.
        std::lock_guard lk(m_mu);
        if (m_win)
            return;
    }
    std::shared_ptr<SingleWindowSurface> win;
    std::shared_ptr<toolkit::Container> box;
    toolkit::ObjectPtr drag;
    onMain([&] {
        ST_ASSERT_ON_THREAD(m_uiThread, "SingleWindowManager::ensureWindow");
        win = m_parts.toolkit->makeWindow("单窗口投屏");
        m_parts.toolkit->setDiagLabel(win->id(), "single_window");
        box = std::make_shared<toolkit::Container>(std::make_shared<toolkit::VBoxLayout>(0.f));
        // The drag layer receives only a weak pointer, so the manager has to hold the owner itself
        // for the end of a drag to be reported.
        if (!m_dragOwner)
            m_dragOwner = std::make_shared<DragOwner>(*this);
        drag = m_parts.toolkit->makeDragLayer(win->id(), m_dragOwner);
        win->setContent(m_parts.toolkit->makeRoot(box, drag));
        // A request to close hides the window instead of destroying it, so the next Show reuses
        // the same window and rows.
        win->setCloseIntercept([self = std::weak_ptr(m_self)] {
            if (auto s = self.lock())
                (*s)->Hide();
        });
    });
    {
        std::lock_guard lk(m_mu);
        if (m_win)
            return; // another caller made it first; this one is never shown
        m_win = win;
        m_rowsBox = box;
        m_dragLayer = drag;
    }
    (void)m_parts.ctl->SetBorderless(win->id(), true);
    if (m_parts.frame)
        m_parts.frame->onManualResize(win->id(), [self = std::weak_ptr(m_self)] {
            if (auto s = self.lock())
                (*s)->handleManualResize();
        });
}

// Runs at each Show and again when ShownWish is asked to reapply, so each step must bear
// repetition. The frame is removed before the layout because resizeWindow sets the outer size, and
// a frame would take part of it from the rows.
void SingleWindowManager::applyWindowSetup()
{
    std::shared_ptr<SingleWindowSurface> win;
    {
        std::lock_guard lk(m_mu);
        win = m_win;
    }
    if (!win)
        return;
    (void)m_parts.ctl->SetBorderless(win->id(), true);
    if (m_parts.frame)
        m_parts.frame->applyBorderless(win->id());
    applyAlwaysOnTop();
    applyTransparentBackground();
    if (m_parts.frame)
        m_parts.frame->retryLayout(win->id(), [this] { return layout(); });
    else
        layout();
    (void)m_parts.ctl->BringToFront(win->id());
}

// The single window is wanted while it is on and shown; a repair sets it up again.
class SingleWindowManager::ShownWish final : public VisibilityWishPort {
public:
    explicit ShownWish(SingleWindowManager& single)
        : m_single(single)
    {
    }
    bool stillWanted() const override { return m_single.Enabled() && m_single.Shown(); }
    void reapply() override { m_single.applyWindowSetup(); }

private:
    SingleWindowManager& m_single;
};

void SingleWindowManager::Show()
{
    std::optional<std::pair<int, int>> pos;
    {
        std::lock_guard lk(m_mu);
        if (!m_enabled)
            return;
        // -1 stands for no stored position. A position remembered during this run replaces the
        // stored one, and it is used only when both coordinates are at least 0; otherwise the
        // window is not moved.
        int x = readInt(*m_parts.prefs, kPosXPref, -1), y = readInt(*m_parts.prefs, kPosYPref, -1);
        if (m_lastPos)
            std::tie(x, y) = *m_lastPos;
        if (x >= 0 && y >= 0) {
            pos = std::pair { x, y };
            // Handed to resizeWindow, which sets place and size in one native call and keeps the
            // position pending until that call succeeds.
            m_pendingPos = pos;
        }
    }
    ensureWindow();
    layout();
    std::shared_ptr<SingleWindowSurface> win;
    {
        std::lock_guard lk(m_mu);
        // Must be set before ensureVisible, whose wish asks Shown() and would otherwise report the
        // window as unwanted.
        m_shown = true;
        win = m_win;
    }
    onMain([&] {
        // Placed before it is shown, so that it does not appear elsewhere first and then jump.
        if (pos)
            (void)win->setPositionSmooth(pos->first, pos->second);
        win->show();
    });
    applyWindowSetup();
    if (m_parts.rows)
        m_parts.rows->ensureVisible(*win, "single_window_show", std::make_shared<ShownWish>(*this));
}

void SingleWindowManager::Hide()
{
    std::shared_ptr<SingleWindowSurface> win;
    {
        std::lock_guard lk(m_mu);
        // Cleared first, so that a visibility check running meanwhile no longer wants the window
        // and does not bring it back.
        m_shown = false;
        win = m_win;
    }
    if (!win)
        return;
    // Read before hiding, so the next Show in this run returns to the place where the operator
    // left the window.
    rememberPosition(win->id());
    if (m_parts.frame)
        m_parts.frame->bumpVisibilityGen(win->id());
    onMain([&] { win->hide(); });
}

void SingleWindowManager::SaveLayout()
{
    std::shared_ptr<SingleWindowSurface> win;
    std::optional<std::pair<int, int>> pos;
    float width;
    {
        std::lock_guard lk(m_mu);
        win = m_win;
        pos = m_lastPos;
        width = m_width;
    }
    // The live position is preferred. Without a window, or when it cannot be read, the last
    // remembered one is saved, and with neither the stored position stays as it was.
    if (win)
        if (auto p = m_parts.ctl->GetPosition(win->id())) {
            pos = std::pair { p->x, p->y };
            std::lock_guard lk(m_mu);
            m_lastPos = pos;
        }
    if (pos) {
        m_parts.prefs->SetString(kPosXPref, std::to_string(pos->first));
        m_parts.prefs->SetString(kPosYPref, std::to_string(pos->second));
    }
    // The cast matters: std::to_string of a float would write "640.000000", which readInt rejects,
    // and the next start would fall back to the default width.
    m_parts.prefs->SetString(kWidthPref, std::to_string(int(width)));
}

void SingleWindowManager::applyAlwaysOnTop()
{
    std::shared_ptr<SingleWindowSurface> win;
    {
        std::lock_guard lk(m_mu);
        win = m_win;
    }
    // Whether the window is top-most is known only to the frame port, so without one the native
    // state is left alone.
    if (!win || !m_parts.frame)
        return;
    (void)m_parts.ctl->SetAlwaysOnTop(win->id(), m_parts.frame->topMost());
}

// ---- looking inside ----

WindowId SingleWindowManager::window() const
{
    std::lock_guard lk(m_mu);
    return m_win ? m_win->id() : nullptr;
}

float SingleWindowManager::width() const
{
    std::lock_guard lk(m_mu);
    return m_width;
}

std::shared_ptr<SourceStreamDisplay> SingleWindowManager::rowDisplay(const std::string& key) const
{
    auto r = row(key);
    return r ? r->display : nullptr;
}

std::optional<toolkit::Color> SingleWindowManager::rowBackground(const std::string& key) const
{
    auto r = row(key);
    if (!r)
        return std::nullopt;
    return r->bg->fillColor;
}

std::optional<float> SingleWindowManager::rowHeight(const std::string& key) const
{
    auto r = row(key);
    if (!r)
        return std::nullopt;
    return r->height;
}

std::vector<toolkit::ObjectPtr> SingleWindowManager::laidOut() const
{
    std::lock_guard lk(m_mu);
    // Returns a copy of the list, dividers included: two visible rows give three objects.
    return m_rowsBox ? m_rowsBox->objects() : std::vector<toolkit::ObjectPtr> {};
}

} // namespace ui
