/*
 * Stores an APIError as the detail of a core::Error and finds it again by type, so callers
 * recognise a service answer without reading the error text.
 */
#include "internal/billing/APIError.h"

#include "internal/core/Format.h"

namespace billing {

core::Error APIError::error() const
{
    return core::Error::withDetail(core::sprintf("billing server error (%d): %s", StatusCode, Code), *this);
}

bool APIError::Is(const core::Error& err) const
{
    const APIError* other = asAPIError(err);
    return other && other->Code == Code;
}

const APIError* asAPIError(const core::Error& err) { return err.detail<APIError>(); }

bool isUnreadableAnswer(const core::Error& err) { return err.detail<UnreadableAnswer>() != nullptr; }

} // namespace billing
