/*
 * Carries an uninstall across two processes. firstStage() gets the user's consent, checks that the
 * software is not running, copies its own program to a private folder and starts that copy with
 * the installation's path and its own process id. In the copy, finish() waits for that process,
 * removes the installation and returns the folders to be tidied. removeTraces() takes that list,
 * and selfDelete() comes last, as it removes the running program's file. Both stages get their
 * clock, boxes, starter and package through UninstallContext.
 */
#include "internal/installtools/Uninstaller.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

#include "internal/core/Format.h"
#include "internal/core/Strings.h"
#include "internal/install/Links.h"
#include "internal/install/Package.h"
#include "internal/install/ProgramNames.h"
#include "internal/installtools/InstallTree.h"
#include "internal/installtools/TempDir.h"
#include "internal/platform/ProcessExit.h"
#include "internal/platform/UninstallEntry.h"

namespace installtools {

namespace {

// The private folder's name before mkdtemp's six characters.
constexpr std::string_view privatePrefix = "simultalk-uninstall-";

using platform::BoxIcon;

// Serves for notices, whose result is dropped, and for the yes/no question in finish().
// firstStage() puts its question through boxes.ask() instead, whose result tells a No from a
// question that could not be shown.
bool ask(UninstallContext& ctx, std::string text, BoxIcon icon, bool yesNo = false, bool defaultYes = true)
{
    return ctx.boxes.show({ .title = std::string(uninstallerTitle), .text = std::move(text), .icon = icon,
        .yesNo = yesNo, .defaultYes = defaultYes });
}


} // namespace

core::Result<fs::path> makePrivateCopy(const fs::path& source, const fs::path& tempDir, int pid)
{
    // mkdtemp() replaces the six X's in this string in place, so it must be a writable copy, and
    // afterwards it holds the real folder name.
    std::string tmpl = (tempDir / (std::string(privatePrefix) + "XXXXXX")).string();
    if (!::mkdtemp(tmpl.data()))
        return core::fail(core::sprintf("mkdtemp %s: %s", tmpl, std::strerror(errno)));
    fs::path dir = tmpl; // mkdtemp makes it 0700
    fs::path copy = dir / core::sprintf("卸载%s_%d", install::mainProgramName, pid);
    int out = ::open(copy.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0700);
    core::Result<> r;
    if (out < 0) {
        r = core::fail(core::sprintf("create %s: %s", copy.string(), std::strerror(errno)));
    } else {
        r = copyFileInto(source, out);
        // The close is always made, but its error counts only when the copy worked, so the first
        // failure is the one reported.
        if (::close(out) != 0 && r)
            r = core::fail(core::sprintf("close %s: %s", copy.string(), std::strerror(errno)));
    }
    // On failure the folder goes with whatever was written; on success the caller owns both the
    // copy and its folder.
    if (!r) {
        std::error_code ec;
        fs::remove_all(dir, ec);
        return std::unexpected(r.error());
    }
    return copy;
}

int firstStage(const core::Result<fs::path>& ownPath, UninstallContext& ctx)
{
    if (!ownPath) {
        ask(ctx, "卸载程序启动失败：" + ownPath.error().message(), BoxIcon::Error);
        return 1;
    }
    // The folder holding the running program is taken as the installation, so this stage has to be
    // started from there.
    fs::path folder = ownPath->parent_path();
    if (!ctx.confirmed) {
        auto answer = ctx.boxes.ask({ .title = std::string(uninstallerTitle), .text = "确定要卸载沐澜声AI同传翻译吗？",
            .icon = BoxIcon::Question, .yesNo = true, .defaultYes = true });
        // Both an unanswerable question and a No end with 0 and leave everything untouched.
        if (!answer) {
            ask(ctx,
                "没法显示确认窗口，所以什么都没有卸载。确定要卸载的话，请加上 -yes 再运行：\n" + core::quote(ownPath->string())
                    + " -yes",
                BoxIcon::Information);
            return 0;
        }
        if (!*answer)
            return 0;
    }
    // Checked before the copy is made, so a refusal here leaves nothing to clean up.
    for (auto name : { install::mainProgramName, install::legacyLauncherName }) {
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
    // The copy cannot tell the installation from its own path, so it is passed along. The process
    // id lets it wait until this program has ended. It works in the temporary folder, not in the
    // one it will delete.
    auto started = ctx.starter.start({ .program = *copy,
        .args = { "-run", "-dir", folder.string(), "-parent", std::to_string(ctx.selfPid) },
        .workingDir = temp });
    if (!started) {
        // No second stage will run to delete the copy, so its private folder is removed here.
        std::error_code ec;
        fs::remove_all(copy->parent_path(), ec);
        ask(ctx, "卸载失败：" + started.error().message(), BoxIcon::Error);
        return 1;
    }
    return 0;
}

std::vector<fs::path> userDataFolders(const core::Environment& env)
{
    std::vector<fs::path> out;
    if (auto config = core::userConfigDir(env))
        out.push_back(*config / "com.simultalk");
    // A blank home would give a path relative to the working directory, and finish() deletes what
    // this list names.
    if (auto home = core::homeDir(env); home && !core::trimSpace(home->string()).empty())
        out.push_back(*home / ".simulTalk");
    return out;
}

std::vector<fs::path> finish(const std::string& folderArg, int parent, UninstallContext& ctx)
{
    if (parent > 0)
        platform::waitForExit(parent, ctx.parentWait, ctx.clock);
    // The recorded location comes from the uninstall entry, so it has to be fetched before
    // unregister() below.
    std::string folder = folderArg.empty() ? ctx.package.installedLocation() : folderArg;
    // Read before the entry goes.
    std::vector<fs::path> created = ctx.package.createdFolders();

    // Passing an error code keeps these calls from throwing. It is not examined, so a shortcut
    // that is already gone does not stop the rest.
    std::error_code ec;
    fs::remove(ctx.package.desktopShortcut(), ec);
    fs::remove_all(ctx.package.startMenuDir(), ec);
    install::removeThemeIcon(ctx.env);
    (void)ctx.package.unregister();
    // The entry's folder holds nothing else of ours.
    if (auto entry = platform::uninstallEntryPath(ctx.env))
        fs::remove(entry->parent_path(), ec);

    bool leftovers = false;
    if (!folder.empty()) {
        // Each failed try is followed by a pause, so the defaults of 10 tries and 500 ms pause for
        // up to 5 seconds in all. `leftovers` keeps the result of the last try; with no folder
        // known it stays false.
        for (int attempt = 0; attempt < ctx.removeAttempts; ++attempt) {
            leftovers = !ctx.package.removeInstall(folder);
            if (!leftovers)
                break;
            ctx.clock.sleepFor(ctx.removePause);
        }
    }

    // The last argument makes No the default, so the data goes only on a deliberate Yes.
    if (ask(ctx,
            "是否同时删除这台电脑上保存的软件设置和登录信息？\n\n"
            "（会议场景、术语、热词等保存在账号里的内容不受影响，重新安装后登录即可恢复。）",
            BoxIcon::Question, true, false)) {
        for (const auto& dir : userDataFolders(ctx.env))
            fs::remove_all(dir, ec);
    }

    if (leftovers)
        ask(ctx, "沐澜声AI同传翻译已卸载，但安装目录里有文件没删干净，可以手动删除：\n" + folder, BoxIcon::Warning);
    else
        ask(ctx, "沐澜声AI同传翻译已卸载。", BoxIcon::Information);
    return created;
}

void removeTraces(const core::Environment& env, const std::vector<fs::path>& created)
{
    std::error_code ec;
    // The programs' caches (their compiled shader programs) hold nothing of
    // the user's.
    if (auto cache = core::userCacheDir(env))
        for (const char* app : { "com.simultalk", "com.simultalk.installer", "com.simultalk.tools" })
            fs::remove_all(*cache / app, ec);
    install::removeEmptyFolders(created);
}

void selfDelete(const core::Result<fs::path>& ownPath)
{
    if (!ownPath)
        return;
    ::unlink(ownPath->c_str());
    // Only the folder the first stage made for the copy, and only when empty.
    auto dir = ownPath->parent_path();
    // In /tmp/simultalk-uninstall-a1B2c3 the folder's name matches and it is removed as well; a
    // program run from elsewhere loses only its own file.
    if (dir.filename().string().starts_with(privatePrefix))
        ::rmdir(dir.c_str());
}

} // namespace installtools
