#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "internal/core/Result.h"

// Writing an update into an installation folder as one transaction. Every
// path is reached below a handle of the folder, one element at a time,
// without following links, so no write lands outside it. A file is written
// under a temporary name beside its target, flushed to disk and renamed over
// it; the file it replaces is kept aside until the end. rollback() puts the
// installation back as it was: replaced files return, new files and folders
// go.
namespace installtools {

class InstallTree {
public:
    static core::Result<InstallTree> open(const std::filesystem::path& installDir);
    InstallTree(InstallTree&& other) noexcept;
    InstallTree& operator=(InstallTree&&) = delete;
    // Rolls back what was not committed.
    ~InstallTree();

    // Creates the folder and its missing parents (mode 0755). `relative`
    // uses "/" between elements; empty, "." and ".." elements are refused.
    core::Result<> makeFolder(std::string_view relative);
    // Puts a copy of `source` (a plain file, never a link) at `relative`.
    // One attempt: on failure nothing of it is left behind.
    core::Result<> replaceFile(std::string_view relative, const std::filesystem::path& source);

    // Drops the kept-aside files: the update stands.
    void commit();
    // Undoes every change since open(), newest first.
    void rollback();

private:
    explicit InstallTree(int rootFd);
    // A handle of the folder at `relative` (a folder path, "" for the root),
    // created when `create` and missing.
    core::Result<int> folder(std::string_view relative, bool create);
    void closeAll();

    struct Change {
        enum Kind { CreatedFolder, CreatedFile, ReplacedFile } kind;
        std::string parent; // folder, relative to the root
        std::string name;
        std::string keptAside; // ReplacedFile: the old file's name beside it
    };

    int m_root = -1;
    std::map<std::string, int, std::less<>> m_folders; // open handles by relative path
    std::vector<Change> m_changes;
    unsigned m_serial = 0;
};

// The relative path's elements; an error for an empty, ".", ".." element or
// an absolute path.
core::Result<std::vector<std::string>> splitRelative(std::string_view relative);

// Copies the plain file at `source` (no link, FIFO or device) into the open
// `out`, then flushes it to disk.
core::Result<> copyFileInto(const std::filesystem::path& source, int out);

} // namespace installtools
