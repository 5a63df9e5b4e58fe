/*
 * Applies changes to a folder tree and keeps a journal of them in m_changes, so that they can be
 * undone. folder() turns a relative path into an open directory handle and caches it in m_folders;
 * the calls that change the tree then work on that handle and a single name. replaceFile() copies,
 * keeps the old file aside, renames and only then adds to the journal. commit() and rollback()
 * both read the journal and empty it, so each acts on what happened since the last of either.
 * Handles stay open until the tree is destroyed or rollback() removes their folder.
 */
#include "internal/installtools/InstallTree.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "internal/core/Format.h"

namespace installtools {

namespace {

// The error number is a parameter, so a caller can save errno before a cleanup call such as
// unlinkat() overwrites it.
core::Error sysError(std::string_view what, std::string_view path, int err)
{
    return core::Error(core::sprintf("%s %s: %s", what, path, std::strerror(err)));
}

// An empty parent gives the bare name, so no result starts with "/": "" and "bin" give "bin", then
// "bin" and "x" give "bin/x". These strings are the keys of m_folders, so folders must be spelled
// this way everywhere.
std::string joinRel(std::string_view parent, std::string_view name)
{
    return parent.empty() ? std::string(name) : std::string(parent) + "/" + std::string(name);
}

core::Result<> writeAll(int fd, const char* data, std::size_t size)
{
    // write() may take fewer bytes than asked, so the loop moves on by what was taken. A call
    // interrupted by a signal is repeated.
    while (size > 0) {
        ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return core::fail(std::strerror(errno));
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return {};
}


} // namespace

core::Result<> copyFileInto(const std::filesystem::path& source, int out)
{
    // O_NONBLOCK keeps the open from hanging on a FIFO that has no writer; the check below then
    // refuses it. O_NOFOLLOW makes the open fail when the last element is a link.
    int in = ::open(source.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (in < 0)
        return core::fail(sysError("open", source.string(), errno));
    struct stat st {};
    // The type is asked of the open descriptor, not of the path, so the file checked is the file
    // read.
    if (::fstat(in, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(in);
        return core::fail(core::sprintf("%s: not a plain file", source.string()));
    }
    char buf[1 << 16];
    core::Result<> result;
    for (;;) {
        ssize_t n = ::read(in, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            result = core::fail(sysError("read", source.string(), errno));
            break;
        }
        if (n == 0)
            break;
        if (auto w = writeAll(out, buf, static_cast<std::size_t>(n)); !w) {
            result = core::fail(core::sprintf("write: %s", w.error().message()));
            break;
        }
    }
    ::close(in);
    // The flush comes before the caller's rename, so the new name cannot reach the disk ahead of
    // the content. `out` stays open; closing it is the caller's part.
    if (result && ::fsync(out) != 0)
        result = core::fail(core::sprintf("fsync: %s", std::strerror(errno)));
    return result;
}

core::Result<std::vector<std::string>> splitRelative(std::string_view relative)
{
    std::vector<std::string> parts;
    if (relative.empty() || relative.front() == '/')
        return core::fail(core::sprintf("unsafe path %q", relative));
    std::size_t start = 0;
    for (;;) {
        auto end = relative.find('/', start);
        auto part = relative.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        // For "a/b" the parts are "a" (start 0, end 1) and "b" (start 2, no further slash). "a//b"
        // and "a/" both yield an empty part and are refused. A NUL is refused because the system
        // calls take C strings and would see a shorter name than the one checked here.
        if (part.empty() || part == "." || part == ".." || part.find('\0') != std::string_view::npos)
            return core::fail(core::sprintf("unsafe path %q", relative));
        parts.emplace_back(part);
        if (end == std::string_view::npos)
            break;
        start = end + 1;
    }
    return parts;
}

// Takes ownership of the descriptor; closeAll() closes it.
InstallTree::InstallTree(int rootFd)
    : m_root(rootFd)
{
}

// The root becomes -1 in the source, so its destructor neither rolls back nor closes handles that
// now belong to this object.
InstallTree::InstallTree(InstallTree&& o) noexcept
    : m_root(std::exchange(o.m_root, -1))
    , m_folders(std::move(o.m_folders))
    , m_changes(std::move(o.m_changes))
    , m_serial(o.m_serial)
{
    // A moved-from container may still hold elements, so both are emptied explicitly.
    o.m_folders.clear();
    o.m_changes.clear();
}

InstallTree::~InstallTree()
{
    // A moved-from tree has no root and nothing to undo. The rollback has to come before
    // closeAll(), as it works through the open handles. After commit() the journal is empty and it
    // changes nothing.
    if (m_root >= 0)
        rollback();
    closeAll();
}

core::Result<InstallTree> InstallTree::open(const std::filesystem::path& installDir)
{
    int fd = ::open(installDir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return core::fail(sysError("open", installDir.string(), errno));
    return InstallTree(fd);
}

void InstallTree::closeAll()
{
    for (auto& [rel, fd] : m_folders)
        ::close(fd);
    m_folders.clear();
    if (m_root >= 0)
        ::close(m_root);
    m_root = -1;
}

// The handle returned belongs to the tree: callers use it and must not close it. Elements are
// opened from the root down, each relative to the handle before it, so with "a" already cached,
// "a/b" costs one open.
core::Result<int> InstallTree::folder(std::string_view relative, bool create)
{
    if (relative.empty())
        return m_root;
    if (auto it = m_folders.find(relative); it != m_folders.end())
        return it->second;
    auto parts = TRY(splitRelative(relative));
    int fd = m_root;
    std::string rel;
    for (const auto& part : parts) {
        // The journal stores parent and name apart, so the parent is saved before `rel` grows: for
        // "a/b" the second round records "a" and "b".
        std::string parentRel = rel;
        rel = joinRel(rel, part);
        if (auto it = m_folders.find(rel); it != m_folders.end()) {
            fd = it->second;
            continue;
        }
        if (create) {
            // Only a folder made by this call is recorded, so rollback() leaves those that were
            // there before. The entry is added before the open below, so the folder is undone even
            // if that open fails. EEXIST may also mean a file of that name, which the open then
            // refuses.
            if (::mkdirat(fd, part.c_str(), 0755) == 0)
                m_changes.push_back({ Change::CreatedFolder, parentRel, part, {} });
            else if (errno != EEXIST)
                return core::fail(sysError("mkdir", rel, errno));
        }
        // A link in the way (to a folder outside, say) fails here.
        int next = ::openat(fd, part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (next < 0) {
            int e = errno;
            // ELOOP, the result for a link under O_NOFOLLOW, is reported as "not a directory",
            // which fits what the user finds there.
            return core::fail(sysError("open", rel, e == ELOOP ? ENOTDIR : e));
        }
        m_folders.emplace(rel, next);
        fd = next;
    }
    return fd;
}

core::Result<> InstallTree::makeFolder(std::string_view relative)
{
    // folder() takes "" as the root and would succeed; this check makes an empty path an error.
    TRY(splitRelative(relative));
    TRY(folder(relative, true));
    return {};
}

core::Result<> InstallTree::replaceFile(std::string_view relative, const std::filesystem::path& source)
{
    // "bin/tool" splits into the parent "bin" and the name "tool"; for plain "tool" the parent
    // stays empty and folder() gives the root.
    auto parts = TRY(splitRelative(relative));
    std::string name = parts.back();
    parts.pop_back();
    std::string parentRel;
    for (const auto& p : parts)
        parentRel = joinRel(parentRel, p);
    // Parents made here have journal entries of their own, so if a later step fails it is
    // rollback() that removes them.
    int dir = TRY(folder(parentRel, true));

    // The new content, complete and on disk, under a name of its own.
    std::string temp;
    int out = -1;
    // O_EXCL refuses a name that is taken, and m_serial rises with each try, so the next name
    // differs. Any error but EEXIST ends the search at once.
    for (int i = 0; i < 100 && out < 0; ++i) {
        temp = core::sprintf(".%s.update-%d-%d", name, static_cast<int>(::getpid()), m_serial++);
        out = ::openat(dir, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0755);
        if (out < 0 && errno != EEXIST)
            return core::fail(sysError("create", joinRel(parentRel, temp), errno));
    }
    if (out < 0)
        return core::fail(sysError("create", joinRel(parentRel, temp), EEXIST));
    auto copied = copyFileInto(source, out);
    // A failed close may be the only sign of a lost write.
    if (::close(out) != 0 && copied)
        copied = core::fail(core::sprintf("close: %s", std::strerror(errno)));
    if (!copied) {
        ::unlinkat(dir, temp.c_str(), 0);
        return core::fail(core::sprintf("%s: %s", joinRel(parentRel, name), copied.error().message()));
    }

    // The old file stays reachable under a second name until commit().
    struct stat st {};
    // The entry itself is examined: a link at the target counts as the existing file and is
    // replaced, not what it points to.
    bool existed = ::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
    std::string aside;
    if (existed) {
        // A file cannot be renamed over a folder, so this is refused before anything is set aside.
        if (S_ISDIR(st.st_mode)) {
            ::unlinkat(dir, temp.c_str(), 0);
            return core::fail(sysError("replace", joinRel(parentRel, name), EISDIR));
        }
        for (int i = 0; i < 100; ++i) {
            aside = core::sprintf(".%s.old-%d-%d", name, static_cast<int>(::getpid()), m_serial++);
            // A second hard link, not a rename, keeps the old file, so the target name exists
            // throughout.
            if (::linkat(dir, name.c_str(), dir, aside.c_str(), 0) == 0)
                break;
            int e = errno;
            if (e != EEXIST) {
                ::unlinkat(dir, temp.c_str(), 0);
                return core::fail(sysError("keep", joinRel(parentRel, name), e));
            }
            // Cleared after each taken name, so an empty string after the loop means that all 100
            // tries failed.
            aside.clear();
        }
        if (aside.empty()) {
            ::unlinkat(dir, temp.c_str(), 0);
            return core::fail(sysError("keep", joinRel(parentRel, name), EEXIST));
        }
    } else if (errno != ENOENT) {
        int e = errno;
        ::unlinkat(dir, temp.c_str(), 0);
        return core::fail(sysError("stat", joinRel(parentRel, name), e));
    }
    // The rename swaps the content in one step: whoever opens the name gets the whole old file or
    // the whole new one.
    if (::renameat(dir, temp.c_str(), dir, name.c_str()) != 0) {
        int e = errno;
        ::unlinkat(dir, temp.c_str(), 0);
        if (!aside.empty())
            ::unlinkat(dir, aside.c_str(), 0);
        return core::fail(sysError("rename", joinRel(parentRel, name), e));
    }
    // Recorded only once the rename has worked, since the failure paths above clean up their own
    // files.
    m_changes.push_back({ existed ? Change::ReplacedFile : Change::CreatedFile, parentRel, name, aside });
    return {};
}

void InstallTree::commit()
{
    for (const auto& c : m_changes) {
        if (c.kind == Change::ReplacedFile) {
            if (auto dir = folder(c.parent, false))
                ::unlinkat(*dir, c.keptAside.c_str(), 0);
        }
    }
    // Flushing the folders makes the renames and removals last; the files' contents were flushed
    // when they were copied.
    for (auto& [rel, fd] : m_folders)
        ::fsync(fd);
    ::fsync(m_root);
    m_changes.clear();
}

void InstallTree::rollback()
{
    // Newest first matters twice. A file goes before the folder made for it, so that folder can be
    // removed. And if a file went from A to B to C, undoing first brings back B, then A.
    for (auto it = m_changes.rbegin(); it != m_changes.rend(); ++it) {
        auto dir = folder(it->parent, false);
        if (!dir)
            continue;
        switch (it->kind) {
        case Change::ReplacedFile:
            ::renameat(*dir, it->keptAside.c_str(), *dir, it->name.c_str());
            break;
        case Change::CreatedFile:
            ::unlinkat(*dir, it->name.c_str(), 0);
            break;
        case Change::CreatedFolder: {
            // Its handle goes first; the folder is empty again by now.
            auto rel = joinRel(it->parent, it->name);
            for (auto f = m_folders.begin(); f != m_folders.end();) {
                // The slash in the prefix keeps "lib" from matching "lib64". The entries must be
                // erased as well as closed, or folder() would later hand out a dead descriptor.
                if (f->first == rel || f->first.starts_with(rel + "/")) {
                    ::close(f->second);
                    f = m_folders.erase(f);
                } else {
                    ++f;
                }
            }
            ::unlinkat(*dir, it->name.c_str(), AT_REMOVEDIR);
            break;
        }
        }
    }
    m_changes.clear();
}

} // namespace installtools
