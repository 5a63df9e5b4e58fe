#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "internal/core/Result.h"
#include "internal/core/Sha256.h"

namespace core {

// The ".part" file a download writes and hashes in one pass: created (its
// folder too) on the first write, removed unless it was renamed into place,
// so a failed or refused download leaves nothing behind. Not shared between
// threads.
class PartFile {
public:
    // `path` is the ".part" file itself.
    explicit PartFile(std::filesystem::path path, std::filesystem::perms fileMode = std::filesystem::perms(0600),
        std::filesystem::perms dirMode = std::filesystem::perms(0700));
    ~PartFile();
    PartFile(const PartFile&) = delete;
    PartFile& operator=(const PartFile&) = delete;

    // Creates or truncates the file; a link in its place is not followed,
    // and anything but a regular file there (a FIFO, a device, a folder) is
    // refused unopened, with the NotReadable detail.
    Result<> open();
    Result<> write(std::string_view data);
    // Closes it (creating an empty file when nothing was written); a
    // delayed write error surfaces here.
    Result<> close();
    // Lower-case hexadecimal SHA-256 of everything written.
    std::string digest() { return m_digest.hexDigest(); }
    std::uint64_t written() const { return m_written; }
    // Renames the closed file to `dest`, replacing what is there.
    Result<> renameTo(const std::filesystem::path& dest);
    // Removes the file now.
    void discard();
    const std::filesystem::path& path() const { return m_path; }

private:
    void closeFd();

    std::filesystem::path m_path;
    std::filesystem::perms m_fileMode, m_dirMode;
    int m_fd = -1;
    bool m_created = false;
    std::uint64_t m_written = 0;
    Sha256 m_digest;
};

} // namespace core
