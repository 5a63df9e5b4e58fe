#include "toolkit/gl/TextureCache.h"

#include "toolkit/gl/GL.h"

namespace toolkit {

TextureCache::Entry TextureCache::upload(const RgbaImage& src, unsigned reuse)
{
    RgbaImage img = premultiply(src);
    Entry e;
    e.texture = reuse;
    if (!e.texture)
        glGenTextures(1, &e.texture);
    glBindTexture(GL_TEXTURE_2D, e.texture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    int w = std::max(img.width, 1), h = std::max(img.height, 1);
    static const uint8_t clearPixel[4] = {};
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE,
        img.empty() ? clearPixel : img.pixels.data());
    e.width = img.width;
    e.height = img.height;
    e.lastUsed = m_frame;
    return e;
}

const TextureCache::Entry* TextureCache::findObject(uint64_t objectId, uint64_t version)
{
    auto it = m_objects.find(objectId);
    if (it == m_objects.end() || it->second.version != version)
        return nullptr;
    it->second.lastUsed = m_frame;
    return &it->second;
}

const TextureCache::Entry& TextureCache::forObject(uint64_t objectId, uint64_t version, const RgbaImage& img)
{
    auto it = m_objects.find(objectId);
    if (it != m_objects.end() && it->second.version == version) {
        it->second.lastUsed = m_frame;
        return it->second;
    }
    unsigned reuse = it != m_objects.end() ? it->second.texture : 0;
    Entry e = upload(img, reuse);
    e.version = version;
    return m_objects[objectId] = e;
}

void TextureCache::endFrame(uint64_t maxAge)
{
    ++m_frame;
    auto sweep = [&](auto& map) {
        for (auto it = map.begin(); it != map.end();) {
            if (m_frame - it->second.lastUsed > maxAge) {
                glDeleteTextures(1, &it->second.texture);
                it = map.erase(it);
            } else {
                ++it;
            }
        }
    };
    sweep(m_objects);
    sweep(m_text);
}

void TextureCache::clear()
{
    for (auto& [k, e] : m_objects)
        glDeleteTextures(1, &e.texture);
    for (auto& [k, e] : m_text)
        glDeleteTextures(1, &e.texture);
    m_objects.clear();
    m_text.clear();
}

} // namespace toolkit
