#pragma once

#include "internal/ui/stream/SourceStreamStyle.h"

namespace streamtest {

// A stream style without padding, so widths in the tests are the text's own
// (the block engine at 22: ASCII 11 units, any other code point 22).
inline ui::SourceStreamStyle unpadded(float size = 22)
{
    ui::SourceStreamStyle s;
    s.padding = 0;
    s.textSize = size;
    return s;
}

} // namespace streamtest
