#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "internal/core/Clock.h"
#include "toolkit/image/RgbaImage.h"

namespace toolkit {

class CanvasObject;

// GPU textures of images, rasters and rendered icons. All windows' contexts
// share one texture namespace, so one cache serves them all. Main thread
// only; a GL context of the shared group must be current.
//
// An object's texture belongs to the object: new pixels go into the same
// texture (a new allocation only when they do not fit), and it is freed at
// the first frame end after the object is destroyed. Textures keyed by
// content age by time: unused for a while, or past a byte cap (least
// recently used first), they are deleted at a frame end.
class TextureCache {
public:
    struct Entry {
        unsigned texture = 0;
        int width = 0; // the pixels' size
        int height = 0;
        int allocWidth = 0; // the texture's size (at least the pixels')
        int allocHeight = 0;
        uint64_t version = 0;
        // Changes with every upload, and never repeats: whoever remembers
        // what a texture showed compares this, not the GL name, which a
        // later texture may get.
        uint64_t contentId = 0;
        // After an upload of only the columns from `keptColumns` on: the
        // content the columns before them still show; 0 after a whole one.
        uint64_t basis = 0;
        int keptColumns = 0;
        core::TimePoint lastUsed {};
        float baseline = 0; // rendered texts: the margin above the line, in pixels
        uint64_t ticket = 0; // objects: the serial of the ticket the object holds
        // The part of the texture the pixels cover.
        float u1() const { return allocWidth ? float(width) / float(allocWidth) : 1; }
        float v1() const { return allocHeight ? float(height) / float(allocHeight) : 1; }
        size_t bytes() const { return size_t(std::max(allocWidth, 1)) * size_t(std::max(allocHeight, 1)) * 4; }
    };

    static constexpr auto kContentMaxAge = std::chrono::seconds(10);
    static constexpr auto kObjectMaxAge = std::chrono::seconds(120);
    static constexpr size_t kContentByteCap = 32u << 20;
    // How wide a texture that grew may be made ahead of its pixels.
    static constexpr int kMaxGrownWidth = 4096;

    TextureCache();
    ~TextureCache();

    // The time stamped on entries used from now on (the driver sets it at
    // every frame).
    void setNow(core::TimePoint now) { m_now = now; }

    // The object's texture, with the pixels uploaded again when `version`
    // changed. `exact`: the texture must have the pixels' size (tiling).
    // `keptColumns`: the pixels equal those of version − 1 in their columns
    // from the left up to this; when the texture holds that version and the
    // pixels fit, only the other columns go up.
    const Entry& forObject(CanvasObject& object, uint64_t version, const RgbaImage& img, bool exact = false,
        int keptColumns = 0);
    // The cached entry for an object at this version, if any.
    const Entry* findObject(uint64_t objectId, uint64_t version);
    // The texture of a rendered icon keyed by everything that changes its
    // pixels; `render` runs only on a miss.
    template<class Render>
    const Entry& forText(const std::string& key, Render&& render)
    {
        auto it = m_text.find(key);
        if (it != m_text.end()) {
            it->second.lastUsed = m_now;
            return it->second;
        }
        ++m_textMisses;
        float baseline = 0;
        RgbaImage img = render(baseline);
        Entry e = upload(img, Entry {}, true);
        e.baseline = baseline;
        m_contentBytes += e.bytes();
        return m_text.emplace(key, e).first->second;
    }

    // Ends a frame: frees the textures of destroyed objects and those that
    // aged out or exceed the byte cap.
    void endFrame();
    // Whether endFrame has anything to free (it needs a current context).
    bool hasWork() const;
    void clear();

    uint64_t textMisses() const { return m_textMisses; }
    size_t size() const { return m_objects.size() + m_text.size(); }
    // Bytes of all textures held, and bytes uploaded since start.
    size_t bytes() const;
    uint64_t uploadedBytes() const { return m_uploaded; }

private:
    // Ids of destroyed objects whose textures wait for a frame end; shared
    // with the objects' tickets, which may outlive the cache.
    struct Graveyard {
        std::mutex mu;
        std::vector<std::pair<uint64_t, uint64_t>> gone; // object id, ticket serial
    };

    Entry upload(const RgbaImage& img, Entry e, bool exact, int keptColumns = 0);

    std::unordered_map<uint64_t, Entry> m_objects;
    std::unordered_map<std::string, Entry> m_text;
    std::shared_ptr<Graveyard> m_graveyard;
    core::TimePoint m_now {};
    core::TimePoint m_lastSweep {};
    size_t m_contentBytes = 0;
    uint64_t m_textMisses = 0;
    uint64_t m_uploaded = 0;
    uint64_t m_tickets = 0;
    uint64_t m_contentIds = 0;
};

} // namespace toolkit
