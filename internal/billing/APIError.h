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

// A 2xx answer whose body does not read as the record asked for (cut short,
// not JSON, values of the wrong type, a login without a token): the service
// answered, with nothing the program can use. Carried as the detail of the
// decode error.
struct UnreadableAnswer {
    int StatusCode = 0;
};
bool isUnreadableAnswer(const core::Error& err);

// A login or registration answer that reads but holds no token.
inline const core::Error errNoLoginToken { "billing: the login answer holds no token" };

inline const core::Error errSettingsSyncUnsupported { "billing: server does not support settings sync" };
inline const core::Error errMeetingAIUnsupported { "billing server does not support meeting AI" };

} // namespace billing
