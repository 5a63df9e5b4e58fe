/*
 * Uninstalls in two runs, so that the install folder is removed by a copy running from elsewhere.
 * firstStage confirms, checks that the programs are closed, puts the copy into a fresh private
 * folder and starts it with -run. finish does the removal and gathers the outcome in an
 * UninstallReport, removeTraces adds the caches to it, writeReport prints it and selfDelete takes
 * away the copy. removeTraces depends on the folder list that finish stores in the report, so
 * finish has to come first.
 */
#include "internal/toolprograms/Uninstaller.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <set>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

#include "internal/core/Files.h"
#include "internal/core/Format.h"
#include "internal/core/Strings.h"
#include "internal/installation/Links.h"
#include "internal/installation/Package.h"
#include "internal/installation/ProgramNames.h"
#include "internal/installation/InstallTree.h"
#include "internal/toolprograms/TempDir.h"
#include "internal/platform/ProcessExit.h"
#include "internal/platform/UninstallEntry.h"

namespace toolprograms {

namespace {

// The private folder's name before mkdtemp's six characters.
constexpr std::string_view privatePrefix = "simultalk-uninstall-";

using platform::BoxIcon;

// The plain bool cannot tell a refused question from a box that could not be shown; firstStage
// calls boxes.ask directly where that difference matters.
bool ask(UninstallContext& ctx, std::string text, BoxIcon icon, bool yesNo = false, bool defaultYes = true)
{
    return ctx.boxes.show({ .title = std::string(uninstallerTitle), .text = std::move(text), .icon = icon,
        .yesNo = yesNo, .defaultYes = defaultYes });
}

// A link to nowhere is there too.
bool present(const fs::path& p)
{
    std::error_code ec;
    // The status call has to stand left of !ec, because it sets ec. An error while looking counts
    // as not there.
    return fs::symlink_status(p, ec).type() != fs::file_type::not_found && !ec;
}

// Removes `path` (a whole tree when `tree`) when it is there, and says so
// in the report under `what`.
void removeInto(UninstallReport& report, const std::string& what, const fs::path& path, bool tree)
{
    if (path.empty() || !present(path))
        return;
    // Neither call follows a symbolic link: the link itself goes and its target stays.
    std::error_code ec;
    if (tree)
        fs::remove_all(path, ec);
    else
        fs::remove(path, ec);
    if (ec)
        report.failed.push_back(core::sprintf("%s %s：%s", what, path.string(), ec.message()));
    else
        report.removed.push_back(what + " " + path.string());
}

// The names directly inside the folder, without those of subfolders. A missing or unreadable
// folder gives an empty set instead of an exception, so finish can call this before and after the
// removal.
std::set<std::string> namesIn(const fs::path& folder)
{
    std::set<std::string> names;
    std::error_code ec;
    for (auto it = fs::directory_iterator(folder, ec); !ec && it != fs::directory_iterator(); it.increment(ec))
        names.insert(it->path().filename().string());
    return names;
}

std::string section(std::string_view heading, const std::vector<std::string>& lines)
{
    std::string text(heading);
    text += "\n";
    for (const auto& line : lines)
        text += "  " + line + "\n";
    return text;
}


} // namespace

// On success the caller owns the new folder, the parent of the returned path, and has to see that
// it is removed. On failure after mkdtemp the folder is deleted here.
core::Result<fs::path> makePrivateCopy(const fs::path& source, const fs::path& tempDir, int pid)
{
    // mkdtemp writes the final name over the X characters, so it needs a string of its own that
    // can be changed.
    std::string tmpl = (tempDir / (std::string(privatePrefix) + "XXXXXX")).string();
    if (!::mkdtemp(tmpl.data()))
        return core::fail(core::sprintf("mkdtemp %s: %s", tmpl, std::strerror(errno)));
    fs::path dir = tmpl; // mkdtemp makes it 0700
    fs::path copy = dir / core::sprintf("卸载%s_%d", installation::mainProgramName, pid);
    // O_EXCL makes the call fail if the name already exists, and the mode includes the execute bit
    // because the copy is going to be run.
    int out = ::open(copy.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0700);
    core::Result<> r;
    if (out < 0) {
        r = core::fail(core::sprintf("create %s: %s", copy.string(), std::strerror(errno)));
    } else {
        r = installation::copyFileInto(source, out);
        // The file must be closed before the copy starts, since Linux refuses to execute a file
        // that is open for writing. An error from close counts only if copying went well, so the
        // first error is the one kept.
        if (::close(out) != 0 && r)
            r = core::fail(core::sprintf("close %s: %s", copy.string(), std::strerror(errno)));
    }
    if (!r) {
        std::error_code ec;
        fs::remove_all(dir, ec);
        return std::unexpected(r.error());
    }
    return copy;
}

// Returns 1 when a step fails, and 0 when the user declines or the detached copy has started. With
// ctx.confirmed it returns the copy's own exit code.
int firstStage(const core::Result<fs::path>& ownPath, UninstallContext& ctx)
{
    if (!ownPath) {
        ask(ctx, "卸载程序启动失败：" + ownPath.error().message(), BoxIcon::Error);
        return 1;
    }
    // The folder is passed on as -dir, because the copy lies in the temporary folder and cannot
    // derive it from its own path.
    fs::path folder = ownPath->parent_path();
    if (!ctx.confirmed) {
        auto answer = ctx.boxes.ask({ .title = std::string(uninstallerTitle), .text = "确定要卸载沐澜声AI同传翻译吗？",
            .icon = BoxIcon::Question, .yesNo = true, .defaultYes = true });
        if (!answer) {
            // Nothing was removed: a script or a terminal must not read this
            // as an uninstall that worked.
            ask(ctx,
                "没法显示确认窗口，所以什么都没有卸载。确定要卸载的话，请加上 -yes 再运行：\n" + core::quote(ownPath->string())
                    + " -yes",
                BoxIcon::Information);
            return 1;
        }
        if (!*answer)
            return 0;
    }
    // Checked before the copy is made, so that stopping here leaves nothing to clean up.
    for (auto name : { installation::mainProgramName, installation::legacyLauncherName }) {
        if (ctx.package.fileInUse(folder / name)) {
            ask(ctx, "沐澜声AI同传翻译正在运行，请先关闭软件再卸载。", BoxIcon::Warning);
            return 1;
        }
    }
    fs::path temp = tempDir(ctx.env);
    auto copy = makePrivateCopy(*ownPath, temp, ctx.selfPid);
    if (!copy) {
        ask(ctx, "卸载失败：" + copy.error().message(), BoxIcon::Error);
        return 1;
    }
    if (ctx.confirmed) {
        // The copy says on this terminal what it removed. It waits for no
        // parent: this run waits for it.
        auto code = ctx.starter.runAndWait(
            { .program = *copy, .args = { "-run", "-dir", folder.string() }, .workingDir = temp });
        // The copy removes itself at its end; not when it was cut short.
        std::error_code ec;
        fs::remove_all(copy->parent_path(), ec);
        if (!code) {
            ask(ctx, "卸载失败：" + code.error().message(), BoxIcon::Error);
            return 1;
        }
        return *code;
    }
    // The process id lets the copy wait until this run has ended: with id 4711 the arguments end
    // in "-parent 4711", which finish takes as `parent`.
    auto started = ctx.starter.start({ .program = *copy,
        .args = { "-run", "-dir", folder.string(), "-parent", std::to_string(ctx.selfPid) },
        .workingDir = temp });
    // A copy that never ran cannot delete itself, so its folder goes here.
    if (!started) {
        std::error_code ec;
        fs::remove_all(copy->parent_path(), ec);
        ask(ctx, "卸载失败：" + started.error().message(), BoxIcon::Error);
        return 1;
    }
    return 0;
}

// The folders need not exist; callers check that before they remove or report one.
std::vector<fs::path> userDataFolders(const core::Environment& env)
{
    std::vector<fs::path> out;
    if (auto config = core::userConfigDir(env))
        out.push_back(*config / "com.simultalk");
    // A blank home is skipped: an empty one would give the relative path ".simulTalk", which
    // points into whatever the working directory is.
    if (auto home = core::homeDir(env); home && !core::trimSpace(home->string()).empty())
        out.push_back(*home / ".simulTalk");
    return out;
}

// The order matters: what the uninstall entry knows, the location and the created folders, is read
// before unregister is called.
UninstallReport finish(const std::string& folderArg, int parent, UninstallContext& ctx)
{
    // Zero or less means there is no parent to wait for.
    if (parent > 0)
        platform::waitForExit(parent, ctx.parentWait, ctx.clock);
    std::string folder = folderArg.empty() ? ctx.package.installedLocation() : folderArg;
    UninstallReport report;
    // Read before the entry goes.
    report.created = ctx.package.createdFolders();

    removeInto(report, "桌面快捷方式", ctx.package.desktopShortcut(), false);
    removeInto(report, "开始菜单文件夹", ctx.package.startMenuDir(), true);
    if (auto icons = installation::removeThemeIcon(ctx.env); !icons.empty()) {
        auto theme = installation::userIconTheme(ctx.env);
        report.removed.push_back(core::sprintf("图标 %d 个（%s）", static_cast<int>(icons.size()),
            theme ? theme->string() : icons.front().parent_path().string()));
    }
    // Path and presence are noted before unregistering, so the report can name the entry
    // afterwards and stays silent if there was none.
    auto entry = platform::uninstallEntryPath(ctx.env);
    const bool registered = entry && present(*entry);
    if (auto r = ctx.package.unregister(); !r)
        report.failed.push_back("卸载登记：" + r.error().message());
    else if (registered)
        report.removed.push_back("卸载登记 " + entry->string());
    // The entry's folder holds nothing else of ours.
    std::error_code ec;
    // fs::remove takes a folder only when it is empty, and a failure here is not reported.
    if (entry)
        fs::remove(entry->parent_path(), ec);

    bool leftovers = false;
    if (!folder.empty()) {
        // In a folder of another name only the product's own entries go: a
        // folder that did not change held none of them.
        const bool there = present(folder);
        const auto before = namesIn(folder);
        core::Result<> removed;
        // Repeats a failed removal after a pause and keeps the last error for the report.
        // removeAttempts must be at least 1, or removeInstall is never called.
        for (int attempt = 0; attempt < ctx.removeAttempts; ++attempt) {
            removed = ctx.package.removeInstall(folder);
            if (removed)
                break;
            ctx.clock.sleepFor(ctx.removePause);
        }
        leftovers = !removed;
        // For example, names {a, b} before and {b} after give the line about program files, while
        // equal sets give none. A folder that was missing from the start is not reported as
        // removed.
        if (leftovers)
            report.failed.push_back(core::sprintf("安装目录 %s 里有文件没删干净：%s", folder, removed.error().message()));
        else if (there && !present(folder))
            report.removed.push_back("安装目录 " + folder);
        else if (there && namesIn(folder) != before)
            report.removed.push_back("安装目录 " + folder + " 里的程序文件");
    }

    const auto data = userDataFolders(ctx.env);
    // The default answer is no, so the settings stay unless the user chooses to delete them;
    // folders that stay are listed as kept.
    if (ask(ctx,
            "是否同时删除这台电脑上保存的软件设置和登录信息？\n\n"
            "（会议场景、术语、热词等保存在账号里的内容不受影响，重新安装后登录即可恢复。）",
            BoxIcon::Question, true, false)) {
        for (const auto& dir : data)
            removeInto(report, "设置和登录信息", dir, true);
    } else {
        for (const auto& dir : data)
            if (present(dir))
                report.kept.push_back("设置和登录信息 " + dir.string());
    }

    // Only leftovers in the install folder change this message; other failures appear just in the
    // report.
    if (leftovers)
        ask(ctx, "沐澜声AI同传翻译已卸载，但安装目录里有文件没删干净，可以手动删除：\n" + folder, BoxIcon::Warning);
    else
        ask(ctx, "沐澜声AI同传翻译已卸载。", BoxIcon::Information);
    return report;
}

void removeTraces(const core::Environment& env, UninstallReport& report)
{
    // The programs' caches (their compiled shader programs) hold nothing of
    // the user's.
    if (auto cache = core::userCacheDir(env))
        for (const char* app : { "com.simultalk", "com.simultalk.installer", "com.simultalk.tools" })
            removeInto(report, "缓存", *cache / app, true);
    // Comes last, so that folders emptied by the removals before it can go too.
    installation::removeEmptyFolders(report.created);
}

// Removed and kept items go to `out`, failures to `err`. The result is 1 if anything failed,
// otherwise 0, also when nothing was found.
int writeReport(const UninstallReport& report, int out, int err)
{
    std::string text;
    // The "nothing found" text needs both lists empty: with no removals but one failure, something
    // was there.
    if (!report.removed.empty())
        text += section("已删除：", report.removed);
    else if (report.failed.empty())
        text += "没有找到沐澜声AI同传翻译的文件，什么都没有删除。\n";
    if (!report.kept.empty())
        text += section("已保留：", report.kept);
    core::writeAll(out, text);
    if (report.failed.empty())
        return 0;
    core::writeAll(err, section("没删掉：", report.failed));
    return 1;
}

// A running program's file can be unlinked on Linux. The file has to go first, because rmdir
// refuses a folder that is not empty.
void selfDelete(const core::Result<fs::path>& ownPath)
{
    if (!ownPath)
        return;
    ::unlink(ownPath->c_str());
    // Only the folder the first stage made for the copy, and only when empty.
    auto dir = ownPath->parent_path();
    if (dir.filename().string().starts_with(privatePrefix))
        ::rmdir(dir.c_str());
}

} // namespace toolprograms
