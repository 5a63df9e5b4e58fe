#include "toolkit/text/Fallback.h"

#include <shared_mutex>
#include <unordered_map>

namespace toolkit {

namespace {
std::shared_mutex g_listMu;
std::vector<ResourcePtr> g_list;

std::shared_mutex g_facesMu;
std::unordered_map<std::string, FacePtr> g_faces;
}

void SetFallbackFonts(std::vector<ResourcePtr> fonts)
{
    std::erase(fonts, nullptr);
    std::unique_lock lk(g_listMu);
    g_list = std::move(fonts);
}

std::vector<ResourcePtr> FallbackFonts()
{
    std::shared_lock lk(g_listMu);
    return g_list;
}

FaceList fallbackFaces()
{
    FaceList out;
    for (auto& res : FallbackFonts()) {
        FacePtr face;
        {
            std::shared_lock lk(g_facesMu);
            if (auto it = g_faces.find(res->name); it != g_faces.end())
                face = it->second;
        }
        if (!face) {
            face = loadMeasureFont(res);
            if (!face)
                continue;
            std::unique_lock lk(g_facesMu);
            g_faces[res->name] = face;
        }
        out.push_back(std::move(face));
    }
    return out;
}

} // namespace toolkit
