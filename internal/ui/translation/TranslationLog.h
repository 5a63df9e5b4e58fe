#pragma once

#include <string>
#include <string_view>

#include "internal/core/Format.h"
#include "internal/core/Log.h"

// Log helpers of the translation road.
namespace ui {

// One standard-log line made of pieces with one space between them, each
// piece in its plain form (%v), as the road's progress lines are written.
template<class... Args>
void logPieces(const Args&... pieces)
{
    std::string line;
    bool first = true;
    auto add = [&](const core::FmtArg& a) {
        if (!first)
            line.push_back(' ');
        first = false;
        std::string piece;
        a.render(piece, 'v', 0, -1, false, false, false);
        line += piece;
    };
    (add(core::FmtArg(pieces)), ...);
    core::logLine(line);
}

} // namespace ui
