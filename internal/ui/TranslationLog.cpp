/*
 * Formats the current local time as HH:MM:SS, using localtime_r so that threads share no static
 * result.
 */
#include "internal/ui/TranslationLog.h"

#include <ctime>

namespace ui {

std::string localClockText()
{
    std::time_t t = std::time(nullptr);
    std::tm local {};
    localtime_r(&t, &local);
    char buf[16];
    std::strftime(buf, sizeof buf, "%H:%M:%S", &local);
    return buf;
}

} // namespace ui
