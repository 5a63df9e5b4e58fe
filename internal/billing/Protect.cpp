/*
 * Forwards to the protector's protect or unprotect, handing back its result or error unchanged.
 */
#include "internal/billing/Protect.h"

namespace billing {

core::Result<std::string> dpapiWith(platform::DataProtector& protector, std::string_view data, std::string_view entropy,
    bool protect)
{
    return protect ? protector.protect(data, entropy) : protector.unprotect(data, entropy);
}

} // namespace billing
