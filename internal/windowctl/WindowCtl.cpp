/*
 * Passes window requests to the platform's window control, checking for null windows first and
 * rewording the platform's errors on the way back. Blending keeps state here: SetOpacity,
 * SetColorKey and SetNoActivate edit one record per window in m_layered, copy it under m_mu and
 * give the copy to applyBlend after unlocking. VisibilityState reads the same record back. The
 * handler set in the constructor also locks m_mu, so native calls are made without holding it.
 */
#include "internal/windowctl/WindowCtl.h"

#include <algorithm>
#include <cmath>

namespace windowctl {

namespace {

const core::Error& nilWindow()
{
    static const core::Error e("window is nil");
    return e;
}

// The platform's errors in the texts callers compare and log.
core::Error translate(const core::Error& e)
{
    if (e.is(platform::ErrNativeWindowMissing))
        return ErrWindowNotReady;
    if (e.is(platform::ErrToolkitGone))
        return core::Error("window handle unavailable (GLFW terminated): " + e.message(), e);
    return e;
}

// Leaves a success untouched and rewrites only the error, so a native call's result can be wrapped
// and returned in one expression.
template<class T>
core::Result<T> translated(core::Result<T> r)
{
    if (!r)
        return std::unexpected(translate(r.error()));
    return r;
}

// Red goes in the lowest byte: red 0x12, green 0x34, blue 0x56 give 0x563412. applyBlend unpacks
// the key in the same order.
std::uint32_t colorRef(Colour c) { return c.red | std::uint32_t(c.green) << 8 | std::uint32_t(c.blue) << 16; }

} // namespace

WindowCtl::WindowCtl(platform::WindowControl& native)
    : m_native(native)
{
    // Dropping the record with the native window means a later one under the same id starts with
    // no opacity or colour key recorded.
    m_native.setNativeGoneHandler([this](WindowId w) {
        std::lock_guard lk(m_mu);
        m_layered.erase(w);
    });
}

// The handler captures this, so it must be taken off before m_mu and m_layered are destroyed.
WindowCtl::~WindowCtl() { m_native.setNativeGoneHandler({}); }

core::Result<> WindowCtl::SetBorderless(WindowId w, bool on)
{
    if (!w)
        return std::unexpected(nilWindow());
    return translated(m_native.setBorderless(w, on));
}

core::Result<> WindowCtl::SetManualChangeCallback(WindowId w, std::function<void()> fn)
{
    if (!w)
        return std::unexpected(nilWindow());
    return translated(m_native.setManualChangeCallback(w, std::move(fn)));
}

core::Result<> WindowCtl::SetResizeWidthOnly(WindowId w, bool on)
{
    if (!w)
        return std::unexpected(nilWindow());
    return translated(m_native.setResizeWidthOnly(w, on));
}

core::Result<> WindowCtl::SetAlwaysOnTop(WindowId w, bool on)
{
    if (!w)
        return std::unexpected(nilWindow());
    TRY(translated(m_native.setFloating(w, on)));
    // Lowering comes after the floating state is cleared, and is not tried when clearing it
    // failed.
    if (!on)
        TRY(translated(m_native.lower(w)));
    return {};
}

void WindowCtl::applyLayeredStyle(Layered& l)
{
    // SetOpacity sets layered without touching colorKeyFlag, so the two can differ. After
    // SetOpacity(0.5) with no colour key, a SetNoActivate call finds true against false and resets
    // the record, which returns the window to full opacity. When they agree, the attributes are
    // kept.
    if (l.layered != l.colorKeyFlag) {
        l.layered = l.colorKeyFlag;
        l.hasAttributes = false;
        l.key = 0;
        l.alpha = 0;
        l.flags = 0;
        l.opacity = 1;
    }
}

// Translates a record into the native blend. Without the style or its attributes it sends no key
// and opacity 1, which is how an earlier blend is undone.
core::Result<> WindowCtl::applyBlend(WindowId w, const Layered& l)
{
    std::optional<platform::KeyColour> key;
    float opacity = 1;
    if (l.layered && l.hasAttributes) {
        if (l.flags & kLayeredColourKey)
            key = platform::KeyColour { std::uint8_t(l.key & 0xFF), std::uint8_t(l.key >> 8 & 0xFF),
                std::uint8_t(l.key >> 16 & 0xFF) };
        if (l.flags & kLayeredAlpha)
            opacity = l.opacity;
    }
    return translated(m_native.setBlend(w, key, opacity));
}

core::Result<> WindowCtl::SetOpacity(WindowId w, float alpha)
{
    if (!w)
        return std::unexpected(nilWindow());
    if (!(alpha >= 0)) // NaN too
        alpha = 0;
    alpha = std::min(alpha, 1.0f);
    Layered l;
    {
        // operator[] creates a default record on a window's first use.
        std::lock_guard lk(m_mu);
        auto& rec = m_layered[w];
        if (alpha < 1) {
            rec.layered = true;
            rec.hasAttributes = true;
            rec.key = 0;
            // The byte is what VisibilityState reports; the native side gets the float. 0.5 is
            // 127.5 and rounds to 128, and 0.999 rounds to 255 yet still counts as layered.
            rec.alpha = std::uint8_t(std::lround(alpha * 255));
            // Assigned rather than combined, so opacity replaces a colour key in the blend.
            // SetColorKey does the same in reverse.
            rec.flags = kLayeredAlpha;
            rec.opacity = alpha;
        } else {
            // Full opacity needs no layering at all.
            rec.layered = false;
            // colorKeyFlag stays as it was. If it is on, the next applyLayeredStyle brings the
            // style back without attributes, so the old key does not reappear.
            rec.hasAttributes = false;
            rec.key = 0;
            rec.alpha = 0;
            rec.flags = 0;
            rec.opacity = 1;
        }
        // The copy lets the native call run after m_mu is released; the native-gone handler would
        // deadlock if it ran on this thread with the lock held.
        l = rec;
    }
    return applyBlend(w, l);
}

core::Result<> WindowCtl::SetColorKey(WindowId w, Colour c, bool on)
{
    if (!w)
        return std::unexpected(nilWindow());
    Layered l;
    {
        std::lock_guard lk(m_mu);
        auto& rec = m_layered[w];
        rec.colorKeyFlag = on;
        applyLayeredStyle(rec);
        // Turning the key off needs no branch: applyLayeredStyle has already cleared the style and
        // its attributes, including an opacity set since.
        if (on) {
            rec.hasAttributes = true;
            rec.key = colorRef(c);
            rec.alpha = 0;
            rec.flags = kLayeredColourKey;
            rec.opacity = 1;
        }
        l = rec;
    }
    return applyBlend(w, l);
}

core::Result<> WindowCtl::SetNoActivate(WindowId w, bool on)
{
    if (!w)
        return std::unexpected(nilWindow());
    Layered l;
    {
        std::lock_guard lk(m_mu);
        auto& rec = m_layered[w];
        rec.noActivateFlag = on;
        // Besides storing the flag, this settles the style again, so the blend has to be sent once
        // more below even though no colour or opacity was passed in.
        applyLayeredStyle(rec);
        l = rec;
    }
    TRY(translated(m_native.setNoActivate(w, on)));
    return applyBlend(w, l);
}

core::Result<> WindowCtl::SendToBack(WindowId w)
{
    if (!w)
        return {};
    return translated(m_native.lower(w));
}

core::Result<> WindowCtl::BringToFront(WindowId w)
{
    if (!w)
        return {};
    return translated(m_native.raiseAndFocus(w));
}

core::Result<Point> WindowCtl::GetPosition(WindowId w)
{
    if (!w)
        return std::unexpected(nilWindow());
    auto r = TRY(translated(m_native.outerRect(w)));
    return Point { r.x, r.y };
}

core::Result<> WindowCtl::SetPosition(WindowId w, int x, int y)
{
    if (!w)
        return std::unexpected(nilWindow());
    // setOuterRect takes position and size as separate optionals; nullopt marks the half this call
    // does not supply.
    return translated(m_native.setOuterRect(w, platform::NativePoint { x, y }, std::nullopt));
}

core::Result<Size> WindowCtl::GetOuterSize(WindowId w)
{
    if (!w)
        return std::unexpected(nilWindow());
    auto r = TRY(translated(m_native.outerRect(w)));
    return Size { r.width, r.height };
}

core::Result<> WindowCtl::SetOuterSize(WindowId w, int width, int height)
{
    if (!w)
        return std::unexpected(nilWindow());
    return translated(m_native.setOuterRect(w, std::nullopt, platform::NativeSize { width, height }));
}

core::Result<> WindowCtl::SetOuterBounds(WindowId w, int x, int y, int width, int height)
{
    if (!w)
        return std::unexpected(nilWindow());
    return translated(
        m_native.setOuterRect(w, platform::NativePoint { x, y }, platform::NativeSize { width, height }));
}

core::Result<Rect> WindowCtl::PrimaryWorkArea()
{
    auto r = TRY(translated(m_native.primaryWorkArea()));
    return Rect { r.x, r.y, r.width, r.height };
}

core::Result<Rect> WindowCtl::WorkAreaFor(WindowId w)
{
    if (!w)
        return std::unexpected(nilWindow());
    auto r = TRY(translated(m_native.workAreaFor(w)));
    return Rect { r.x, r.y, r.width, r.height };
}

core::Result<Point> WindowCtl::GetCursorPosition()
{
    auto p = TRY(translated(m_native.cursorPosition()));
    return Point { p.x, p.y };
}

core::Result<WindowVisibility> WindowCtl::VisibilityState(WindowId w)
{
    if (!w)
        return std::unexpected(nilWindow());
    auto f = TRY(translated(m_native.facts(w)));
    WindowVisibility v;
    v.visible = f.visible;
    v.minimized = f.minimized;
    v.x = f.outer.x;
    v.y = f.outer.y;
    v.width = f.outer.width;
    v.height = f.outer.height;
    // Locked only after facts has returned, so the native state and the record are read one after
    // the other, not as one snapshot.
    std::lock_guard lk(m_mu);
    if (auto it = m_layered.find(w); it != m_layered.end()) {
        const auto& l = it->second;
        v.layered = l.layered;
        // Key, alpha and flags keep their zero defaults unless attributes are in force, so
        // hasLayeredAttributes must be checked before reading them.
        if (l.layered && l.hasAttributes) {
            v.hasLayeredAttributes = true;
            v.colorKey = l.key;
            v.alpha = l.alpha;
            v.layeredFlags = l.flags;
        }
    }
    return v;
}

core::Result<std::optional<std::string>> WindowCtl::OpenFile(WindowId owner, const std::string& title,
    const std::string& filterName, const std::vector<std::string>& patterns, const std::string& initialDir,
    std::stop_token stop)
{
    platform::OpenFileRequest req;
    req.stop = std::move(stop);
    // outerRect serves only as a probe here: an error means the owner has no usable native window,
    // and the dialog then opens without an owner instead of failing.
    if (owner && m_native.outerRect(owner))
        req.owner = owner;
    req.title = title;
    req.filterName = filterName;
    req.patterns = patterns;
    req.initialDir = initialDir;
    return translated(m_native.openFile(req));
}

core::Result<> WindowCtl::RevealInExplorer(const std::string& path) { return translated(m_native.revealFile(path)); }

} // namespace windowctl
