#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <utility>

#include "internal/core/Result.h"
#include "internal/platform/DataProtector.h"

namespace billing {

// A saved login is a few hundred bytes; a larger file is refused unread.
inline constexpr std::size_t MaxSavedLoginBytes = 8u << 10;

// The saved login (user name and password of the last successful login),
// protected for this user on this machine. Load runs once while the login
// page is built and Save after a successful login; they are never called at
// the same time, so the store holds no lock.
class SessionStore {
public:
    SessionStore(std::filesystem::path path, platform::DataProtector& protector);

    const std::filesystem::path& path() const { return m_path; }

    // The saved user name and password; two empty strings when there is no
    // file or it cannot be opened here. An older plain file is rewritten in
    // the protected form. Anything but a regular file (or a link to one) of
    // at most MaxSavedLoginBytes that can be read (a FIFO, a device, a file
    // of no permission) is an error and stays, and so is a file that is not
    // JSON; refused() then says why.
    core::Result<std::pair<std::string, std::string>> Load();
    // A file the last Load refused is set aside first ("<name>.bad", ...),
    // never written over; when that fails, nothing is saved.
    core::Result<> Save(std::string_view username, std::string_view password);
    // Why the last Load left the file unread; the empty error otherwise.
    const core::Error& refused() const { return m_refused; }

    core::Result<std::string> protectSession(std::string_view data);
    core::Result<std::string> unprotectSession(std::string_view blob);

private:
    std::filesystem::path m_path;
    platform::DataProtector& m_protector;
    core::Error m_refused;
};

// billing_session.json in ~/.simulTalk of `env`'s home;
// "./billing_session.json" when the home folder is unknown.
std::filesystem::path DefaultSessionPath(const core::Environment& env);

// The store at `path`, or at DefaultSessionPath(env) when `path` is blank.
SessionStore NewSessionStore(const core::Environment& env, std::string_view path, platform::DataProtector& protector);

} // namespace billing
