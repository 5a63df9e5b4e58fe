#pragma once

#include <string>

#include "internal/core/Error.h"

namespace billing {

// A non-2xx answer of the web service, carried as the detail of a
// core::Error whose text is "billing server error (<status>): <code>".
struct APIError {
    int StatusCode = 0;
    std::string Code;
    int RetryAfterSeconds = 0;

    core::Error error() const;
    // Whether `err` carries an APIError with the same Code; the status is not
    // compared (a kept 409 "scene_limit_reached" matches any status).
    bool Is(const core::Error& err) const;
};

// The APIError `err` carries, or nullptr.
const APIError* asAPIError(const core::Error& err);

inline const core::Error errSettingsSyncUnsupported { "billing: server does not support settings sync" };
inline const core::Error errMeetingAIUnsupported { "billing server does not support meeting AI" };

} // namespace billing
