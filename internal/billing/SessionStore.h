#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "internal/core/Result.h"
#include "internal/core/UserFile.h"
#include "internal/platform/DataProtector.h"

namespace billing {

// A saved login is a few hundred bytes; a larger file is refused unread.
inline constexpr std::size_t MaxSavedLoginBytes = 8u << 10;

// The saved login (user name and password of the last successful login),
// protected for this user on this machine, in a core::UserFile of at most
// MaxSavedLoginBytes. Load runs once while the login page is built and Save
// after a successful login; they are never called at the same time.
class SessionStore {
public:
    SessionStore(std::filesystem::path path, platform::DataProtector& protector);

    const std::filesystem::path& path() const { return m_file.path(); }

    // The saved user name and password; two empty strings when there is no
    // file. An older plain file is rewritten in the protected form. A file
    // that cannot be read or opened here (a FIFO, no permission, not JSON,
    // another user's or machine's, its key gone) is set aside at once; one
    // whose key the user can mend (open to others) stays as it is. Either
    // is an error, and unread() names it.
    core::Result<std::pair<std::string, std::string>> Load();
    // Writes the login whole, over the file as the last Load or Save found
    // it. A file the last Load left unread that still does not read is
    // never written over: the save fails; one that changed since (a login
    // put back) is the user's: it stays and the save fails with
    // core::ErrChangedOnDisk; one that changed into one that does not read
    // is set aside, named in `setAside`.
    core::Result<> Save(std::string_view username, std::string_view password,
        std::optional<core::UnreadFile>* setAside = nullptr);
    // The file the last Load could not read: where it is now and why.
    std::optional<core::UnreadFile> unread() const { return m_file.unread(); }

    core::Result<std::string> protectSession(std::string_view data);
    core::Result<std::string> unprotectSession(std::string_view blob);

private:
    core::Result<> decode(std::string_view bytes, std::pair<std::string, std::string>& out, bool& legacy);

    core::UserFile m_file;
    platform::DataProtector& m_protector;
};

// billing_session.json in ~/.simulTalk of `env`'s home;
// "./billing_session.json" when the home folder is unknown.
std::filesystem::path DefaultSessionPath(const core::Environment& env);

// `path`, or DefaultSessionPath(env) when `path` is blank.
std::filesystem::path SessionPathOr(const core::Environment& env, std::string_view path);
// The store at SessionPathOr(env, path).
SessionStore NewSessionStore(const core::Environment& env, std::string_view path, platform::DataProtector& protector);

} // namespace billing
