/*
 * Keeps GL textures for canvas objects, keyed by id, and for rendered content, keyed by string,
 * and uploads pixels into them. forObject() returns a held entry whose version matches, or else
 * has upload() reuse, widen or reallocate the texture and stores the entry it gives back. A dying
 * object's ticket puts its id and serial in the graveyard, which endFrame() empties before it
 * drops entries by age and byte count. Ages are measured from m_now, so setNow() must run before a
 * frame's lookups.
 */
#include "toolkit/gl/TextureCache.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <optional>

#include "toolkit/CanvasObject.h"
#include "toolkit/gl/GL.h"

namespace toolkit {

namespace {

// Held by an object with a texture; tells the cache when the object is gone.
struct Ticket {
    // Called unconditionally by the destructor, so it must be set before the ticket is dropped.
    std::function<void()> bury;
    ~Ticket() { bury(); }
};

} // namespace

TextureCache::TextureCache()
    : m_graveyard(std::make_shared<Graveyard>())
{
}

// Makes no GL call: textures still held are deleted by clear(), which needs a current context.
TextureCache::~TextureCache() = default;

// Works on a copy of the entry and returns it changed; `version` and `ticket` pass through for the
// caller to handle. The texture is left bound to GL_TEXTURE_2D.
TextureCache::Entry TextureCache::upload(const RgbaImage& src, Entry e, bool exact, int keptColumns)
{
    // A premultiplied image (every line a subtitle paints) goes up as it is:
    // a copy would cost as much as the upload.
    std::optional<RgbaImage> converted;
    if (!src.premultiplied)
        converted = premultiply(src);
    const RgbaImage& img = converted ? *converted : src;
    // A 0 by 0 image still gets a texture of one clear texel, while the entry records its true
    // size of 0.
    const int w = std::max(img.width, 1), h = std::max(img.height, 1);
    bool fits = e.texture && e.allocWidth >= w && e.allocHeight >= h && (!exact || (e.allocWidth == w && e.allocHeight == h));
    // Pixels that outgrow their texture's width at the same height (a line
    // typed further) get room to grow again: until they do, new columns go
    // up alone.
    const bool widens = !fits && !exact && e.texture && e.allocHeight == h && w > e.allocWidth;
    if (!e.texture)
        glGenTextures(1, &e.texture);
    glBindTexture(GL_TEXTURE_2D, e.texture);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    static const uint8_t clearPixel[4] = {};
    const uint8_t* pixels = img.empty() ? clearPixel : img.pixels.data();
    if (widens) {
        // Doubles the width up to the limit, but leaves at least one column for the repeated edge.
        // From 100 to 110 pixels gives 200; from 4000 to 5000 gives 5001, as the limit of 4096 is
        // too small.
        const int room = std::max(w + 1, std::min(2 * e.allocWidth, kMaxGrownWidth));
        // The new storage has undefined content, so no column counts as kept. The filter and wrap
        // settings belong to the texture and survive from its first allocation.
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, room, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
        e.allocWidth = room;
        fits = true;
        keptColumns = 0;
    }
    // The columns before `keep` hold these pixels already (the caller
    // checked the texture holds the version they come from).
    const int keep = fits && !img.empty() && !exact && e.height == h ? std::clamp(keptColumns, 0, w - 1) : 0;
    const uint64_t before = e.contentId;
    if (fits) {
        // Linear filtering reads one texel past the pixels: repeat the edge
        // there, as clamping to the edge would.
        // The edge goes up on its own, so the pixels are not copied for it.
        int pw = std::min(w + 1, e.allocWidth), ph = std::min(h + 1, e.allocHeight);
        if (keep > 0) {
            // The row length makes GL step over whole source rows while it takes part of each.
            // With w = 120 and keep = 100, it reads 20 columns starting 400 bytes in. Set back to
            // 0 afterwards, or later uploads would use this width.
            glPixelStorei(GL_UNPACK_ROW_LENGTH, w);
            glTexSubImage2D(GL_TEXTURE_2D, 0, keep, 0, w - keep, h, GL_RGBA, GL_UNSIGNED_BYTE, pixels + size_t(keep) * 4);
            glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
        } else {
            glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
        }
        if (pw > w) {
            glPixelStorei(GL_UNPACK_ROW_LENGTH, w);
            glTexSubImage2D(GL_TEXTURE_2D, 0, w, 0, 1, h, GL_RGBA, GL_UNSIGNED_BYTE, pixels + size_t(w - 1) * 4);
            glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
        }
        if (ph > h) {
            // The repeated row also needs the corner texel, a copy of the last pixel, when there
            // is a repeated column.
            std::vector<uint8_t> lastRow(size_t(pw) * 4);
            const uint8_t* row = pixels + size_t(h - 1) * w * 4;
            std::memcpy(lastRow.data(), row, size_t(w) * 4);
            if (pw > w)
                std::memcpy(lastRow.data() + size_t(w) * 4, row + size_t(w - 1) * 4, 4);
            // The kept columns have their repeated row already: `keep` is above 0 only when the
            // height is unchanged, so that row lies in the same place.
            glTexSubImage2D(GL_TEXTURE_2D, 0, keep, h, pw - keep, 1, GL_RGBA, GL_UNSIGNED_BYTE, lastRow.data() + size_t(keep) * 4);
        }
        m_uploaded += size_t(pw - keep) * ph * 4;
    } else {
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
        e.allocWidth = w;
        e.allocHeight = h;
        m_uploaded += size_t(w) * h * 4;
    }
    e.width = img.width;
    e.height = img.height;
    e.lastUsed = m_now;
    // The content id from before this upload, since the line below replaces it.
    e.basis = keep > 0 ? before : 0;
    e.keptColumns = keep;
    e.contentId = ++m_contentIds;
    return e;
}

const TextureCache::Entry* TextureCache::findObject(uint64_t objectId, uint64_t version)
{
    auto it = m_objects.find(objectId);
    if (it == m_objects.end() || it->second.version != version)
        return nullptr;
    // A hit counts as use, which puts off the entry's removal by age. The pointer holds until
    // endFrame() or clear() drops the entry.
    it->second.lastUsed = m_now;
    return &it->second;
}

const TextureCache::Entry& TextureCache::forObject(CanvasObject& object, uint64_t version, const RgbaImage& img, bool exact,
    int keptColumns)
{
    auto it = m_objects.find(object.id());
    if (it != m_objects.end() && it->second.version == version
        && (!exact || (it->second.allocWidth == std::max(it->second.width, 1) && it->second.allocHeight == std::max(it->second.height, 1)))) {
        // A texture with spare room does not get here when `exact` is asked, even at the same
        // version: tiling would show the room.
        it->second.lastUsed = m_now;
        return it->second;
    }
    if (it == m_objects.end()) {
        Entry fresh;
        fresh.ticket = ++m_tickets;
        auto t = std::make_shared<Ticket>();
        // Captures the id and serial rather than the object, and only a weak reference, so a
        // ticket may outlive the cache. It makes no GL call, so the object can die without a
        // context.
        t->bury = [g = std::weak_ptr<Graveyard>(m_graveyard), id = object.id(), serial = fresh.ticket] {
            if (auto yard = g.lock()) {
                std::lock_guard lk(yard->mu);
                yard->gone.emplace_back(id, serial);
            }
        };
        object.setTextureTicket(std::move(t));
        it = m_objects.emplace(object.id(), fresh).first;
    }
    // Kept columns are relative to the version before: an entry that missed
    // it holds other pixels.
    const bool fromPrevious = it->second.texture && it->second.version + 1 == version;
    // With version 7 held, version 8 may keep columns; version 9 goes up whole.
    Entry e = upload(img, it->second, exact, fromPrevious ? keptColumns : 0);
    e.version = version;
    return it->second = e;
}

bool TextureCache::hasWork() const
{
    {
        std::lock_guard lk(m_graveyard->mu);
        if (!m_graveyard->gone.empty())
            return true;
    }
    // The same tests as in endFrame(); the two must change together.
    return m_contentBytes > kContentByteCap || m_now - m_lastSweep >= std::chrono::seconds(1);
}

void TextureCache::endFrame()
{
    std::vector<std::pair<uint64_t, uint64_t>> gone;
    {
        std::lock_guard lk(m_graveyard->mu);
        // Swapped out so that the lock is not held during the GL calls.
        gone.swap(m_graveyard->gone);
    }
    for (auto [id, serial] : gone) {
        // A ticket replaced after its entry aged out names an older serial.
        if (auto it = m_objects.find(id); it != m_objects.end() && it->second.ticket == serial) {
            glDeleteTextures(1, &it->second.texture);
            m_objects.erase(it);
        }
    }
    const bool timed = m_now - m_lastSweep >= std::chrono::seconds(1);
    if (!timed && m_contentBytes <= kContentByteCap)
        return;
    m_lastSweep = m_now;
    // `bytes` is null for objects, because m_contentBytes counts the textures in m_text alone.
    auto sweep = [&](auto& map, core::Duration maxAge, size_t* bytes) {
        for (auto it = map.begin(); it != map.end();) {
            if (m_now - it->second.lastUsed > maxAge) {
                if (bytes)
                    *bytes -= it->second.bytes();
                glDeleteTextures(1, &it->second.texture);
                it = map.erase(it);
            } else {
                ++it;
            }
        }
    };
    sweep(m_objects, kObjectMaxAge, nullptr);
    sweep(m_text, kContentMaxAge, &m_contentBytes);
    // Goes down to three quarters of the cap (24 of 32 MiB), so that the next new texture does not
    // set off another pass at once.
    if (m_contentBytes > kContentByteCap) {
        std::vector<std::pair<core::TimePoint, std::string>> byAge;
        for (auto& [k, e] : m_text)
            byAge.emplace_back(e.lastUsed, k);
        std::sort(byAge.begin(), byAge.end());
        for (auto& [t, k] : byAge) {
            if (m_contentBytes <= kContentByteCap * 3 / 4)
                break;
            auto it = m_text.find(k);
            m_contentBytes -= it->second.bytes();
            glDeleteTextures(1, &it->second.texture);
            m_text.erase(it);
        }
    }
}

size_t TextureCache::bytes() const
{
    size_t n = m_contentBytes;
    for (auto& [k, e] : m_objects)
        n += e.bytes();
    return n;
}

void TextureCache::clear()
{
    for (auto& [k, e] : m_objects)
        glDeleteTextures(1, &e.texture);
    for (auto& [k, e] : m_text)
        glDeleteTextures(1, &e.texture);
    m_objects.clear();
    m_text.clear();
    m_contentBytes = 0;
    // m_tickets is not reset, so tickets that live objects still hold cannot match the serial of a
    // later entry.
    std::lock_guard lk(m_graveyard->mu);
    m_graveyard->gone.clear();
}

} // namespace toolkit
