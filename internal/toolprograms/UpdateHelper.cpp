/*
 * Carries out one update run, from checking the arguments to starting the main program again.
 * runUpdate settles any interrupted earlier run, then copyTree lists the staged files through
 * walkStaging, registers each with an InstallTree, and only then writes, applies and commits. A
 * failure between registering and the commit goes through a rollback. The order matters: recovery
 * comes before new copying, and the staging folder is removed only once the program has started.
 * Failures travel up as core::Result and end in runUpdate as a log line and exit code 1.
 */
#include "internal/toolprograms/UpdateHelper.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

#include "internal/core/Format.h"
#include "internal/core/Strings.h"
#include "internal/installation/InstallTree.h"
#include "internal/platform/ProcessExit.h"

namespace toolprograms {

using installation::InstallTree;
using installation::Recovery;

namespace {

// True when `inner` is `outer` or lies below it, element by element.
bool within(const fs::path& inner, const fs::path& outer)
{
    // Whole elements are compared, so /opt/app2 is not within /opt/app although its text begins
    // the same way. An inner path that runs out first, such as /opt against /opt/app, is not
    // within either.
    auto i = inner.begin();
    for (auto o = outer.begin(); o != outer.end(); ++o, ++i) {
        if (o->empty())
            continue; // a trailing separator
        if (i == inner.end() || *i != *o)
            return false;
    }
    return true;
}

// Handles one folder level and calls itself for each subfolder, so "lib" and then "a.so" give the
// relative path "lib/a.so". `ownLower` must arrive in lower case, because only the entry's name is
// lowered for the comparison.
core::Result<> walkFolder(const fs::path& dir, const std::string& relative, const std::string& ownLower,
    std::vector<StagedEntry>& out)
{
    DIR* d = ::opendir(dir.c_str());
    if (!d)
        return core::fail(core::sprintf("open %s: %s", dir.string(), std::strerror(errno)));
    std::vector<std::string> names;
    // readdir returns null both at the end and on an error, and only errno tells them apart. It is
    // cleared here and saved before closedir can overwrite it.
    errno = 0;
    while (auto* e = ::readdir(d)) {
        std::string_view n = e->d_name;
        if (n != "." && n != "..")
            names.emplace_back(n);
    }
    int readErr = errno;
    ::closedir(d);
    if (readErr != 0)
        return core::fail(core::sprintf("read %s: %s", dir.string(), std::strerror(readErr)));
    // readdir promises no order; sorting makes the list, and so the copying, the same on every
    // run.
    std::sort(names.begin(), names.end());
    for (const auto& name : names) {
        fs::path path = dir / name;
        std::string rel = relative.empty() ? name : relative + "/" + name;
        // lstat describes a link itself rather than its target, so a link reaches the refusal
        // below instead of leading the walk out of the tree.
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0)
            return core::fail(core::sprintf("lstat %s: %s", path.string(), std::strerror(errno)));
        // Refused at once: no attempt could write it, and the helper's own
        // journal stands there while it works.
        if (relative.empty() && name == installation::journalName)
            return core::fail(core::sprintf("更新文件里不能有跟更新记录同名的文件：%s", path.string()));
        bool own = core::toLower(name) == ownLower;
        if (S_ISDIR(st.st_mode)) {
            // Listed before the walk goes down, so copyTree registers a folder ahead of the files
            // inside it.
            if (!own)
                out.push_back({ rel, path, true });
            TRY(walkFolder(path, rel, ownLower, out));
        } else if (S_ISREG(st.st_mode)) {
            if (!own)
                out.push_back({ rel, path, false });
        } else if (S_ISLNK(st.st_mode)) {
            return core::fail(core::sprintf("更新文件里不能有链接：%s", path.string()));
        } else {
            return core::fail(core::sprintf("更新文件里不能有特殊文件：%s", path.string()));
        }
    }
    return {};
}

// The content of `source` into the open, empty `out`: up to
// ctx.copyAttempts attempts, each failed one followed by a pause, the file
// emptied again before the next.
core::Result<> copyFileWithRetry(const fs::path& source, int out, UpdateContext& ctx)
{
    core::Error last;
    // With the defaults, 20 attempts and 250 ms pauses, a file that never copies costs 5 seconds
    // of pauses before its last error is returned.
    for (int attempt = 0; attempt < ctx.copyAttempts; ++attempt) {
        // A failed attempt may leave part of the content and a moved offset. Both are reset, or
        // the next attempt would write behind the remains. A failure here ends the copying without
        // another attempt.
        if (::ftruncate(out, 0) != 0 || ::lseek(out, 0, SEEK_SET) != 0)
            return core::fail(core::sprintf("truncate: %s", std::strerror(errno)));
        auto r = installation::copyFileContent(source, out);
        if (r)
            return {};
        last = r.error();
        ctx.clock.sleepFor(ctx.copyPause);
    }
    return core::fail(last);
}

core::Error copyFailed(const StagedEntry& entry, const fs::path& install, const core::Error& why)
{
    return core::Error(core::sprintf("复制 %s -> %s 失败：%s", entry.source.string(), (install / entry.relative).string(),
                           why.message()),
        why);
}

} // namespace

core::Result<> checkSeparateFolders(const fs::path& staging, const fs::path& install)
{
    std::error_code ec;
    // Links are resolved on both sides, so a staging path that links to the installation is
    // recognised as the installation. canonical needs the folder to exist, while weakly_canonical
    // below also accepts a path whose last elements are missing.
    auto in = fs::canonical(install, ec);
    if (ec)
        return core::fail(core::sprintf("安装目录不可用：%s：%s", install.string(), ec.message()));
    auto st = fs::weakly_canonical(staging, ec);
    if (ec)
        return core::fail(core::sprintf("暂存目录不可用：%s：%s", staging.string(), ec.message()));
    // Tested in both directions, since either folder may hold the other; equal paths already
    // satisfy the first test.
    if (within(st, in) || within(in, st))
        return core::fail(core::sprintf("暂存目录和安装目录不能相同或互相包含：staging=%q install=%q",
            staging.string(), install.string()));
    return {};
}

core::Result<> checkProgramName(const fs::path& install, const fs::path& staging, std::string_view exe)
{
    // A slash or a dot name would let `install / name` point somewhere other than a direct entry
    // of the folder; an absolute name would even replace the folder.
    if (exe.empty() || exe == "." || exe == ".." || exe.find('/') != std::string_view::npos
        || core::hasControlCharacter(exe))
        return core::fail(core::sprintf("主程序文件名不合法：%q", exe));
    // Because of lstat, a link with the program's name does not count as the program.
    auto plainFile = [](const fs::path& path) {
        struct stat st {};
        return ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
    };
    const fs::path name = std::string(exe);
    if (!plainFile(install / name) && !plainFile(staging / name))
        return core::fail(core::sprintf("安装目录和更新文件里都没有主程序文件：%s", (install / name).string()));
    return {};
}

core::Result<std::vector<StagedEntry>> walkStaging(const fs::path& staging, std::string_view ownName)
{
    struct stat st {};
    // The staging path itself must be a real folder: a link to one fails the S_ISDIR test below.
    if (::lstat(staging.c_str(), &st) != 0)
        return core::fail(core::sprintf("lstat %s: %s", staging.string(), std::strerror(errno)));
    if (!S_ISDIR(st.st_mode))
        return core::fail(core::sprintf("暂存目录不是目录：%s", staging.string()));
    std::vector<StagedEntry> out;
    TRY(walkFolder(staging, "", core::toLower(ownName), out));
    return out;
}

core::Result<> copyTree(const fs::path& staging, const fs::path& install, UpdateContext& ctx, std::string_view lastFile)
{
    TRY(checkSeparateFolders(staging, install));
    auto entries = TRY(walkStaging(staging, ctx.ownName));
    // Only the top-level `lastFile` moves, to the end; the rest keep their order, so folders stay
    // ahead of their contents. With `lastFile` "app", the list app, lib, lib/a.so becomes lib,
    // lib/a.so, app.
    std::stable_partition(entries.begin(), entries.end(),
        [&](const StagedEntry& e) { return e.folder || lastFile.empty() || e.relative != lastFile; });
    auto tree = TRY(InstallTree::open(install, ctx.fault));
    // After a successful rollback the caller gets the first error unchanged. When the rollback
    // fails too, both messages are joined, and the text says that the installation is left for the
    // next recovery.
    auto goBack = [&tree](core::Result<> failed) -> core::Result<> {
        if (auto back = tree.rollback(); !back)
            return core::fail(core::sprintf("%s；安装目录保持原样，留待下次恢复（%s）", failed.error().message(),
                back.error().message()));
        return failed;
    };
    // Every change is gathered and checked before anything is written: one
    // that cannot be made is refused at once.
    for (const auto& e : entries) {
        // The callback refers to `e` inside `entries`, so the list must not be reordered or
        // resized while the tree may still call it.
        auto r = e.folder ? tree.makeFolder(e.relative)
                          : tree.stageContent(e.relative, 0755,
                                [&ctx, &e](int out) { return copyFileWithRetry(e.source, out, ctx); });
        if (!r)
            return goBack(e.folder ? r : core::fail(copyFailed(e, install, r.error())));
    }
    if (auto r = tree.write(); !r) {
        // The error may carry the relative path of the file that failed. It is looked up in the
        // list to name source and target in the message; without a match the error goes back as it
        // came.
        const auto* at = r.error().detail<installation::FailedFile>();
        auto e = at ? std::ranges::find(entries, at->relative, &StagedEntry::relative) : entries.end();
        return goBack(e != entries.end() ? core::fail(copyFailed(*e, install, r.error())) : r);
    }
    if (auto r = tree.apply(); !r)
        return goBack(r);
    // Reached only when every change has been applied; from here on nothing calls goBack.
    tree.commit();
    return {};
}

int runUpdate(const UpdateOptions& o, UpdateContext& ctx)
{
    auto stop = [&](const std::string& message) {
        ctx.log.line(message);
        return 1;
    };
    if (o.staging.empty() || o.install.empty())
        return stop(core::sprintf("缺少必要参数：staging=%q install=%q", o.staging, o.install));
    ctx.log.line(core::sprintf("开始更新：pid=%d staging=%s install=%s exe=%s", o.pid, o.staging, o.install, o.exe));
    // The checks that need no waiting come first, so wrong arguments stop the run at once instead
    // of after up to `exitWait`.
    if (auto r = checkProgramName(o.install, o.staging, o.exe); !r)
        return stop(r.error().message());
    if (auto r = checkSeparateFolders(o.staging, o.install); !r)
        return stop(core::sprintf("覆盖安装目录失败：%v", r.error()));

    // The wait comes before the recovery and the copying because both work on the files of the
    // program that is quitting.
    platform::waitForExit(o.pid, ctx.exitWait, ctx.clock);

    // A run cut short before this one is finished or undone first.
    auto recovered = installation::recoverInstall(o.install);
    if (!recovered)
        return stop(core::sprintf("覆盖安装目录失败：%v", recovered.error()));
    // With either outcome the installation is not settled, and a new transaction must not begin on
    // top of it.
    if (recovered->outcome == Recovery::Busy || recovered->outcome == Recovery::Unfinished)
        return stop(core::sprintf("覆盖安装目录失败：%s", installation::recoveryLogLine(*recovered)));
    if (auto line = installation::recoveryLogLine(*recovered); !line.empty())
        ctx.log.line(line);

    // The program's own name goes in as `lastFile`, so it is put in place after everything else.
    if (auto r = copyTree(o.staging, o.install, ctx, o.exe); !r)
        return stop(core::sprintf("覆盖安装目录失败：%v", r.error()));
    ctx.log.line("文件覆盖完成");
    if (ctx.fault)
        ctx.fault("copied", 1);

    fs::path program = fs::path(o.install) / o.exe;
    auto pid = ctx.starter.start({ .program = program, .args = {}, .workingDir = o.install });
    if (!pid)
        return stop(core::sprintf("重新启动主程序失败：%v", pid.error()));
    ctx.log.line(core::sprintf("已重新启动 %s（pid=%d）", program.string(), *pid));

    // Earlier returns leave the staging folder in place, also when the program could not be
    // started. By now the update is done, so an error in `ec` does not change the exit code.
    std::error_code ec;
    fs::remove_all(o.staging, ec);
    ctx.log.close();
    return 0;
}

} // namespace toolprograms
