#pragma once

#include <cstdint>
#include <string>

// The operator's session with the web service as the rooms follow it: what
// a room takes up for the user at login and lets go at logout. The account
// room runs the login and logout; every room that follows them offers one of
// these, and the account calls them in the order they were added. UI thread.
namespace ui {

// Who logged in, as the rooms that follow need it (the token stays with the
// account).
struct SessionUser {
    std::int64_t userID = 0;
    // Empty when the service named nobody.
    std::string userName;
};

class AccountSessionPort {
public:
    virtual ~AccountSessionPort() = default;
    // After the account holds the token and the settings sync knows the user.
    virtual void onLogin(const SessionUser& user) = 0;
    // After the settings sync stopped, before the account ends the session.
    virtual void onLogout() = 0;
};

} // namespace ui
