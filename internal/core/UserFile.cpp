#include "internal/core/UserFile.h"

#include <cerrno>
#include <cstring>
#include <random>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include "internal/core/Log.h"

namespace core {

namespace fs = std::filesystem;

namespace {

int errnoOf(const Error& err)
{
    const auto* e = err.detail<SysErrno>();
    return e ? e->code : 0;
}

// What stands in a file's place when it is no regular file.
std::string kindWords(unsigned mode)
{
    if (S_ISFIFO(mode))
        return "这里是一个管道（FIFO），不是普通文件";
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return "这里是一个设备，不是普通文件";
    if (S_ISDIR(mode))
        return "这里是一个文件夹，不是文件";
    if (S_ISSOCK(mode))
        return "这里是一个套接字，不是普通文件";
    return "这里不是普通文件";
}

// Why a read failed before the content was looked at.
std::string readWords(const Error& err, bool secret)
{
    if (const auto* n = err.detail<NotReadable>()) {
        if (n->why == NotReadable::Why::TooLarge)
            return fmt::format("文件超过 {} 的上限", sizeWords(n->maxBytes));
        return kindWords(n->mode);
    }
    switch (int code = errnoOf(err)) {
    case EACCES:
    case EPERM:
        return "没有读取它的权限";
    case ELOOP:
        return secret ? "这里是一个链接，密钥只能是普通文件" : "链接绕成了一个圈";
    case 0:
        return "无法读取";
    default:
        return fmt::format("无法读取（{}）", std::strerror(code));
    }
}

// Why a write failed, for the status line.
std::string writeWords(const Error& err)
{
    switch (int code = errnoOf(err)) {
    case ENOSPC:
    case EDQUOT:
        return "磁盘已满";
    case EACCES:
    case EPERM:
        return "没有写入权限";
    case EROFS:
        return "磁盘是只读的";
    case EISDIR:
        return "同名的文件夹占着这个位置";
    case ENOTDIR:
        return "路径中有一段不是文件夹";
    case 0:
        return err.message();
    default:
        return std::strerror(code);
    }
}

} // namespace

std::string sizeWords(std::size_t bytes)
{
    if (bytes >= (std::size_t(1) << 20) && bytes % (std::size_t(1) << 20) == 0)
        return fmt::format("{} MB", bytes >> 20);
    if (bytes >= 1024 && bytes % 1024 == 0)
        return fmt::format("{} KB", bytes >> 10);
    return fmt::format("{} 字节", bytes);
}

Error refuse(const Error& cause, Refusal refusal)
{
    return Error::withDetail(cause.message(), cause, std::move(refusal));
}

UserFile::UserFile(UserFileSpec spec)
    : m_spec(std::move(spec))
{
}

std::optional<UnreadFile> UserFile::unread() const
{
    std::lock_guard lk(m_mu);
    return m_unread;
}

bool UserFile::rereads() const
{
    std::lock_guard lk(m_mu);
    return m_reread;
}

UnreadFile UserFile::refuseRead(const Error& cause)
{
    std::lock_guard lk(m_mu);
    const auto* r = cause.detail<Refusal>();
    m_unread = refused(cause, r && r->mendInPlace, r);
    return *m_unread;
}

UserFile::Found UserFile::read(const Decode& decode)
{
    std::lock_guard lk(m_mu);
    return readLocked(decode);
}

UserFile::Found UserFile::readLocked(const Decode& decode)
{
    m_unread.reset();
    m_reread = false;
    struct ::stat opened {};
    auto text = readRegularFile(m_spec.path, m_spec.maxBytes, !m_spec.secret, &opened);
    if (!text) {
        if (text.error().is(ErrNotExist))
            return Found::Missing;
        // A key the user put there by a link, or a FIFO, is mended in place.
        m_unread = refused(text.error(), m_spec.secret, nullptr);
        return Found::Unread;
    }
    if (m_spec.secret) {
        // Another's key, or one others may read, is no secret of this user;
        // the user mends it where it is (chown, chmod 600).
        Error wrong;
        if (opened.st_uid != ::geteuid())
            wrong = refuse(Error(fmt::format("{} belongs to another user", m_spec.path.string())),
                { "它属于另一个用户", fmt::format("请把它改为属于自己（chown）并用 chmod 600 {} 改回只有自己能读", m_spec.path.string()),
                    true });
        else if ((opened.st_mode & 077) != 0)
            wrong = refuse(Error(fmt::format("{} is open to other users (mode {:04o})", m_spec.path.string(),
                               static_cast<unsigned>(opened.st_mode & 07777))),
                { fmt::format("其他用户也能读取它（权限 {:04o}）", static_cast<unsigned>(opened.st_mode & 07777)),
                    fmt::format("请用 chmod 600 {} 改回只有自己能读写", m_spec.path.string()), true });
        if (!wrong.ok()) {
            m_unread = refused(wrong, true, wrong.detail<Refusal>());
            return Found::Unread;
        }
    }
    auto decoded = decode ? decode(std::move(*text)) : Result<> {};
    if (!decoded) {
        const auto* r = decoded.error().detail<Refusal>();
        m_unread = refused(decoded.error(), r && r->mendInPlace, r);
        return Found::Unread;
    }
    return Found::Read;
}

UnreadFile UserFile::refused(const Error& err, bool mendInPlace, const Refusal* refusal)
{
    UnreadFile u;
    u.original = m_spec.path;
    u.path = m_spec.path;
    u.cause = err.message();
    u.why = refusal && !refusal->words.empty() ? refusal->words
        : err.detail<NotReadable>() || errnoOf(err) != 0 ? readWords(err, m_spec.secret)
                                                          : std::string("内容已损坏或格式不对");
    m_reread = true;
    if (m_spec.readOnly) {
        u.todo = refusal && !refusal->todo.empty() ? refusal->todo : "程序不会改它；修好后下次启动时读取";
        logf("[user-file] %s not read, left as it is: %s", m_spec.path.string(), u.cause);
        return u;
    }
    if (!mendInPlace && m_spec.whenUnread == WhenUnread::SetAside) {
        if (auto kept = setAside(m_spec.path)) {
            u.path = *kept;
            u.todo = refusal && !refusal->todo.empty()
                ? fmt::format("已改名为 {} 保留，这次按没有它继续；{}", kept->filename().string(), refusal->todo)
                : fmt::format("已改名为 {} 保留，这次按没有它继续；修好后改回原名 {} 即可再用", kept->filename().string(),
                      m_spec.path.filename().string());
            logf("[user-file] %s not read (%s); set aside as %s", m_spec.path.string(), u.cause, kept->string());
            return u;
        } else {
            u.todo = fmt::format("它无法改名（{}），原样留着，这次不会写入它；修好或移走后，下一次保存会先读取它",
                writeWords(kept.error()));
            logf("[user-file] %s not read (%s) and cannot be set aside: %s", m_spec.path.string(), u.cause,
                kept.error().message());
            return u;
        }
    }
    u.todo = refusal && !refusal->todo.empty() ? refusal->todo : "原样留着，这次不会写入它；修好后，下一次保存会先读取它";
    logf("[user-file] %s not read, kept in place: %s", m_spec.path.string(), u.cause);
    return u;
}

Result<> UserFile::settleLocked(const Decode& mended)
{
    if (!m_reread)
        return {};
    // Taken as it is now: mended, gone, or still not to be read. A store
    // that says nothing of how it takes a mended file keeps it aside.
    const Decode take = mended ? mended : Decode([](std::string) -> Result<> {
        return fail(refuse(Error("a mended file the store cannot merge"), { "修好的文件没有被合并", {}, false }));
    });
    const auto before = m_unread;
    if (readLocked(take) != Found::Unread)
        return {};
    if (m_unread->setAside()) {
        // Moved out of the way again: nothing of it is lost, and the store's
        // own value is written in its place.
        m_reread = false;
        return {};
    }
    Error err = Error::withDetail(fmt::format("{} 仍无法读取（{}），没有写入它", m_spec.path.string(), m_unread->why),
        ErrStillUnread, *m_unread);
    return fail(err);
}

Result<> UserFile::write(const Encode& encode, const Decode& mended)
{
    std::lock_guard lk(m_mu);
    if (m_spec.readOnly)
        return fail(fmt::format("{} 只读，程序不写入它", m_spec.path.string()));
    TRY(settleLocked(mended));
    auto text = TRY(encode());
    if (text.size() > m_spec.maxBytes)
        return fail(fmt::format("{} 没有写入：内容超过 {} 的上限（原来的文件没有变）", m_spec.path.string(),
            sizeWords(m_spec.maxBytes)));
    const fs::path target = writeTarget(m_spec.path);
    if (auto w = writeFileAtomic(target, text, m_spec.fileMode, m_spec.dirMode); !w)
        return fail(Error(fmt::format("{} 没有写入：{}（原来的文件没有变）", m_spec.path.string(), writeWords(w.error())),
            w.error()));
    m_unread.reset();
    return {};
}

Result<> UserFile::remove(const Decode& mended)
{
    std::lock_guard lk(m_mu);
    if (m_spec.readOnly)
        return fail(fmt::format("{} 只读，程序不删除它", m_spec.path.string()));
    TRY(settleLocked(mended));
    if (::unlink(m_spec.path.c_str()) != 0 && errno != ENOENT) {
        const int e = errno;
        return fail(Error::withDetail(fmt::format("{} 没有删除：{}", m_spec.path.string(), std::strerror(e)), SysErrno { e }));
    }
    m_unread.reset();
    return {};
}

Result<bool> UserFile::create(std::string_view bytes)
{
    std::lock_guard lk(m_mu);
    if (bytes.size() > m_spec.maxBytes)
        return fail(fmt::format("{} 没有写入：内容超过 {} 的上限", m_spec.path.string(), sizeWords(m_spec.maxBytes)));
    if (auto made = makeDirs(m_spec.path.parent_path(), m_spec.dirMode); !made)
        return fail(Error(fmt::format("{} 没有写入：{}", m_spec.path.string(), writeWords(made.error())), made.error()));
    // Written beside the name and linked into place: a concurrent creator
    // either wins or finds a whole file, never half of one.
    std::random_device rd;
    fs::path tmp = m_spec.path;
    tmp += fmt::format(".{:08x}.new", rd());
    auto failed = [&](int e) {
        const Error cause = Error::withDetail(std::strerror(e), SysErrno { e });
        return fail(Error(fmt::format("{} 没有写入：{}", m_spec.path.string(), writeWords(cause)), cause));
    };
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, static_cast<mode_t>(m_spec.fileMode));
    if (fd < 0)
        return failed(errno);
    bool ok = ::fchmod(fd, static_cast<mode_t>(m_spec.fileMode)) == 0 && writeAll(fd, bytes) && ::fsync(fd) == 0;
    int e = errno;
    ok = ::close(fd) == 0 && ok;
    if (!ok) {
        ::unlink(tmp.c_str());
        return failed(e != 0 ? e : EIO);
    }
    const int linked = ::link(tmp.c_str(), m_spec.path.c_str());
    e = errno;
    ::unlink(tmp.c_str());
    if (linked != 0) {
        if (e == EEXIST)
            return false;
        return failed(e);
    }
    m_unread.reset();
    m_reread = false;
    return true;
}

} // namespace core
