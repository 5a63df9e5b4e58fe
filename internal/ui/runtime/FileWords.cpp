/*
 * Turns records of unread files and error details into sentences for the operator. A sentence has
 * a reason, chosen from the kind of trouble, and an advice, chosen first from what became of the
 * file; unreadWords pairs the two for the callers that build whole lines. Errors are told apart by
 * the detail they carry, and one without a known detail yields its own message or no value. Paths
 * can hold bytes that are not UTF-8, so the lines built around a path go through toValid at the
 * end.
 */
#include "internal/ui/runtime/FileWords.h"

#include <cerrno>

#include <sys/stat.h>

#include <fmt/format.h>

#include "internal/core/Utf8.h"

namespace ui {

namespace {

// What stands in a file's place when it is no regular file.
std::string kindWords(unsigned mode)
{
    // Only the file type bits count here, not the permissions; a type without a branch, such as a
    // symbolic link, gets the general answer.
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

// Why the system refused a write or a rename.
std::string writeWords(int code)
{
    switch (code) {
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
    case EBUSY:
        return "它正被占用";
    case EFBIG:
        return "文件太大，超过了系统允许的大小";
    case EXDEV:
        return "它在另一个磁盘上";
    case ENAMETOOLONG:
        return "路径太长";
    case EIO:
        return "磁盘读写出错";
    // No error number was recorded, so none is shown; an unlisted number is printed as it is.
    case 0:
        return "写入失败";
    default:
        return fmt::format("系统拒绝了（错误码 {}）", code);
    }
}

// Why a read failed for a cause that passes, or for another of the system.
std::string readFailureWords(int code, bool passing)
{
    switch (code) {
    case EMFILE:
    case ENFILE:
        return "程序此刻打开的文件太多，暂时读不了";
    case ENOMEM:
    case ENOBUFS:
        return "内存不足，暂时读不了";
    case EIO:
        return "读取时磁盘出错";
    case ENOTDIR:
        return "路径中有一段不是文件夹";
    case ENAMETOOLONG:
        return "路径太长";
    default:
        // The flag matters only for codes not listed above: those read the same whether the
        // trouble passes or not.
        return passing ? std::string("暂时读不了") : fmt::format("无法读取（错误码 {}）", code);
    }
}

std::string whyWords(const core::UnreadFile& f)
{
    using W = core::UnreadWhy;
    switch (f.why) {
    case W::Refused:
        // The words of whoever refused the content win over the general ones.
        return f.refusal.words.empty() ? std::string("内容已损坏或格式不对") : f.refusal.words;
    case W::TooLarge:
        return fmt::format("文件超过 {} 的上限", sizeWords(f.maxBytes));
    case W::NotRegular:
        return kindWords(f.mode);
    case W::NoPermission:
        return "没有读取它的权限";
    case W::LinkLoop:
        return "链接绕成了一个圈";
    case W::Link:
        return "这里是一个链接，密钥只能是普通文件";
    case W::OtherOwner:
        return "它属于另一个用户";
    case W::OpenToOthers:
        // The mask drops the file type bits: mode 0100644 is shown as 0644.
        return fmt::format("其他用户也能读取它（权限 {:04o}）", f.mode & 07777);
    case W::Failed:
        return readFailureWords(f.code, false);
    case W::Passing:
        return readFailureWords(f.code, true);
    }
    // Reached only by a value that has no case above.
    return "无法读取";
}

std::string todoWords(const core::UnreadFile& f)
{
    using F = core::UnreadFate;
    const std::string& own = f.refusal.todo;
    // The fate decides first; Kept alone goes on below, to the refusal's own advice and then to
    // advice by cause.
    switch (f.fate) {
    case F::ReadOnly:
        return own.empty() ? std::string("程序不会改它；修好后下次启动时读取") : own;
    case F::SetAside:
        // By now path holds the new name and from the original one; both are shown without their
        // folder.
        return own.empty() ? fmt::format("已改名为 {} 保留，这次按没有它继续；修好后改回原名 {} 即可再用",
                                 f.path.filename().string(), f.from.filename().string())
                           : fmt::format("已改名为 {} 保留，这次按没有它继续；{}", f.path.filename().string(), own);
    case F::CannotMove:
        // The code is that of the failed rename, hence the write wording; the refusal's own advice
        // is not used here.
        return fmt::format("它无法改名（{}），原样留着，这次不会写入它；修好或移走后，下一次保存会先读取它",
            writeWords(f.moveCode));
    case F::Kept:
        break;
    }
    if (!own.empty())
        return own;
    switch (f.why) {
    case core::UnreadWhy::Passing:
        return "原样留着；下一次保存前会先再读取它";
    case core::UnreadWhy::OtherOwner:
        return fmt::format("请把它改为属于自己（chown）并用 chmod 600 {} 改回只有自己能读", f.path.string());
    case core::UnreadWhy::OpenToOthers:
        return fmt::format("请用 chmod 600 {} 改回只有自己能读写", f.path.string());
    case core::UnreadWhy::Link:
        return fmt::format("请把链接换成密钥文件本身（chmod 600 {}）", f.path.string());
    default:
        return "原样留着，这次不会写入它；修好后，下一次保存会先读取它";
    }
}

} // namespace

std::optional<std::string> localFileWords(const core::Error& err)
{
    // Any reason but TooLarge is told by what stands at the path.
    if (const auto* n = err.detail<core::NotReadable>())
        return n->why == core::NotReadable::Why::TooLarge ? fmt::format("文件超过 {} 的上限", sizeWords(n->maxBytes))
                                                          : kindWords(n->mode);
    if (const auto* e = err.detail<core::SysErrno>())
        return writeWords(e->code);
    return std::nullopt;
}

// Units are used only for exact multiples, so nothing is rounded: 1048576 is "1 MB", 1572864 is
// "1536 KB" and 1536 is "1536 字节".
std::string sizeWords(std::size_t bytes)
{
    if (bytes >= (std::size_t(1) << 20) && bytes % (std::size_t(1) << 20) == 0)
        return fmt::format("{} MB", bytes >> 20);
    if (bytes >= 1024 && bytes % 1024 == 0)
        return fmt::format("{} KB", bytes >> 10);
    return fmt::format("{} 字节", bytes);
}

UnreadWords unreadWords(const core::UnreadFile& file)
{
    UnreadWords w { whyWords(file), todoWords(file) };
    // The note joins the advice, so each sentence built from these words carries it.
    if (!file.note.empty())
        w.todo += "。" + file.note;
    return w;
}

std::string unreadLine(const core::UnreadFile& file)
{
    const auto w = unreadWords(file);
    return core::utf8::toValid(file.path.string() + ": " + w.why + "。" + w.todo);
}

// Names the file by its old path; the new name comes with the advice for a file set aside.
std::string setAsideWords(const core::UnreadFile& file)
{
    const auto w = unreadWords(file);
    return core::utf8::toValid(fmt::format("{} 在程序运行时变了，读不了（{}），{}", file.from.string(), w.why, w.todo));
}

std::string fileFailureWords(const core::Error& err)
{
    if (const auto* d = err.detail<core::NotWritten>()) {
        using W = core::NotWritten::Why;
        const std::string path = d->path.string();
        // The verb follows the attempted action, so one set of cases serves both saves and
        // removals.
        const char* verb = d->remove ? "没有删除" : "没有写入";
        std::string out;
        switch (d->why) {
        case W::System:
            out = fmt::format("{} {}：{}（原来的文件没有变）", path, verb, writeWords(d->code));
            break;
        case W::TooLarge:
            out = fmt::format("{} {}：内容超过 {} 的上限（原来的文件没有变）", path, verb, sizeWords(d->maxBytes));
            break;
        case W::ReadOnly:
            out = fmt::format("{} 只读，程序{}它", path, d->remove ? "不删除" : "不写入");
            break;
        case W::StillUnread:
            // The record of the unread file may be absent, which leaves the general reason; its
            // advice is not added.
            out = fmt::format("{} 仍无法读取（{}），{}它", path, d->unread ? whyWords(*d->unread) : std::string("无法读取"), verb);
            break;
        case W::Changed:
            out = fmt::format("{} 在程序运行时被改过或被放回，保留了那份，这次的改动{}", path,
                d->remove ? "没有删除它" : "没有写入");
            break;
        }
        return core::utf8::toValid(out);
    }
    // A key the protection cannot use: the key's own trouble.
    if (const auto* k = err.detail<core::KeyUnread>()) {
        const auto w = unreadWords(k->key);
        return core::utf8::toValid(fmt::format("加密密钥 {} 不能用：{}。{}", k->key.path.string(), w.why, w.todo));
    }
    // An error of another kind keeps its message unchanged.
    return err.message();
}

} // namespace ui
