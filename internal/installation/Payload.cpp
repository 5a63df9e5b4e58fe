#include "internal/installation/Payload.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <unordered_set>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>
#include <zip.h>

#include "internal/core/Files.h"
#include "internal/core/Format.h"
#include "internal/core/Strings.h"
#include "internal/installation/Housekeeping.h"
#include "internal/installation/InstallTree.h"
#include "internal/installation/Links.h"
#include "internal/installation/Package.h"
#include "internal/installation/ProgramNames.h"
#include "internal/installation/StoredNames.h"

namespace installation {

namespace {

// A descriptor closed with its owner.
class Fd {
public:
    Fd() = default;
    explicit Fd(int fd)
        : m_fd(fd)
    {
    }
    Fd(Fd&& o) noexcept
        : m_fd(std::exchange(o.m_fd, -1))
    {
    }
    Fd& operator=(Fd&& o) noexcept
    {
        if (this != &o) {
            reset();
            m_fd = std::exchange(o.m_fd, -1);
        }
        return *this;
    }
    ~Fd() { reset(); }
    int get() const { return m_fd; }
    explicit operator bool() const { return m_fd >= 0; }
    void reset()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
    }
    // Closes and reports the close's own failure (a delayed write error).
    int close()
    {
        int fd = std::exchange(m_fd, -1);
        return fd >= 0 ? ::close(fd) : 0;
    }

private:
    int m_fd = -1;
};

core::Error sysError(std::string_view op, const fs::path& path, int err)
{
    return core::Error(core::sprintf("%s %s: %s", op, path.string(), std::strerror(err)));
}

std::vector<std::string> splitRelative(std::string_view relative)
{
    std::vector<std::string> parts;
    for (auto& p : core::split(relative, "/"))
        if (!p.empty())
            parts.push_back(std::move(p));
    return parts;
}

core::Result<Fd> openFolder(const fs::path& folder)
{
    Fd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd)
        return core::fail(sysError("open", folder, errno));
    return fd;
}

// Opens the folder `parts` below `root`, making the missing ones (0755),
// following no link on the way.
core::Result<Fd> openFolderBelow(const fs::path& folder, std::span<const std::string> parts)
{
    Fd dir = TRY(openFolder(folder));
    fs::path shown = folder;
    for (const auto& part : parts) {
        shown /= part;
        int fd = ::openat(dir.get(), part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0 && errno == ENOENT) {
            if (::mkdirat(dir.get(), part.c_str(), 0755) != 0 && errno != EEXIST)
                return core::fail(sysError("mkdir", shown, errno));
            fd = ::openat(dir.get(), part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        }
        if (fd < 0) {
            int err = errno;
            struct stat st {};
            if (::fstatat(dir.get(), part.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode))
                return core::fail(core::sprintf("mkdir %s: 是符号链接，安装不跟随", shown.string()));
            if (err == ELOOP)
                err = ENOTDIR;
            return core::fail(sysError("mkdir", shown, err));
        }
        dir = Fd(fd);
    }
    return dir;
}

// The Unix mode an entry records (type and permission bits), 0 for none.
mode_t unixMode(zip_t* za, zip_uint64_t index)
{
    zip_uint8_t opsys = 0;
    zip_uint32_t attributes = 0;
    if (zip_file_get_external_attributes(za, index, 0, &opsys, &attributes) != 0 || opsys != ZIP_OPSYS_UNIX)
        return 0;
    return static_cast<mode_t>(attributes >> 16);
}

bool isFolderEntry(zip_t* za, zip_uint64_t index, std::string_view name)
{
    if (name.ends_with('/') || name.ends_with('\\'))
        return true;
    zip_uint8_t opsys = 0;
    zip_uint32_t attributes = 0;
    if (zip_file_get_external_attributes(za, index, 0, &opsys, &attributes) != 0)
        return false;
    if (opsys == ZIP_OPSYS_UNIX)
        return S_ISDIR(attributes >> 16);
    // MS-DOS attributes: 0x10 marks a folder.
    return opsys == ZIP_OPSYS_DOS && (attributes & 0x10) != 0;
}

std::string slashes(std::string_view name) { return core::replaceAll(name, "\\", "/"); }

} // namespace

PayloadArchive::PayloadArchive(zip* archive, std::uint64_t bytes)
    : m_archive(archive)
    , m_bytes(bytes)
{
}

PayloadArchive::~PayloadArchive()
{
    if (m_archive)
        zip_discard(m_archive);
}

PayloadArchive::PayloadArchive(PayloadArchive&& o) noexcept
    : m_archive(std::exchange(o.m_archive, nullptr))
    , m_bytes(o.m_bytes)
{
}

PayloadArchive& PayloadArchive::operator=(PayloadArchive&& o) noexcept
{
    if (this != &o) {
        if (m_archive)
            zip_discard(m_archive);
        m_archive = std::exchange(o.m_archive, nullptr);
        m_bytes = o.m_bytes;
    }
    return *this;
}

namespace {

// Opens the archive anew with the zip reader's `flags`; its error in `err`.
using Opener = std::function<zip_t*(int flags, zip_error_t& err)>;

// A name for a message: quoted with escapes when `quoted`, and cut after
// 64 bytes, at a character's start, with its length after it.
std::string showName(std::string_view name, bool quoted)
{
    constexpr std::size_t shownBytes = 64;
    if (name.size() <= shownBytes)
        return quoted ? core::quote(name) : std::string(name);
    std::size_t cut = shownBytes;
    while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80)
        --cut;
    const std::string_view head = name.substr(0, cut);
    return core::sprintf("%s…（共 %d 字节）", quoted ? core::quote(head) : std::string(head), name.size());
}

bool hasControlByte(std::string_view s)
{
    return std::ranges::any_of(s, [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; });
}

// Where the end record the zip reader took begins. Opened with its
// consistency checks, it takes only an end record whose comment runs
// exactly to the archive's end, so the length of the comment it kept places
// the record, whatever other end records a comment may hold.
std::uint64_t endRecordAt(zip_t* za, std::uint64_t size)
{
    int length = 0;
    if (!zip_get_archive_comment(za, &length, ZIP_FL_ENC_RAW) || length < 0)
        length = 0;
    const auto tail = endRecordSize + static_cast<std::uint64_t>(length);
    return size >= tail ? size - tail : size;
}

// What the zip reader made of a name as stored: a space for every NUL.
std::string asRead(std::string_view stored) { return core::replaceAll(stored, std::string_view("\0", 1), " "); }

// Why the stored names are not the names the zip reader read, if they are
// not: another count, or a name it took from elsewhere (an Info-ZIP Unicode
// path field, which it prefers to the stored name).
std::optional<std::string> namesDiffer(zip_t* za, const std::vector<StoredName>& names)
{
    const zip_int64_t n = zip_get_num_entries(za, 0);
    if (static_cast<zip_int64_t>(names.size()) != n)
        return core::sprintf("the directory holds %d entries, read as %d", names.size(), n);
    for (std::size_t i = 0; i < names.size(); ++i) {
        const char* raw = zip_get_name(za, i, ZIP_FL_ENC_RAW);
        if (!raw)
            return std::string(zip_strerror(za));
        if (asRead(names[i].bytes) != raw)
            return core::sprintf("entry %s read as %s", showName(names[i].bytes, true), showName(raw, true));
    }
    return std::nullopt;
}

// The first name, quoted, that holds a NUL or a control character (as
// stored, as the reader has it unconverted, or as it converted it: C1
// controls of a UTF-8 name) or that becomes a file name that is not UTF-8
// (an overlong sequence, which the reader passes as UTF-8). Either side may
// be missing.
std::optional<std::string> unsafeName(zip_t* za, const std::vector<StoredName>* stored)
{
    const std::size_t n = std::max<std::size_t>(stored ? stored->size() : 0,
        za ? static_cast<std::size_t>(std::max<zip_int64_t>(zip_get_num_entries(za, 0), 0)) : 0);
    for (std::size_t i = 0; i < n; ++i) {
        if (stored && i < stored->size() && hasControlByte((*stored)[i].bytes))
            return shownEntryName((*stored)[i].bytes);
        if (!za)
            continue;
        if (const char* raw = zip_get_name(za, i, ZIP_FL_ENC_RAW); raw && hasControlByte(raw))
            return shownEntryName(raw);
        if (const char* name = zip_get_name(za, i, 0);
            name && (core::hasControlCharacter(name) || !core::utf8::valid(name)))
            return shownEntryName(name);
    }
    return std::nullopt;
}

// The first name given to a second entry, as the reader compares them.
std::optional<std::string> duplicateName(zip_t* za)
{
    std::unordered_set<std::string_view> seen;
    const zip_int64_t n = zip_get_num_entries(za, 0);
    for (zip_int64_t i = 0; i < n; ++i) {
        const char* name = zip_get_name(za, static_cast<zip_uint64_t>(i), 0);
        if (name && !seen.insert(name).second)
            return shownEntryName(name);
    }
    return std::nullopt;
}

// The first path below the folder that two entries land on, once their
// names are read as a path ("sub//x.txt", "./sub/x.txt" and "sub\\x.txt"
// are all "sub/x.txt"), or where a file entry stands in the way of a folder
// another entry needs ("a" and "a/b.txt", in either order). Names that
// would leave the folder are refused entry by entry.
std::optional<std::string> sharedPath(zip_t* za)
{
    std::unordered_set<std::string> landed, files, folders;
    const zip_int64_t n = zip_get_num_entries(za, 0);
    for (zip_int64_t i = 0; i < n; ++i) {
        const auto index = static_cast<zip_uint64_t>(i);
        const char* name = zip_get_name(za, index, 0);
        if (!name)
            continue;
        auto relative = entryRelativePath(name);
        if (!relative || relative->empty())
            continue;
        if (!landed.insert(*relative).second)
            return *relative;
        const bool folder = isFolderEntry(za, index, name);
        if (!folder) {
            if (folders.contains(*relative))
                return *relative;
            files.insert(*relative);
        }
        // Every folder on the way (and the entry itself when a folder).
        std::string_view path = *relative;
        for (std::size_t end = folder ? path.size() : path.rfind('/'); end != std::string_view::npos && end > 0;
             end = path.rfind('/', end - 1)) {
            std::string on(path.substr(0, end));
            if (files.contains(on))
                return on;
            if (!folders.insert(std::move(on)).second)
                break; // its own folders are in already
        }
    }
    return std::nullopt;
}

// The first name, as shown, that lands on a path longer than
// maxEntryPathBytes or with an element longer than maxEntryElementBytes.
// Names that would leave the folder are refused entry by entry.
std::optional<std::string> longName(zip_t* za)
{
    const zip_int64_t n = zip_get_num_entries(za, 0);
    for (zip_int64_t i = 0; i < n; ++i) {
        const char* name = zip_get_name(za, static_cast<zip_uint64_t>(i), 0);
        if (!name)
            continue;
        auto relative = entryRelativePath(name);
        if (!relative)
            continue;
        bool tooLong = relative->size() > maxEntryPathBytes;
        for (std::size_t start = 0; !tooLong && start < relative->size();) {
            const auto end = std::min(relative->find('/', start), relative->size());
            tooLong = end - start > maxEntryElementBytes;
            start = end + 1;
        }
        if (tooLong)
            return shownEntryName(name);
    }
    return std::nullopt;
}

// The reader's errors that say the archive itself is malformed, as opposed
// to failing to read it.
bool malformed(int code)
{
    switch (code) {
    case ZIP_ER_NOZIP:
    case ZIP_ER_INCONS:
    case ZIP_ER_MULTIDISK:
    case ZIP_ER_EOF:
    case ZIP_ER_EXISTS:
    case ZIP_ER_CRC:
    case ZIP_ER_COMPRESSED_DATA:
        return true;
    default:
        return false;
    }
}

core::Error refusal(std::string_view text, std::string_view detail)
{
    return core::Error(core::sprintf(core::runtimeFormat(text), detail));
}

// Opens the archive, checking each entry's name as stored before anything
// else. The reader refuses two entries of one name only with a code, so
// such an archive is opened once more without its checks to find the name.
// `place` goes before the reader's own errors ("path: ").
core::Result<PayloadArchive> openChecked(const Opener& open, const ReadAt& read, std::uint64_t size,
    const RefusalTexts& texts, std::string_view place)
{
    auto tooMany = [&texts](std::uint64_t count) {
        return core::fail(refusal(texts.tooManyEntries, core::sprintf("%d 个，最多 %d 个", count, maxArchiveEntries)));
    };
    // Before the reader reads a directory: it makes room for every entry an
    // end record declares first, and ten million records take a minute and
    // gigabytes to read.
    if (const std::uint64_t declared = mostDeclaredEntries(read, size); declared > maxArchiveEntries)
        return tooMany(declared);
    zip_error_t err;
    zip_error_init(&err);
    if (zip_t* za = open(ZIP_RDONLY | ZIP_CHECKCONS, err)) {
        zip_error_fini(&err);
        PayloadArchive archive(za, size);
        // Before any pass over the entries.
        if (const zip_int64_t count = zip_get_num_entries(za, 0); count > static_cast<zip_int64_t>(maxArchiveEntries))
            return tooMany(static_cast<std::uint64_t>(count));
        // The names of the very directory the reader read, each as stored.
        auto stored = readStoredNamesAt(read, size, endRecordAt(za, size));
        if (!stored)
            return core::fail(refusal(texts.damaged, "central directory unreadable"));
        if (auto differ = namesDiffer(za, *stored))
            return core::fail(refusal(texts.damaged, *differ));
        if (auto bad = unsafeName(za, &*stored))
            return core::fail(refusal(texts.unsafeName, *bad));
        if (auto tooLong = longName(za))
            return core::fail(refusal(texts.longName, *tooLong));
        if (auto twice = sharedPath(za))
            return core::fail(refusal(texts.duplicateName, shownEntryName(*twice)));
        return archive;
    }
    const int code = zip_error_code_zip(&err);
    const std::string readerText = zip_error_strerror(&err);
    zip_error_fini(&err);
    const core::Error cause(core::sprintf("%s%s", place, readerText));

    std::optional<PayloadArchive> loose;
    if (code == ZIP_ER_EXISTS) {
        zip_error_init(&err);
        if (zip_t* za = open(ZIP_RDONLY, err))
            loose.emplace(za, size);
        zip_error_fini(&err);
    }
    zip_t* za = loose ? loose->get() : nullptr;
    // The archive is refused either way; the names as stored only choose
    // the message. Opened without its checks, the reader may have taken an
    // end record whose comment stops short of the end: then its own names
    // are all there is. Names the reader did not take in at all are still
    // the archive's.
    std::optional<std::vector<StoredName>> stored;
    if (za) {
        stored = readStoredNamesAt(read, size, endRecordAt(za, size));
        if (stored && namesDiffer(za, *stored))
            stored.reset();
    } else {
        stored = readStoredNames(read, size);
    }
    if (auto bad = unsafeName(za, stored ? &*stored : nullptr))
        return core::fail(refusal(texts.unsafeName, *bad));
    if (za) {
        if (auto twice = duplicateName(za))
            return core::fail(refusal(texts.duplicateName, *twice));
    }
    if (malformed(code))
        return core::fail(core::Error(core::sprintf(core::runtimeFormat(texts.damaged), readerText), cause));
    return core::fail(cause);
}

} // namespace

core::Result<PayloadArchive> openPayload(PayloadBytes bytes)
{
    if (bytes.empty())
        return core::fail(ErrPayloadIncomplete);
    // The reader reads the bytes where they are: nothing is copied.
    const Opener open = [bytes](int flags, zip_error_t& err) -> zip_t* {
        zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &err);
        if (!source)
            return nullptr;
        zip_t* za = zip_open_from_source(source, flags, &err);
        if (!za)
            zip_source_free(source);
        return za;
    };
    const ReadAt read = [bytes](std::uint64_t offset, std::size_t length) -> std::optional<std::string> {
        if (offset > bytes.size() || length > bytes.size() - offset)
            return std::nullopt;
        return std::string(reinterpret_cast<const char*>(bytes.data()) + offset, length);
    };
    return openChecked(open, read, bytes.size(), installerRefusals, "");
}

core::Result<PayloadArchive> openArchiveFile(const fs::path& path, const RefusalTexts& texts)
{
    // One open file for the reader and the names alike, so both read the
    // same bytes whatever happens to the path meanwhile.
    Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd)
        return core::fail(sysError("open", path, errno));
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0)
        return core::fail(sysError("stat", path, errno));
    const Opener open = [&fd](int flags, zip_error_t& err) -> zip_t* {
        const int own = ::fcntl(fd.get(), F_DUPFD_CLOEXEC, 0);
        FILE* file = own >= 0 ? ::fdopen(own, "rb") : nullptr;
        if (!file) {
            const int why = errno;
            if (own >= 0)
                ::close(own);
            zip_error_set(&err, ZIP_ER_OPEN, why);
            return nullptr;
        }
        // The source owns the file from here on, the archive the source.
        zip_source_t* source = zip_source_filep_create(file, 0, -1, &err);
        if (!source) {
            std::fclose(file);
            return nullptr;
        }
        zip_t* za = zip_open_from_source(source, flags, &err);
        if (!za)
            zip_source_free(source);
        return za;
    };
    const ReadAt read = [&fd](std::uint64_t offset, std::size_t length) -> std::optional<std::string> {
        std::string out(length, '\0');
        std::size_t done = 0;
        while (done < length) {
            const ssize_t n = ::pread(fd.get(), out.data() + done, length - done, static_cast<off_t>(offset + done));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return std::nullopt;
            done += static_cast<std::size_t>(n);
        }
        return out;
    };
    return openChecked(open, read, static_cast<std::uint64_t>(st.st_size), texts, path.string() + ": ");
}

std::uint64_t unpackCap(std::uint64_t archiveBytes)
{
    return std::max(archiveBytes * unpackMargin, unpackFloorBytes);
}

core::Result<std::uint64_t> checkUnpackedSize(const PayloadArchive& archive)
{
    zip_t* za = archive.get();
    const std::uint64_t cap = unpackCap(archive.bytes());
    std::uint64_t total = 0;
    const zip_int64_t n = zip_get_num_entries(za, 0);
    for (zip_int64_t i = 0; i < n; ++i) {
        const auto index = static_cast<zip_uint64_t>(i);
        zip_stat_t st;
        zip_stat_init(&st);
        if (zip_stat_index(za, index, 0, &st) != 0 || !st.name)
            return core::fail(zip_strerror(za));
        if (isFolderEntry(za, index, st.name))
            continue;
        if (!(st.valid & ZIP_STAT_SIZE))
            return core::fail(core::sprintf("%s: 没有记录解压后的大小", st.name));
        // Past the cap the sum stops growing, so it cannot wrap around.
        total += std::min<std::uint64_t>(st.size, cap + 1);
        if (total > cap)
            return core::fail(core::sprintf("解压后超过 %d 字节，超出了压缩包大小（%d 字节）允许的上限", cap,
                archive.bytes()));
    }
    return total;
}

EntryKind entryKind(const PayloadArchive& archive, std::uint64_t index, std::string_view name)
{
    if (isFolderEntry(archive.get(), index, name))
        return EntryKind::Folder;
    const mode_t mode = unixMode(archive.get(), index);
    // No recorded type is a plain file, as the zip tools write them.
    if ((mode & S_IFMT) == 0 || S_ISREG(mode))
        return EntryKind::File;
    return EntryKind::Special;
}

core::Result<ArchiveEntry> archiveEntry(const PayloadArchive& archive, std::uint64_t index)
{
    zip_t* za = archive.get();
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(za, index, 0, &st) != 0 || !st.name)
        return core::fail(zip_strerror(za));
    ArchiveEntry e;
    e.index = index;
    e.name = st.name;
    e.kind = entryKind(archive, index, e.name);
    e.size = (st.valid & ZIP_STAT_SIZE) ? st.size : 0;
    // The name first: the error shows the name, whatever the kind.
    auto relative = entryRelativePath(e.name);
    if (!relative || (relative->empty() && e.kind != EntryKind::Folder))
        e.problem = EntryProblem::UnsafeName;
    else if (e.kind == EntryKind::Special)
        e.problem = EntryProblem::UnsupportedKind;
    else if (e.kind == EntryKind::File && (st.valid & ZIP_STAT_ENCRYPTION_METHOD) && st.encryption_method != ZIP_EM_NONE)
        e.problem = EntryProblem::Encrypted;
    if (relative)
        e.relative = std::move(*relative);
    return e;
}

core::Result<std::vector<ArchiveEntry>> checkedEntries(const PayloadArchive& archive, const RefusalTexts& texts)
{
    if (auto size = checkUnpackedSize(archive); !size)
        return core::fail(core::Error(core::sprintf(core::runtimeFormat(texts.tooLarge), size.error().message()), size.error()));
    std::vector<ArchiveEntry> entries;
    const zip_int64_t n = zip_get_num_entries(archive.get(), 0);
    entries.reserve(static_cast<std::size_t>(std::max<zip_int64_t>(n, 0)));
    for (zip_int64_t i = 0; i < n; ++i) {
        ArchiveEntry e = TRY(archiveEntry(archive, static_cast<std::uint64_t>(i)));
        if (e.problem) {
            const std::string_view text = *e.problem == EntryProblem::UnsafeName ? texts.unsafeName
                : *e.problem == EntryProblem::UnsupportedKind                  ? texts.unsupportedKind
                                                                               : texts.encrypted;
            return core::fail(refusal(text, shownEntryName(e.name)));
        }
        entries.push_back(std::move(e));
    }
    return entries;
}

std::string shownEntryName(std::string_view name)
{
    return showName(name, core::hasControlCharacter(name) || !core::utf8::valid(name));
}

unsigned entryFileMode(const PayloadArchive& archive, std::uint64_t index)
{
    const mode_t mode = unixMode(archive.get(), index);
    return (mode & 0111) != 0 ? 0755 : 0644;
}

bool skipEntry(std::string_view name)
{
    const std::string path = slashes(name);
    const auto slash = path.rfind('/');
    const std::string_view last = slash == std::string::npos ? std::string_view(path) : std::string_view(path).substr(slash + 1);
    return core::toLower(last) == core::toLower(legacyLauncherName);
}

std::uint64_t payloadSize(const PayloadArchive& archive)
{
    zip_t* za = archive.get();
    std::uint64_t total = 0;
    const zip_int64_t n = zip_get_num_entries(za, 0);
    for (zip_int64_t i = 0; i < n; ++i) {
        zip_stat_t st;
        zip_stat_init(&st);
        if (zip_stat_index(za, static_cast<zip_uint64_t>(i), 0, &st) != 0 || !st.name)
            continue;
        if (isFolderEntry(za, static_cast<zip_uint64_t>(i), st.name) || skipEntry(st.name))
            continue;
        if (st.valid & ZIP_STAT_SIZE)
            total += st.size;
    }
    return total;
}

std::string readPayloadFile(PayloadBytes bytes, std::string_view path)
{
    auto archive = openPayload(bytes);
    if (!archive)
        return {};
    zip_t* za = archive->get();
    const std::string wanted = core::toLower(path);
    const zip_int64_t n = zip_get_num_entries(za, 0);
    for (zip_int64_t i = 0; i < n; ++i) {
        const char* name = zip_get_name(za, static_cast<zip_uint64_t>(i), 0);
        if (!name || core::toLower(slashes(name)) != wanted)
            continue;
        zip_file_t* zf = zip_fopen_index(za, static_cast<zip_uint64_t>(i), 0);
        if (!zf)
            return {};
        std::string out;
        char buf[64 * 1024];
        zip_int64_t got;
        while ((got = zip_fread(zf, buf, sizeof buf)) > 0)
            out.append(buf, static_cast<std::size_t>(got));
        zip_fclose(zf);
        return out;
    }
    return {};
}

std::optional<std::string> entryRelativePath(std::string_view name)
{
    const std::string path = slashes(name);
    if (path.starts_with('/') || core::hasControlCharacter(path))
        return std::nullopt;
    std::string out;
    for (const auto& part : core::split(path, "/")) {
        if (part.empty() || part == ".")
            continue;
        if (part == "..")
            return std::nullopt;
        if (!out.empty())
            out += '/';
        out += part;
    }
    return out;
}

core::Result<> copyEntryInto(const PayloadArchive& archive, std::uint64_t index, int out, std::string_view relative,
    std::stop_token stop)
{
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(archive.get(), index, 0, &st) != 0 || !(st.valid & ZIP_STAT_SIZE))
        return core::fail(zip_strerror(archive.get()));
    const std::uint64_t declared = st.size;

    zip_file_t* zf = zip_fopen_index(archive.get(), index, 0);
    if (!zf)
        return core::fail(zip_strerror(archive.get()));
    std::unique_ptr<zip_file_t, decltype(&zip_fclose)> entry(zf, zip_fclose);

    // No more than the entry can fill: most files are small.
    std::vector<char> buf(static_cast<std::size_t>(std::min<std::uint64_t>(256 * 1024, declared + 1)));
    std::uint64_t copied = 0;
    for (;;) {
        if (stop.stop_requested())
            return core::fail(ErrInstallCancelled);
        // One byte past the declared size is enough to know it lies.
        const std::uint64_t want = std::min<std::uint64_t>(buf.size(), declared - copied + 1);
        zip_int64_t got = zip_fread(zf, buf.data(), want);
        if (got < 0) { // includes the CRC check at the entry's end
            if (zip_error_code_zip(zip_file_get_error(zf)) == ZIP_ER_CRC)
                return core::fail(core::Error(core::sprintf("%s %s", relative, ErrEntryDamaged.message()), ErrEntryDamaged));
            return core::fail(zip_file_strerror(zf));
        }
        if (got == 0)
            break;
        copied += static_cast<std::uint64_t>(got);
        if (copied > declared)
            return core::fail(core::sprintf("%s 解压出的内容比记录的 %d 字节多", relative, declared));
        const char* p = buf.data();
        std::size_t left = static_cast<std::size_t>(got);
        while (left > 0) {
            ssize_t n = ::write(out, p, left);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                return core::fail(core::sprintf("write %s: %s", relative, std::strerror(errno)));
            p += n;
            left -= static_cast<std::size_t>(n);
        }
    }
    if (zip_fclose(entry.release()) != 0)
        return core::fail(core::sprintf("read %s: 校验失败", relative));
    if (copied != declared)
        return core::fail(core::sprintf("%s 解压出 %d 字节，跟记录的 %d 字节不符", relative, copied, declared));
    return {};
}

core::Result<> extractFile(const PayloadArchive& archive, std::uint64_t index, const fs::path& folder,
    std::string_view relative, std::stop_token stop, unsigned mode)
{
    auto parts = splitRelative(relative);
    if (parts.empty())
        return core::fail("empty file name");
    const std::string leaf = parts.back();
    parts.pop_back();
    Fd dir = TRY(openFolderBelow(folder, parts));
    const fs::path target = folder / relative;

    // A name of our own beside the target; a leftover of a stopped run goes.
    const std::string temp = "." + leaf + ".installing";
    ::unlinkat(dir.get(), temp.c_str(), 0);
    Fd out(::openat(dir.get(), temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode & 0777));
    if (!out)
        return core::fail(sysError("open", target, errno));
    auto fail = [&](core::Error e) -> core::Result<> {
        out.reset();
        ::unlinkat(dir.get(), temp.c_str(), 0);
        return core::fail(e);
    };
    ::fchmod(out.get(), mode & 0777); // whatever the umask took away
    if (auto copied = copyEntryInto(archive, index, out.get(), relative, stop); !copied)
        return fail(copied.error());
    if (out.close() != 0)
        return fail(sysError("close", target, errno));
    if (::renameat(dir.get(), temp.c_str(), dir.get(), leaf.c_str()) != 0)
        return fail(sysError("rename", target, errno));
    return {};
}

Installer::Installer(PayloadBytes payload, core::Environment env, platform::UninstallEntry& entry, std::string version)
    : m_payload(payload)
    , m_env(std::move(env))
    , m_entry(entry)
    , m_version(std::move(version))
{
    std::vector<fs::path> places;
    if (auto data = core::userDataDir(m_env))
        places.push_back(*data / productName);
    places.push_back(fs::path(DesktopShortcut(m_env)).parent_path());
    places.push_back(StartMenuDir(m_env));
    // The entry's folder is made by the entry's own write, after the list.
    if (auto entryFile = platform::uninstallEntryPath(m_env))
        m_entryFolders = missingFolders(entryFile->parent_path());
    if (auto cache = core::userCacheDir(m_env))
        places.push_back(*cache);
    for (const auto& p : places)
        for (auto& f : missingFolders(p))
            m_missingAtStart.push_back(std::move(f));
}

core::Result<> Installer::installTo(std::string_view folder, bool desktopLink, const Progress& progress,
    std::stop_token stop) const
{
    // A relative folder would end in links that point nowhere: it is taken
    // from the working folder, as the files would be.
    fs::path dir = cleanPath(folder);
    if (dir.empty())
        dir = ".";
    std::error_code ec;
    fs::path absolute = fs::absolute(dir, ec);
    if (!ec)
        dir = cleanPath(absolute.string());
    std::vector<fs::path> missing = m_missingAtStart;
    for (auto& f : missingFolders(dir))
        missing.push_back(std::move(f));
    const std::uint64_t total = TRY(extractPayload(dir, progress, stop));
    return finishInstall(dir, desktopLink, total, missing);
}

namespace {

// The checked entries written into `folder` as one transaction; see
// Installer::extractPayload.
core::Result<std::uint64_t> writeEntries(const PayloadArchive& archive, std::span<const ArchiveEntry> entries,
    const fs::path& folder, const Progress& progress, std::stop_token stop)
{
    // What a run cut short left is finished or undone first, so that this
    // one starts from one whole installation.
    auto recovered = recoverInstall(folder);
    if (!recovered)
        return core::fail(core::Error(
            core::sprintf("安装目录里有上次没完成的更新，无法处理（%s）", recovered.error().message()), recovered.error()));
    if (recovered->outcome == Recovery::Busy)
        return core::fail("安装目录正在更新，请等更新完成后再安装");
    if (recovered->outcome == Recovery::Unfinished)
        return core::fail(core::sprintf("安装目录里有上次没完成的更新，暂时无法恢复（%s）", recovered->why));
    auto opened = InstallTree::open(folder);
    if (!opened)
        return core::fail(core::Error(core::sprintf("没法写入安装目录（%s）", opened.error().message()), opened.error()));
    InstallTree tree = std::move(*opened);
    auto failed = [&tree](core::Error e) -> core::Result<std::uint64_t> {
        if (auto back = tree.rollback(); !back)
            return core::fail(core::Error(
                core::sprintf("%s；安装目录保持原样，留待下次恢复（%s）", e.message(), back.error().message()), e));
        return std::unexpected(std::move(e));
    };
    auto writeFailed = [&](std::string_view relative, const core::Error& why) {
        if (why.is(ErrInstallCancelled))
            return failed(why);
        return failed(core::Error(core::sprintf("写入 %s 失败：%s", relative, why.message()), why));
    };

    // Every change is gathered and checked first, then written as one
    // transaction, each phase flushed to disk once.
    const std::uint64_t total = payloadSize(archive);
    std::uint64_t written = 0;
    for (const ArchiveEntry& e : entries) {
        if (e.kind == EntryKind::Folder) {
            if (e.relative.empty())
                continue; // the folder itself
            auto made = tree.setAsideEmptyFilesOnTheWay(e.relative);
            if (made)
                made = tree.makeFolder(e.relative);
            if (!made)
                return writeFailed(e.relative, made.error());
            continue;
        }
        if (skipEntry(e.name))
            continue;
        const auto slash = e.relative.rfind('/');
        auto staged = tree.setAsideEmptyFilesOnTheWay(
            slash == std::string::npos ? std::string_view() : std::string_view(e.relative).substr(0, slash));
        if (staged)
            staged = tree.stageContent(e.relative, entryFileMode(archive, e.index), [&](int out) -> core::Result<> {
                TRY(copyEntryInto(archive, e.index, out, e.relative, stop));
                written += e.size;
                if (progress)
                    progress(written, total);
                return {};
            });
        if (!staged)
            return writeFailed(e.relative, staged.error());
    }
    if (auto wrote = tree.write(); !wrote) {
        if (const auto* at = wrote.error().detail<FailedFile>())
            return writeFailed(at->relative, wrote.error());
        return failed(core::Error(core::sprintf("写入安装目录失败：%s", wrote.error().message()), wrote.error()));
    }
    if (stop.stop_requested())
        return failed(ErrInstallCancelled);
    if (auto applied = tree.apply(); !applied)
        return failed(core::Error(core::sprintf("写入安装目录失败：%s", applied.error().message()), applied.error()));
    tree.commit();
    return total;
}

} // namespace

core::Result<std::uint64_t> Installer::extractPayload(const fs::path& folder, const Progress& progress,
    std::stop_token stop) const
{
    PayloadArchive archive = TRY(openPayload(m_payload));
    for (std::string_view name : { mainProgramName, legacyLauncherName }) {
        if (FileInUse(folder / name))
            return core::fail("沐澜声AI同传翻译正在运行，请先关闭软件再安装");
    }
    std::vector<ArchiveEntry> entries = TRY(checkedEntries(archive, installerRefusals));
    // The main program goes in place last, as an update puts it: a start
    // while a run is cut short finds the version its recovery keeps.
    std::stable_partition(
        entries.begin(), entries.end(), [](const ArchiveEntry& e) { return e.relative != mainProgramName; });
    const std::vector<fs::path> made = missingFolders(folder);
    if (auto r = core::makeDirs(folder, fs::perms(0755)); !r)
        return core::fail(core::sprintf("没法创建安装目录（%s），请换一个目录", r.error().message()));
    auto written = writeEntries(archive, entries, folder, progress, stop);
    if (!written)
        removeEmptyFolders(made);
    return written;
}

core::Result<> Installer::finishInstall(const fs::path& folder, bool desktopLink, std::uint64_t total) const
{
    return finishInstall(folder, desktopLink, total, m_missingAtStart);
}

core::Result<> Installer::finishInstall(const fs::path& folder, bool desktopLink, std::uint64_t total,
    const std::vector<fs::path>& missingBefore) const
{
    const fs::path target = folder / mainProgramName;
    const std::string link = std::string(productName) + std::string(linkSuffix);
    // The links name the icon in the user's icon theme; without it there
    // they name the installed file.
    std::string_view icon;
    std::vector<fs::path> iconFolders;
    if (auto r = installThemeIcon(folder, m_env, iconFolders); r && *r)
        icon = themeIconName;
    if (desktopLink) {
        if (auto r = CreateShortcut(DesktopShortcut(m_env), target, folder, productDescription, icon); !r)
            return core::fail(core::sprintf("创建桌面快捷方式失败：%s", r.error().message()));
    }
    const fs::path menu = StartMenuDir(m_env);
    if (auto r = CreateShortcut(menu / link, target, folder, productDescription, icon); !r)
        return core::fail(core::sprintf("创建应用程序菜单快捷方式失败：%s", r.error().message()));
    // Without the uninstaller's menu entry nothing is lost: the uninstaller
    // still lies in the install folder.
    (void)CreateShortcut(menu / (std::string(uninstallerName) + std::string(linkSuffix)), folder / uninstallerName,
        folder, uninstallerName, icon);
    // What this installation made and an earlier one's entry lists, while
    // it is still there.
    std::vector<fs::path> created = m_entryFolders;
    std::error_code ec;
    for (const auto& list : { createdFolders(m_entry), missingBefore, iconFolders })
        for (const auto& f : list)
            if (fs::is_directory(fs::symlink_status(f, ec)) && std::ranges::find(created, f) == created.end())
                created.push_back(f);
    if (auto r = Register(m_entry, folder.string(), m_version, total, created); !r)
        return core::fail(core::sprintf("写入卸载记录失败：%s", r.error().message()));
    return {};
}

} // namespace installation
