/*
 * Fills the process's memory figures from the C library's allocator statistics, in bytes.
 */
#include "internal/ui/runtime/RuntimeFigures.h"

#include <malloc.h>

namespace ui {

MemoryFigures readProcessMemory()
{
    struct mallinfo2 mi = mallinfo2();
    MemoryFigures m;
    m.inUse = mi.uordblks + mi.hblkhd;
    m.fromSystem = mi.arena + mi.hblkhd;
    return m;
}

} // namespace ui
