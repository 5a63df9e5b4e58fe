#include "internal/installation/InstallTree.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "internal/core/Format.h"
#include "internal/core/Strings.h"

namespace installation {

namespace {

constexpr std::string_view journalHeader = "simultalk update journal 1";
// A journal of many thousand files stays far below this; more is not ours.
constexpr std::size_t maxJournalBytes = 16u << 20;

core::Error stepError(std::string_view what, std::string_view path, int err)
{
    return core::Error(core::sprintf("%s %s: %s", what, path, std::strerror(err)));
}

std::string joinRel(std::string_view parent, std::string_view name)
{
    return parent.empty() ? std::string(name) : std::string(parent) + "/" + std::string(name);
}

core::Result<> writeAll(int fd, const char* data, std::size_t size)
{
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

bool present(int dir, const std::string& name, struct stat* st = nullptr)
{
    struct stat local {};
    return ::fstatat(dir, name.c_str(), st ? st : &local, AT_SYMLINK_NOFOLLOW) == 0;
}

bool sameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// ".<leaf>.<kind>-<digits>-<digits>": the only names the journal may make
// a run touch beside a file.
bool transactionName(std::string_view name, std::string_view leaf, std::string_view kind)
{
    const std::string prefix = "." + std::string(leaf) + "." + std::string(kind) + "-";
    if (!name.starts_with(prefix))
        return false;
    name.remove_prefix(prefix.size());
    const auto dash = name.find('-');
    if (dash == 0 || dash == std::string_view::npos || dash + 1 == name.size())
        return false;
    for (std::size_t i = 0; i < name.size(); ++i)
        if (i != dash && (name[i] < '0' || name[i] > '9'))
            return false;
    return true;
}

// The parent's relative path and the last element.
std::pair<std::string, std::string> parentAndName(const std::vector<std::string>& parts)
{
    std::string parent;
    for (std::size_t i = 0; i + 1 < parts.size(); ++i)
        parent = joinRel(parent, parts[i]);
    return { parent, parts.back() };
}

// The relative path's elements; an error for an empty, ".", ".." element, a
// control character or an absolute path.
core::Result<std::vector<std::string>> treeParts(std::string_view relative)
{
    std::vector<std::string> parts;
    if (relative.empty() || relative.front() == '/' || core::hasControlCharacter(relative))
        return core::fail(core::sprintf("unsafe path %q", relative));
    std::size_t start = 0;
    for (;;) {
        auto end = relative.find('/', start);
        auto part = relative.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        if (part.empty() || part == "." || part == "..")
            return core::fail(core::sprintf("unsafe path %q", relative));
        parts.emplace_back(part);
        if (end == std::string_view::npos)
            break;
        start = end + 1;
    }
    return parts;
}

} // namespace

core::Result<> copyFileContent(const std::filesystem::path& source, int out)
{
    int in = ::open(source.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (in < 0)
        return core::fail(stepError("open", source.string(), errno));
    struct stat st {};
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
            result = core::fail(stepError("read", source.string(), errno));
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
    return result;
}

core::Result<> copyFileInto(const std::filesystem::path& source, int out)
{
    TRY(copyFileContent(source, out));
    if (::fsync(out) != 0)
        return core::fail(core::sprintf("fsync: %s", std::strerror(errno)));
    return {};
}

InstallTree::InstallTree(int rootFd, int journalFd, FaultPoint fault)
    : m_root(rootFd)
    , m_journal(journalFd)
    , m_fault(std::move(fault))
{
}

InstallTree::InstallTree(InstallTree&& o) noexcept
    : m_root(std::exchange(o.m_root, -1))
    , m_journal(std::exchange(o.m_journal, -1))
    , m_journalBytes(o.m_journalBytes)
    , m_fault(std::move(o.m_fault))
    , m_folders(std::move(o.m_folders))
    , m_changes(std::move(o.m_changes))
    , m_foldersToMake(std::move(o.m_foldersToMake))
    , m_setAside(std::move(o.m_setAside))
    , m_applied(o.m_applied)
    , m_written(o.m_written)
    , m_wroteAll(o.m_wroteAll)
    , m_staged(o.m_staged)
    , m_rollingBack(o.m_rollingBack)
    , m_serial(o.m_serial)
{
    o.m_folders.clear();
    o.m_changes.clear();
}

InstallTree::~InstallTree()
{
    if (m_journal >= 0)
        (void)rollback();
    closeAll();
}

core::Result<InstallTree> InstallTree::open(const std::filesystem::path& installDir, FaultPoint fault)
{
    int root = ::open(installDir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (root < 0)
        return core::fail(stepError("open", installDir.string(), errno));
    const std::string shown = (installDir / journalName).string();
    // A start of the program that reads the journal between its creation
    // and its lock may take and remove it: the file must still be the one
    // locked here.
    for (int attempt = 0; attempt < 3; ++attempt) {
        int j = ::openat(root, journalName.data(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_APPEND, 0644);
        if (j < 0) {
            int e = errno;
            ::close(root);
            if (e == EEXIST)
                return core::fail(core::sprintf("安装目录里有另一次更新的记录：%s", shown));
            return core::fail(stepError("create", shown, e));
        }
        struct stat mine {}, there {};
        if (::flock(j, LOCK_EX | LOCK_NB) != 0 || ::fstat(j, &mine) != 0
            || ::fstatat(root, journalName.data(), &there, AT_SYMLINK_NOFOLLOW) != 0 || !sameFile(mine, there)) {
            ::close(j);
            continue;
        }
        InstallTree tree(root, j, std::move(fault));
        if (auto r = tree.record(std::string(journalHeader) + "\n"); !r) {
            tree.dropJournal();
            return core::fail(core::sprintf("%s: %s", shown, r.error().message()));
        }
        ::fsync(root);
        return tree;
    }
    ::close(root);
    return core::fail(core::sprintf("安装目录里有另一次更新的记录：%s", shown));
}

void InstallTree::closeAll()
{
    for (auto& [rel, fd] : m_folders)
        ::close(fd);
    m_folders.clear();
    if (m_journal >= 0)
        ::close(m_journal);
    m_journal = -1;
    if (m_root >= 0)
        ::close(m_root);
    m_root = -1;
}

core::Result<> InstallTree::record(std::string_view text)
{
    if (m_journal < 0)
        return core::fail("no journal");
    // Appended to a line cut short, the line would be one nothing reads.
    TRY(cutJournal());
    if (auto written = writeAll(m_journal, text.data(), text.size()); !written) {
        // Part of it may have landed (a full disk): it goes again.
        (void)cutJournal();
        return written;
    }
    // On disk before the steps they announce.
    if (::fdatasync(m_journal) != 0) {
        const int err = errno;
        (void)cutJournal();
        return core::fail(core::sprintf("fdatasync: %s", std::strerror(err)));
    }
    m_journalBytes += text.size();
    return {};
}

core::Result<> InstallTree::cutJournal()
{
    struct stat st {};
    if (::fstat(m_journal, &st) != 0)
        return core::fail(core::sprintf("fstat: %s", std::strerror(errno)));
    const auto size = static_cast<std::uint64_t>(st.st_size);
    if (size == m_journalBytes)
        return {};
    // Shorter than what was written whole: not for this run to fill in.
    if (size < m_journalBytes)
        return core::fail(core::sprintf("the journal is %d bytes, %d were written", size, m_journalBytes));
    if (::ftruncate(m_journal, static_cast<off_t>(m_journalBytes)) != 0)
        return core::fail(core::sprintf("ftruncate: %s", std::strerror(errno)));
    if (::fdatasync(m_journal) != 0)
        return core::fail(core::sprintf("fdatasync: %s", std::strerror(errno)));
    return {};
}

std::string InstallTree::freeName(std::optional<int> dir, std::string_view name, std::string_view kind)
{
    for (;;) {
        std::string candidate = core::sprintf(".%s.%s-%d-%d", name, kind, static_cast<int>(::getpid()), m_serial++);
        if (!dir || !present(*dir, candidate))
            return candidate;
    }
}

core::Result<int> InstallTree::folder(std::string_view relative)
{
    if (relative.empty())
        return m_root;
    if (auto it = m_folders.find(relative); it != m_folders.end())
        return it->second;
    auto parts = TRY(treeParts(relative));
    int fd = m_root;
    std::string rel;
    for (const auto& part : parts) {
        rel = joinRel(rel, part);
        if (auto it = m_folders.find(rel); it != m_folders.end()) {
            fd = it->second;
            continue;
        }
        // A link in the way (to a folder outside, say) fails here.
        int next = ::openat(fd, part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (next < 0) {
            int e = errno;
            return core::fail(stepError("open", rel, e == ELOOP ? ENOTDIR : e));
        }
        m_folders.emplace(rel, next);
        fd = next;
    }
    return fd;
}

core::Result<std::optional<int>> InstallTree::gatheredFolder(std::string_view relative, bool create)
{
    if (relative.empty())
        return m_root;
    if (auto it = m_folders.find(relative); it != m_folders.end())
        return it->second;
    if (m_foldersToMake.contains(relative))
        return std::nullopt;
    auto parts = TRY(treeParts(relative));
    int fd = m_root;
    bool toMake = false; // this element and every one below it
    std::string rel;
    for (const auto& part : parts) {
        std::string parentRel = rel;
        rel = joinRel(rel, part);
        if (auto it = m_folders.find(rel); it != m_folders.end()) {
            fd = it->second;
            continue;
        }
        if (m_foldersToMake.contains(rel)) {
            toMake = true;
            continue;
        }
        if (!toMake && !m_setAside.contains(rel)) {
            // A link in the way (to a folder outside, say) fails here.
            int next = ::openat(fd, part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (next >= 0) {
                m_folders.emplace(rel, next);
                fd = next;
                continue;
            }
            const int e = errno;
            if (e != ENOENT || !create)
                return core::fail(stepError("open", rel, e == ELOOP ? ENOTDIR : e));
        } else if (!create) {
            return core::fail(stepError("open", rel, ENOENT));
        }
        toMake = true;
        m_foldersToMake.insert(rel);
        m_changes.push_back({ Change::CreatedFolder, parentRel, part, {}, {} });
    }
    if (toMake)
        return std::nullopt;
    return fd;
}

core::Result<> InstallTree::checkGathering() const
{
    if (m_written)
        return core::fail("文件已经开始替换，不能再加");
    return {};
}

core::Result<> InstallTree::makeFolder(std::string_view relative)
{
    auto parts = TRY(treeParts(relative));
    if (parts.front() == journalName)
        return core::fail(core::sprintf("%s: 跟更新记录同名", relative));
    TRY(checkGathering());
    TRY(gatheredFolder(relative, true));
    return {};
}

core::Result<> InstallTree::stageFile(std::string_view relative, const std::filesystem::path& source)
{
    return stageContent(relative, 0755, [source, shown = std::string(relative)](int out) -> core::Result<> {
        if (auto copied = copyFileContent(source, out); !copied)
            return core::fail(core::sprintf("%s: %s", shown, copied.error().message()));
        return {};
    });
}

core::Result<> InstallTree::stageContent(std::string_view relative, unsigned mode, ContentWriter write)
{
    auto parts = TRY(treeParts(relative));
    if (parts.size() == 1 && parts.front() == journalName)
        return core::fail(core::sprintf("%s: 跟更新记录同名", relative));
    TRY(checkGathering());
    auto [parentRel, name] = parentAndName(parts);
    const std::optional<int> dir = TRY(gatheredFolder(parentRel, true));
    const std::string shown = joinRel(parentRel, name);
    if (m_foldersToMake.contains(shown))
        return core::fail(stepError("replace", shown, EISDIR));
    bool existed = false;
    if (dir) {
        struct stat st {};
        existed = present(*dir, name, &st);
        if (!existed && errno != ENOENT)
            return core::fail(stepError("stat", shown, errno));
        if (existed && S_ISDIR(st.st_mode))
            return core::fail(stepError("replace", shown, EISDIR));
    }
    Change change { Change::File, parentRel, name, freeName(dir, name, "update"),
        existed ? freeName(dir, name, "old") : std::string(), mode, std::move(write) };
    m_changes.push_back(std::move(change));
    return {};
}

core::Result<> InstallTree::setAsideEmptyFilesOnTheWay(std::string_view folderRelative)
{
    if (folderRelative.empty())
        return {};
    auto parts = TRY(treeParts(folderRelative));
    TRY(checkGathering());
    std::string parentRel;
    for (const auto& part : parts) {
        const std::optional<int> dir = TRY(gatheredFolder(parentRel, false));
        const std::string rel = joinRel(parentRel, part);
        // In a folder still to be made, or made or set aside already.
        if (!dir || m_foldersToMake.contains(rel) || m_setAside.contains(rel))
            return {};
        struct stat st {};
        if (!present(*dir, part, &st))
            return {}; // made when needed
        if (S_ISDIR(st.st_mode)) {
            parentRel = rel;
            continue;
        }
        // Anything but an empty file is not ours to move: making the folder
        // fails on it.
        if (!S_ISREG(st.st_mode) || st.st_size != 0)
            return {};
        m_changes.push_back({ Change::SetAside, parentRel, part, {}, freeName(*dir, part, "old") });
        m_setAside.insert(rel);
        return {}; // nothing stands below it
    }
    return {};
}

namespace {

// Writes the new content of the file change `c` under its temporary name in
// `dir`; nothing of it stays behind when that fails.
core::Result<> writeFile(int dir, const InstallTree::Change& c)
{
    const std::string shown = joinRel(c.parent, c.name);
    int out = ::openat(dir, c.temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, c.mode & 0777);
    if (out < 0)
        return core::fail(stepError("create", joinRel(c.parent, c.temp), errno));
    core::Result<> written;
    // Whatever the umask took away.
    if (::fchmod(out, c.mode & 0777) != 0)
        written = core::fail(stepError("chmod", joinRel(c.parent, c.temp), errno));
    if (written && c.content)
        written = c.content(out);
    // A failed close may be the only sign of a lost write.
    if (::close(out) != 0 && written)
        written = core::fail(core::sprintf("%s: close: %s", shown, std::strerror(errno)));
    if (!written)
        ::unlinkat(dir, c.temp.c_str(), 0);
    return written;
}

} // namespace

int InstallTree::files() const
{
    int n = 0;
    for (const auto& c : m_changes)
        n += c.kind == Change::File;
    return n;
}

core::Result<> InstallTree::write()
{
    if (m_wroteAll)
        return {};
    // Begun once: a write cut short is not for a second call to finish.
    if (m_written)
        return core::fail("写入已经失败过");
    m_written = true;
    // Every change the journal names before the first is made: a run cut
    // short anywhere in this phase is put back whole.
    std::string lines;
    for (const auto& c : m_changes) {
        const std::string rel = joinRel(c.parent, c.name);
        switch (c.kind) {
        case Change::SetAside:
            lines += core::sprintf("aside\t%s\t%s\n", rel, c.keptAside);
            break;
        case Change::CreatedFolder:
            lines += core::sprintf("folder\t%s\n", rel);
            break;
        case Change::File:
            lines += core::sprintf("file\t%s\t%s\t%s\n", rel, c.temp, c.keptAside);
            break;
        }
    }
    if (!lines.empty())
        TRY(record(lines));
    const int total = files();
    if (m_fault)
        m_fault("journaled", total);

    int staged = 0;
    for (auto& c : m_changes) {
        const std::string shown = joinRel(c.parent, c.name);
        const int dir = TRY(folder(c.parent));
        switch (c.kind) {
        case Change::SetAside:
            if (::renameat(dir, c.name.c_str(), dir, c.keptAside.c_str()) != 0)
                return core::fail(stepError("rename", shown, errno));
            break;
        case Change::CreatedFolder:
            if (::mkdirat(dir, c.name.c_str(), 0755) != 0 && errno != EEXIST)
                return core::fail(stepError("mkdir", shown, errno));
            break;
        case Change::File: {
            // The new content, complete, under a name of its own.
            auto written = writeFile(dir, c);
            c.content = nullptr;
            if (!written)
                return core::fail(core::Error::withDetail(written.error().message(), written.error(), FailedFile { shown }));
            if (m_fault)
                m_fault("staged", ++staged);
            break;
        }
        }
    }
    // Every new file on disk before the journal says so.
    TRY(flush());
    m_wroteAll = true;
    if (m_fault)
        m_fault("flushed", total);
    return {};
}

core::Result<> InstallTree::flush()
{
    // One flush of a file system takes every file written there; the
    // folders below the root may lie on others.
    std::vector<dev_t> flushed;
    auto flushOne = [&flushed](int fd) -> core::Result<> {
        struct stat st {};
        if (::fstat(fd, &st) != 0)
            return core::fail(core::sprintf("fstat: %s", std::strerror(errno)));
        if (std::find(flushed.begin(), flushed.end(), st.st_dev) != flushed.end())
            return {};
        if (::syncfs(fd) != 0)
            return core::fail(core::sprintf("syncfs: %s", std::strerror(errno)));
        flushed.push_back(st.st_dev);
        return {};
    };
    TRY(flushOne(m_root));
    for (const auto& [rel, fd] : m_folders)
        TRY(flushOne(fd));
    return {};
}

core::Result<> InstallTree::apply()
{
    TRY(write());
    if (!m_staged) {
        TRY(record("staged\n"));
        m_staged = true;
    }
    int asideCount = 0, replacedCount = 0;
    for (std::size_t i = 0; i < m_changes.size(); ++i) {
        const Change& c = m_changes[i];
        if (c.kind != Change::File)
            continue;
        asideCount += !c.keptAside.empty();
        ++replacedCount;
        if (i < m_applied)
            continue;
        int dir = TRY(folder(c.parent));
        const std::string shown = joinRel(c.parent, c.name);
        // The old file stays reachable under a second name until commit().
        if (!c.keptAside.empty()) {
            if (::linkat(dir, c.name.c_str(), dir, c.keptAside.c_str(), 0) != 0)
                return core::fail(stepError("keep", shown, errno));
            if (m_fault)
                m_fault("kept-aside", asideCount);
        }
        if (::renameat(dir, c.temp.c_str(), dir, c.name.c_str()) != 0)
            return core::fail(stepError("rename", shown, errno));
        m_applied = i + 1;
        if (m_fault)
            m_fault("replaced", replacedCount);
    }
    // In place on disk before the journal says the update is done.
    return flush();
}

void InstallTree::commit()
{
    if (m_journal < 0)
        return;
    // Without the mark a later recovery still finishes: every file is in
    // place and no new content waits beside one.
    (void)record("done\n");
    if (m_fault)
        m_fault("committed", files());
    finish();
    // The leftovers are gone on disk before the journal that names them.
    (void)flush();
    dropJournal();
    m_changes.clear();
}

core::Result<> InstallTree::rollback()
{
    // Half-way back, with the new files that waited already gone, the
    // folder looks like an update whose every file is in place: the journal
    // says that this run goes back, so a recovery after a stop in the
    // middle of it goes back too. Before any file went in place, a recovery
    // goes back by itself.
    if (m_journal >= 0 && !m_rollingBack) {
        if (auto marked = record("rollback\n"); !marked && m_staged) {
            // Going back without the mark could be stopped where the next
            // recovery would finish the update over the files already put
            // back: the folder stays as it is, for a recovery to take one
            // way or the other.
            releaseJournal();
            m_changes.clear();
            m_applied = 0;
            return core::fail(core::sprintf("cannot record the way back in the journal: %s", marked.error().message()));
        }
        m_rollingBack = true;
    }
    undo(m_staged);
    dropJournal();
    m_changes.clear();
    m_applied = 0;
    return {};
}

void InstallTree::releaseJournal()
{
    if (m_journal >= 0)
        ::close(std::exchange(m_journal, -1));
}

void InstallTree::finish()
{
    int cleaned = 0;
    for (const auto& c : m_changes) {
        if (c.kind == Change::CreatedFolder)
            continue;
        auto dir = folder(c.parent);
        if (!dir)
            continue;
        if (c.kind == Change::SetAside) {
            ::unlinkat(*dir, c.keptAside.c_str(), 0);
            continue;
        }
        if (!c.keptAside.empty())
            ::unlinkat(*dir, c.keptAside.c_str(), 0);
        ::unlinkat(*dir, c.temp.c_str(), 0);
        if (m_fault)
            m_fault("cleaned", ++cleaned);
    }
}

void InstallTree::undo(bool staged)
{
    int restored = 0;
    for (auto it = m_changes.rbegin(); it != m_changes.rend(); ++it) {
        auto dir = folder(it->parent);
        if (!dir) {
            // Its folder was never made: nothing of it is there.
            if (it->kind == Change::File && m_fault)
                m_fault("restored", ++restored);
            continue;
        }
        switch (it->kind) {
        case Change::File: {
            struct stat aside {}, target {};
            if (!it->keptAside.empty() && present(*dir, it->keptAside, &aside)) {
                // Still the same file under both names: it was never replaced.
                if (present(*dir, it->name, &target) && sameFile(aside, target))
                    ::unlinkat(*dir, it->keptAside.c_str(), 0);
                else
                    ::renameat(*dir, it->keptAside.c_str(), *dir, it->name.c_str());
            } else if (it->keptAside.empty() && staged && !present(*dir, it->temp)) {
                // A new file whose content was moved into place.
                ::unlinkat(*dir, it->name.c_str(), 0);
            }
            ::unlinkat(*dir, it->temp.c_str(), 0);
            if (m_fault)
                m_fault("restored", ++restored);
            break;
        }
        case Change::CreatedFolder: {
            // Its handle goes first; the folder is empty again by now.
            auto rel = joinRel(it->parent, it->name);
            for (auto f = m_folders.begin(); f != m_folders.end();) {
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
        case Change::SetAside:
            // Back once the folder made in its place is gone again.
            if (present(*dir, it->keptAside) && !present(*dir, it->name))
                ::renameat(*dir, it->keptAside.c_str(), *dir, it->name.c_str());
            break;
        }
    }
    (void)flush();
}

void InstallTree::dropJournal()
{
    if (m_journal < 0)
        return;
    ::unlinkat(m_root, journalName.data(), 0);
    ::fsync(m_root);
    // Closing lets go of the lock.
    ::close(m_journal);
    m_journal = -1;
}

core::Result<std::variant<Recovery, UnfinishedUpdate>> takeUnfinishedUpdate(const std::filesystem::path& installDir)
{
    int root = ::open(installDir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (root < 0)
        return errno == ENOENT ? core::Result<std::variant<Recovery, UnfinishedUpdate>>(Recovery {})
                               : core::fail(stepError("open", installDir.string(), errno));
    // Appending: the recovery adds the way it takes.
    int j = ::openat(root, journalName.data(), O_RDWR | O_APPEND | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (j < 0) {
        int e = errno;
        ::close(root);
        if (e == ENOENT)
            return Recovery {};
        return core::fail(stepError("open", (installDir / journalName).string(), e));
    }
    InstallTree tree(root, j, {});
    struct stat mine {}, there {};
    if (::flock(j, LOCK_EX | LOCK_NB) != 0) {
        tree.m_journal = -1;
        ::close(j);
        return Recovery { Recovery::Busy, 0 };
    }
    if (::fstat(j, &mine) != 0 || !S_ISREG(mine.st_mode)) {
        tree.m_journal = -1;
        ::close(j);
        return core::fail(core::sprintf("%s: 不是普通文件", (installDir / journalName).string()));
    }
    // The run that held it finished it meanwhile.
    if (::fstatat(root, journalName.data(), &there, AT_SYMLINK_NOFOLLOW) != 0 || !sameFile(mine, there)) {
        tree.m_journal = -1;
        ::close(j);
        return Recovery {};
    }
    if (static_cast<std::uint64_t>(mine.st_size) > maxJournalBytes) {
        tree.m_journal = -1;
        ::close(j);
        return core::fail(core::sprintf("%s: 更新记录太大，不像是本程序写的", (installDir / journalName).string()));
    }

    std::string text(static_cast<std::size_t>(mine.st_size), '\0');
    std::size_t got = 0;
    while (got < text.size()) {
        ssize_t n = ::pread(j, text.data() + got, text.size() - got, static_cast<off_t>(got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            // What could not be read is not a torn tail: nothing of it may
            // be cut off or decided on.
            const int e = n < 0 ? errno : EIO;
            tree.m_journal = -1;
            ::close(j);
            return core::fail(stepError("read", (installDir / journalName).string(), e));
        }
        got += static_cast<std::size_t>(n);
    }
    // Only whole lines: a line cut short by the stop announced a step that
    // never began.
    text.resize(text.rfind('\n') == std::string::npos ? 0 : text.rfind('\n') + 1);
    tree.m_journalBytes = text.size();

    bool done = false;
    bool first = true;
    for (const auto& line : core::split(text, "\n")) {
        if (line.empty())
            continue;
        if (first) {
            first = false;
            if (line != journalHeader) {
                tree.m_journal = -1;
                ::close(j);
                return core::fail(core::sprintf("%s: 不是本程序的更新记录", (installDir / journalName).string()));
            }
            continue;
        }
        auto fields = core::split(line, "\t");
        // The first way taken holds: "done" and "rollback" each end a run.
        if (fields[0] == "staged") {
            tree.m_staged = true;
        } else if (fields[0] == "done") {
            done = done || !tree.m_rollingBack;
        } else if (fields[0] == "rollback") {
            tree.m_rollingBack = tree.m_rollingBack || !done;
        } else if (fields[0] == "folder" && fields.size() == 2) {
            if (auto parts = treeParts(fields[1])) {
                auto [parent, name] = parentAndName(*parts);
                tree.m_changes.push_back({ InstallTree::Change::CreatedFolder, parent, name, {}, {} });
            }
        } else if (fields[0] == "file" && fields.size() == 4) {
            auto parts = treeParts(fields[1]);
            if (!parts || parts->front() == journalName)
                continue;
            auto [parent, name] = parentAndName(*parts);
            if (!transactionName(fields[2], name, "update")
                || (!fields[3].empty() && !transactionName(fields[3], name, "old")))
                continue;
            tree.m_changes.push_back({ InstallTree::Change::File, parent, name, fields[2], fields[3] });
        } else if (fields[0] == "aside" && fields.size() == 3) {
            auto parts = treeParts(fields[1]);
            if (!parts || parts->front() == journalName)
                continue;
            auto [parent, name] = parentAndName(*parts);
            if (transactionName(fields[2], name, "old"))
                tree.m_changes.push_back({ InstallTree::Change::SetAside, parent, name, {}, fields[2] });
        }
    }

    return UnfinishedUpdate(std::move(tree), done);
}

UnfinishedUpdate::~UnfinishedUpdate()
{
    // Not recovered: the journal stays as it is, only the lock goes.
    if (m_tree.m_journal >= 0)
        ::close(std::exchange(m_tree.m_journal, -1));
}

int UnfinishedUpdate::files() const { return m_tree.files(); }

Recovery UnfinishedUpdate::recover(FaultPoint fault) &&
{
    InstallTree& tree = m_tree;
    tree.m_fault = std::move(fault);
    // Taken to work on, the journal loses a line cut short at once; the
    // next line appended would fail without that.
    (void)tree.cutJournal();
    Recovery r { Recovery::Nothing, files() };
    bool forward = m_done;
    if (!forward && !tree.m_rollingBack) {
        // Every file was in place unless new content still waits beside
        // one. Files go in place in the order staged, so the newest waits
        // whenever any does: looking from the end finds it at once.
        bool waiting = false;
        for (auto c = tree.m_changes.rbegin(); c != tree.m_changes.rend() && !waiting; ++c) {
            if (c->kind != InstallTree::Change::File)
                continue;
            if (auto dir = tree.folder(c->parent); dir && present(*dir, c->temp))
                waiting = true;
        }
        forward = tree.m_staged && !waiting;
    }
    if (forward) {
        if (!m_done)
            (void)tree.record("done\n");
        tree.finish();
        // The leftovers are gone on disk before the journal that names them.
        (void)tree.flush();
        tree.dropJournal();
        tree.m_changes.clear();
        r.outcome = Recovery::Finished;
    } else if (auto back = tree.rollback(); !back) {
        r.outcome = Recovery::Unfinished;
        r.why = back.error().message();
    } else {
        r.outcome = Recovery::RolledBack;
    }
    return r;
}

core::Result<Recovery> recoverInstall(const std::filesystem::path& installDir)
{
    auto found = TRY(takeUnfinishedUpdate(installDir));
    if (auto* nothingToDo = std::get_if<Recovery>(&found))
        return *nothingToDo;
    return std::get<UnfinishedUpdate>(std::move(found)).recover();
}

std::string recoveryLogLine(const Recovery& r)
{
    switch (r.outcome) {
    case Recovery::Nothing:
        break;
    case Recovery::Busy:
        return "另一个更新助手或本程序的另一次启动正在更新安装目录";
    case Recovery::RolledBack:
        return core::sprintf("上次更新没有完成：已恢复为更新前的文件（%d 个），并删除了更新留下的临时文件", r.files);
    case Recovery::Finished:
        return core::sprintf("上次更新已经完成：已删除更新留下的临时文件（%d 个文件）", r.files);
    case Recovery::Unfinished:
        return core::sprintf("上次更新没有完成，恢复步骤写不进更新记录（%s）：安装目录保持原样，留待下次恢复", r.why);
    }
    return {};
}

} // namespace installation
