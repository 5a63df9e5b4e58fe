// The operator's words for what the stores do with the user's files: every
// kind a store reports is said in Chinese, names the file, and says what to
// do; nothing of the system's English reaches the operator.
#include <gtest/gtest.h>

#include <cerrno>

#include <sys/stat.h>

#include "internal/core/UserFile.h"
#include "internal/core/Utf8.h"
#include "internal/ui/runtime/FileWords.h"

namespace {

using core::UnreadFate;
using core::UnreadFile;
using core::UnreadWhy;

// Builds the common case: the file was renamed to s.json.bad, so path says where it lies now,
// while original and from both keep the old name. Only the reason varies here; a row that needs a
// size cap or a file type patches the returned value before using it.
UnreadFile aside(UnreadWhy why)
{
    // Fields left out take their defaults. C++20 requires the designators to follow the order in
    // which the struct declares its members, so moving a member breaks these initialisers.
    return { .path = "/h/s.json.bad", .original = "/h/s.json", .from = "/h/s.json", .why = why, .fate = UnreadFate::SetAside };
}

// True when no byte has its high bit set. UTF-8 writes characters outside ASCII in bytes of 0x80
// and above, so one Chinese character is enough to make this false, and an empty string gives
// true.
bool ascii(const std::string& s)
{
    // The bytes are read as unsigned char because plain char may be signed: a byte such as 0xE5
    // would then be negative and never reach 0x80.
    for (unsigned char c : s)
        if (c >= 0x80)
            return false;
    return true;
}

// Why a file was not read, and what to do, for each kind.
TEST(FileWords, EveryKindOfUnreadFileIsSaidInTheOperatorsWords)
{
    const struct {
        const char* name;
        // A system error sits in code when reading failed and in moveCode when the renaming
        // failed. So EROFS in the row that cannot move must come out in the advice, while the
        // reason still speaks of the damaged content.
        UnreadFile file;
        // Matched as a fragment, so the wording around it may change freely. The cap of 1 << 20 is
        // 1048576 bytes and must read as 1 MB.
        const char* why;
        // The name to restore comes from from, not original: in the row through a link these are
        // /d/prefs.json and /h/p.json, and the advice must say prefs.json. In the last row the
        // store's own advice comes first and its note follows after a full stop.
        const char* todo;
    } cases[] = {
        { "damaged", aside(UnreadWhy::Refused), "内容已损坏", "已改名为 s.json.bad 保留" },
        { "over the cap", [] { auto f = aside(UnreadWhy::TooLarge); f.maxBytes = 1 << 20; return f; }(), "1 MB 的上限",
            "修好后改回原名 s.json" },
        { "FIFO", [] { auto f = aside(UnreadWhy::NotRegular); f.mode = S_IFIFO; return f; }(), "管道", "s.json.bad" },
        { "folder", [] { auto f = aside(UnreadWhy::NotRegular); f.mode = S_IFDIR; return f; }(), "文件夹", "s.json.bad" },
        { "device", [] { auto f = aside(UnreadWhy::NotRegular); f.mode = S_IFCHR; return f; }(), "设备", "s.json.bad" },
        { "no permission", aside(UnreadWhy::NoPermission), "没有读取它的权限", "s.json.bad" },
        { "link loop", aside(UnreadWhy::LinkLoop), "链接绕成了一个圈", "s.json.bad" },
        { "passing", { .path = "/h/s.json", .original = "/h/s.json", .from = "/h/s.json", .why = UnreadWhy::Passing,
                         .fate = UnreadFate::Kept, .code = EMFILE },
            "打开的文件太多", "下一次保存前会先再读取它" },
        { "key open to others", { .path = "/h/key", .original = "/h/key", .from = "/h/key", .why = UnreadWhy::OpenToOthers,
                                    .fate = UnreadFate::Kept, .mode = S_IFREG | 0644 },
            "0644", "chmod 600 /h/key" },
        { "key of another", { .path = "/h/key", .original = "/h/key", .from = "/h/key", .why = UnreadWhy::OtherOwner,
                                .fate = UnreadFate::Kept },
            "另一个用户", "chown" },
        { "key a link", { .path = "/h/key", .original = "/h/key", .from = "/h/key", .why = UnreadWhy::Link, .fate = UnreadFate::Kept },
            "链接", "密钥文件本身" },
        { "cannot move", { .path = "/h/s.json", .original = "/h/s.json", .from = "/h/s.json", .why = UnreadWhy::Refused,
                             .fate = UnreadFate::CannotMove, .moveCode = EROFS },
            "内容已损坏", "磁盘是只读的" },
        { "only read", { .path = "/h/t.json", .original = "/h/t.json", .from = "/h/t.json", .why = UnreadWhy::Refused,
                           .fate = UnreadFate::ReadOnly },
            "内容已损坏", "程序不会改它" },
        { "through a link", { .path = "/d/prefs.json.bad", .original = "/h/p.json", .from = "/d/prefs.json",
                                .why = UnreadWhy::Refused, .fate = UnreadFate::SetAside },
            "内容已损坏", "改回原名 prefs.json" },
        { "a store's own words", { .path = "/h/s.json.bad", .original = "/h/s.json", .from = "/h/s.json",
                                     .why = UnreadWhy::Refused, .fate = UnreadFate::SetAside,
                                     .refusal = { .words = "加密它的密钥不见了", .todo = "放回密钥" }, .note = "另有一句" },
            "加密它的密钥不见了", "放回密钥。另有一句" },
    };
    for (const auto& c : cases) {
        // All rows share the expectations below, so without the name a failure would not tell
        // which row it came from.
        SCOPED_TRACE(c.name);
        const auto w = ui::unreadWords(c.file);
        EXPECT_NE(w.why.find(c.why), std::string::npos) << w.why;
        EXPECT_NE(w.todo.find(c.todo), std::string::npos) << w.todo;
        const auto line = ui::unreadLine(c.file);
        // The line opens with the full path where the file lies now, which for a file set aside is
        // the .bad name.
        EXPECT_TRUE(line.starts_with(c.file.path.string() + ": ")) << line;
        // Fails when the reason is bare ASCII, such as the system's own text, and also when it is
        // empty. Mixed text passes.
        EXPECT_FALSE(ascii(w.why)) << "Chinese words: " << w.why;
    }
}

// A save or a removal that did not happen names the file and says why; a
// key the protection cannot use is said as the key's trouble, not the
// system's English.
TEST(FileWords, AFailedSaveAndAKeyThatCannotBeUsedAreSaidInTheOperatorsWords)
{
    using W = core::NotWritten::Why;
    // Takes the detail by value so that it can fill in the path the rows share. The message is a
    // marker: if the words were taken from it instead of the detail, "english" would turn up in
    // the result.
    auto failed = [](core::NotWritten d) {
        d.path = "/h/s.json";
        return core::Error::withDetail("english for the log", d);
    };
    const struct {
        const char* name;
        core::Error err;
        // The first row pins the path, the reason and the remark that the old file is unchanged.
        // The last two NotWritten rows share the reason Changed; setting remove must turn the
        // words from saving to deleting.
        const char* says;
    } cases[] = {
        { "full disk", failed({ .why = W::System, .code = ENOSPC }), "/h/s.json 没有写入：磁盘已满（原来的文件没有变）" },
        { "no permission", failed({ .why = W::System, .code = EACCES }), "没有写入权限" },
        { "over the cap", failed({ .why = W::TooLarge, .maxBytes = 16 }), "内容超过 16 字节 的上限" },
        { "only read", failed({ .why = W::ReadOnly }), "只读" },
        { "still unread", failed({ .why = W::StillUnread, .unread = aside(UnreadWhy::NoPermission) }),
            "仍无法读取（没有读取它的权限）" },
        { "changed", failed({ .why = W::Changed }), "在程序运行时被改过或被放回，保留了那份" },
        { "not removed", failed({ .why = W::Changed, .remove = true }), "没有删除它" },
        { "key a link",
            core::Error::withDetail("data protection: key file /h/.protect_key not used: Too many levels of symbolic links",
                core::KeyUnread { { .path = "/h/.protect_key", .original = "/h/.protect_key", .from = "/h/.protect_key",
                    .why = UnreadWhy::Link, .fate = UnreadFate::Kept } }),
            "加密密钥 /h/.protect_key 不能用：这里是一个链接" },
        { "key the wrong size",
            core::Error::withDetail("data protection: key file /h/.protect_key not used: is not 32 bytes",
                core::KeyUnread { { .path = "/h/.protect_key", .original = "/h/.protect_key", .from = "/h/.protect_key",
                    .why = UnreadWhy::Refused, .fate = UnreadFate::Kept, .refusal = { .words = "它的长度不是 32 字节" } } }),
            "它的长度不是 32 字节" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string said = ui::fileFailureWords(c.err);
        EXPECT_NE(said.find(c.says), std::string::npos) << said;
        // These three fragments stand only in the English messages of the errors above, so finding
        // one means that a message leaked past its detail.
        EXPECT_EQ(said.find("english"), std::string::npos) << said;
        EXPECT_EQ(said.find("symbolic"), std::string::npos) << said;
        EXPECT_EQ(said.find("data protection"), std::string::npos) << said;
    }
    // An error without a detail has nothing to be worded from, so its message comes back
    // unchanged, even in English.
    EXPECT_EQ(ui::fileFailureWords(core::Error("another error")), "another error");
}

// A file of the program's own that could not be opened: no regular file
// there, or the system's refusal; none for an error of the network.
TEST(FileWords, ALocalFileTroubleIsToldApartFromTheNetworks)
{
    const auto fifo = core::Error::withDetail("open x: not a regular file (a FIFO)",
        core::NotReadable { core::NotReadable::Why::NotRegular, S_IFIFO, 0 });
    // An absent result becomes an empty string here, which shows as a mismatch instead of reading
    // an empty optional.
    EXPECT_EQ(ui::localFileWords(fifo).value_or(""), "这里是一个管道（FIFO），不是普通文件");
    EXPECT_EQ(ui::localFileWords(core::Error::withDetail("write: full", core::SysErrno { ENOSPC })).value_or(""), "磁盘已满");
    // The empty result is what tells a caller that the trouble is not with a local file.
    EXPECT_FALSE(ui::localFileWords(core::Error("status=503")));
    // Checks only that the sentence is well-formed UTF-8, which a character cut in the middle
    // would break.
    EXPECT_TRUE(core::utf8::valid(ui::setAsideWords(aside(UnreadWhy::Refused))));
}

} // namespace
