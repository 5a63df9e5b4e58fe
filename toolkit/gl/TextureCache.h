#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>

#include "toolkit/image/RgbaImage.h"

namespace toolkit {

// GPU textures of images, rasters and rendered texts. All windows' contexts
// share one texture namespace, so one cache serves them all. Entries unused
// for a while are deleted at the end of a frame. Main thread only; a GL
// context must be current.
class TextureCache {
public:
    struct Entry {
        unsigned texture = 0;
        int width = 0;
        int height = 0;
        uint64_t version = 0;
        uint64_t lastUsed = 0;
        float baseline = 0; // rendered texts: the margin above the line, in pixels
    };

    // The texture for an object, uploaded again when `version` changed.
    const Entry& forObject(uint64_t objectId, uint64_t version, const RgbaImage& img);
    // The cached entry for an object at this version, if any.
    const Entry* findObject(uint64_t objectId, uint64_t version);
    // The texture of a rendered text (or icon) keyed by everything that
    // changes its pixels; `render` runs only on a miss.
    template<class Render>
    const Entry& forText(const std::string& key, Render&& render)
    {
        auto it = m_text.find(key);
        if (it != m_text.end()) {
            it->second.lastUsed = m_frame;
            return it->second;
        }
        ++m_textMisses;
        float baseline = 0;
        RgbaImage img = render(baseline);
        Entry e = upload(img, 0);
        e.baseline = baseline;
        return m_text.emplace(key, e).first->second;
    }

    // Ends a frame: drops textures unused for `maxAge` frames.
    void endFrame(uint64_t maxAge = 600);
    void clear();
    uint64_t textMisses() const { return m_textMisses; }
    size_t size() const { return m_objects.size() + m_text.size(); }

private:
    Entry upload(const RgbaImage& img, unsigned reuse);

    std::unordered_map<uint64_t, Entry> m_objects;
    std::unordered_map<std::string, Entry> m_text;
    uint64_t m_frame = 1;
    uint64_t m_textMisses = 0;
};

} // namespace toolkit
