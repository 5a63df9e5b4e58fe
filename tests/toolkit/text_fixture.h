/*
 * Loads the Noto faces the text tests measure and draw with, straight from the system's font
 * folders. A test makes a ScriptFaces, passes it to REQUIRE_FONTS, and only then uses the faces or
 * the interface list, since a face whose file is missing is null.
 */
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "toolkit/Resource.h"
#include "toolkit/text/Face.h"

// Faces from the system's Noto packages (installed by scripts/setup).
inline toolkit::FacePtr systemFace(const std::string& file)
{
    // The folder differs by font format, so both are tried and the first that has the file wins.
    for (auto dir : { "/usr/share/fonts/truetype/noto/", "/usr/share/fonts/opentype/noto/" }) {
        auto r = toolkit::loadResourceFromPath(std::string(dir) + file);
        if (r)
            return toolkit::loadMeasureFont(*r);
    }
    return nullptr;
}

struct ScriptFaces {
    toolkit::FacePtr cjk = systemFace("NotoSansCJK-Regular.ttc");
    // Latin and Hebrew count for complete() but are not in interfaceList(), where Latin text falls
    // to the primary CJK face.
    toolkit::FacePtr latin = systemFace("NotoSans-Regular.ttf");
    toolkit::FacePtr thai = systemFace("NotoSansThai-Regular.ttf");
    toolkit::FacePtr arabic = systemFace("NotoSansArabic-Regular.ttf");
    toolkit::FacePtr devanagari = systemFace("NotoSansDevanagari-Regular.ttf");
    toolkit::FacePtr myanmar = systemFace("NotoSansMyanmar-Regular.ttf");
    toolkit::FacePtr khmer = systemFace("NotoSansKhmer-Regular.ttf");
    toolkit::FacePtr hebrew = systemFace("NotoSansHebrew-Regular.ttf");

    bool complete() const { return cjk && latin && thai && arabic && devanagari && myanmar && khmer && hebrew; }
    // The interface's list: Chinese primary, then the script fallbacks.
    toolkit::FaceList interfaceList() const { return { cjk, thai, arabic, devanagari, myanmar, khmer }; }
};

// GTEST_SKIP returns from the function it stands in, so this has to be used in the test body
// itself; in a helper it would end only the helper.
#define REQUIRE_FONTS(f)                                                 \
    do {                                                                 \
        if (!(f).complete())                                             \
            GTEST_SKIP() << "Noto fonts missing (run scripts/setup)";    \
    } while (0)
