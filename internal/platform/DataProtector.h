#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/core/Environment.h"
#include "internal/core/Result.h"
#include "internal/core/UserFile.h"

namespace platform {

// Protect and unprotect small secrets at rest (the saved login, queued
// uploads), bound to the user and the machine. `entropy` is a caller's fixed
// text that must be given again to unprotect; it is never empty. A blob from
// another user, machine, key or entropy, or a changed byte, fails to
// unprotect. Safe to call from any thread.
class DataProtector {
public:
    virtual ~DataProtector() = default;
    virtual core::Result<std::string> protect(std::string_view data, std::string_view entropy) = 0;
    virtual core::Result<std::string> unprotect(std::string_view blob, std::string_view entropy) = 0;
    // The key the last protect or unprotect could not use, where the user
    // mends it; none when it could, or the protector keeps no key file.
    virtual std::optional<core::UnreadFile> keyUnread() const { return std::nullopt; }
};

inline const core::Error ErrEmptyEntropy { "data protection: empty entropy" };
// A protect or unprotect that failed before it looked at the data: the key
// (or the machine's identity it is bound to) cannot be used now. What the
// data holds is unknown; a user who mends the key can open it again.
inline const core::Error ErrKeyUnusable { "data protection: the key cannot be used" };
// The key is not there at all (an unprotect does not make one): what it
// protected waits for the old key to come back. It is ErrKeyUnusable too.
inline const core::Error ErrKeyMissing { "data protection: the key is missing", ErrKeyUnusable };

// Where the machine's identity is read from, in order; the first readable,
// non-blank file wins.
std::vector<std::filesystem::path> defaultMachineIdPaths();

struct KeyFileProtectorOptions {
    // The per-user random key; made (0600) by the first protect.
    std::filesystem::path keyFile;
    std::vector<std::filesystem::path> machineIdPaths = defaultMachineIdPaths();
};

// AES-256-GCM under a key derived with HKDF-SHA256 from the 32-byte key file
// and the machine id; the entropy is the associated data. The key file is
// refused when it is a link, not the user's, readable by others, or not 32
// bytes; such a refusal, a missing key at unprotect, and a machine id that
// cannot be read fail with an error that is ErrKeyUnusable, before the blob
// is looked at.
std::unique_ptr<DataProtector> makeKeyFileProtector(KeyFileProtectorOptions options);

// ~/.simulTalk/.protect_key of `env`'s home (relative .simulTalk/.protect_key
// when the home folder is unknown).
std::filesystem::path defaultProtectKeyPath(const core::Environment& env);

// The trimmed content of the first machine-id file that has one.
core::Result<std::string> readMachineId(const std::vector<std::filesystem::path>& paths);

} // namespace platform
