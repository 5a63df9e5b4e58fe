#pragma once

#include <ctime>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "internal/core/Environment.h"
#include "internal/core/Format.h"
#include "internal/core/Result.h"
#include "internal/core/Task.h"

// The optional diagnostics log: one file per day of one-line events
// ("2025/03/14 09:05:07.123456 ui_action button=\"投屏开关\""), written from
// any thread. It is off unless SIMULTALK_DIAG is "1", so a normal
// installation writes nothing.
namespace ui {

namespace fs = std::filesystem;

// True exactly when `env`'s SIMULTALK_DIAG, trimmed of white space, is "1".
bool runtimeDiagFileEnabled(const core::Environment& env);
// The same decision for a given value (nullptr = unset).
bool diagSwitchValueOn(const char* value);

// The folder a logger writes into: empty means "records"; a folder whose last
// element is not "diagnostics" or "logs" gets "diagnostics" appended.
fs::path diagLogFolder(const fs::path& folder);
// "<name>-YYYY-MM-DD.log" for the given local date; an empty name is "diag".
std::string diagLogFileName(std::string_view name, const std::tm& localDate);
// One line as written: "YYYY/MM/DD HH:MM:SS.uuuuuu message", with a line
// break added unless the message ends with one.
std::string formatDiagLine(const std::tm& local, int micros, std::string_view message);

// The diagnostics log writer. Lines are formatted before the writer's lock is
// taken and written with one write(2) each, so lines of different threads
// never interleave and each is complete when Printf returns. After Close,
// Printf writes nothing.
class RuntimeDiagLogger {
public:
    ~RuntimeDiagLogger();
    RuntimeDiagLogger(const RuntimeDiagLogger&) = delete;
    RuntimeDiagLogger& operator=(const RuntimeDiagLogger&) = delete;

    // Go-style verbs (%q %v %s %d %t %.2f, durations) as core::sprintf.
    template<class... Args>
    void Printf(core::FormatFor<Args...> format, const Args&... args) const
    {
        if (!isOpen())
            return;
        printLine(core::sprintf(format, args...));
    }
    // Writes an already formatted message as one line; a failed write is
    // ignored and the next line is tried again.
    void printLine(std::string_view message) const;
    // The same, also after Close: the file is opened again for this line
    // (the fault of a quit that did not end, written after the quit closed
    // the log).
    void printLastLine(std::string_view message) const;

    // The full path of the file as it was opened.
    std::string Path() const;
    // Closes the file; a second call returns no error and does nothing.
    core::Result<> Close();
    bool isOpen() const;

private:
    friend core::Result<std::shared_ptr<RuntimeDiagLogger>> newNamedDiagLogger(const fs::path&, std::string_view);
    RuntimeDiagLogger(int fd, std::string path);

    mutable std::mutex m_mu;
    int m_fd = -1;
    std::string m_path;
    // The path as opened, kept after Close for printLastLine.
    std::string m_openedPath;
};

using DiagLoggerPtr = std::shared_ptr<RuntimeDiagLogger>;

// Opens (creating when missing) <diagLogFolder(folder)>/<name>-<today>.log in
// append mode. The folder is created 0700 and the file 0600: the log holds
// recognised speech and translations. Does not consult the switch.
core::Result<DiagLoggerPtr> newNamedDiagLogger(const fs::path& folder, std::string_view name);
// The switch is `env`'s (runtimeDiagFileEnabled).
// With the switch off: no logger and no error. Otherwise a logger in "logs"
// beside the running program (or "logs" in the working folder when the
// program's own path is unknown).
core::Result<DiagLoggerPtr> newExecutableDiagLogger(const core::Environment& env, std::string_view name);
// That "logs" folder.
fs::path programDiagLogs();
// The program's own log's name there.
inline constexpr std::string_view ProgramDiagLogName = "app-run";
// The user's own folder for the diagnostics log, for when the program's
// folder cannot take it (an installation the user cannot write):
// <$XDG_STATE_HOME or ~/.local/state>/com.simultalk of `env`.
core::Result<fs::path> userDiagFolder(const core::Environment& env);
// With the switch off: no logger and no error. Otherwise the logger
// "ui-runtime" in diagLogFolder(folder); an empty folder is
// userDiagFolder(env), so the log lands in .../com.simultalk/diagnostics
// whatever the working folder is.
core::Result<DiagLoggerPtr> newRuntimeDiagLogger(const core::Environment& env, const fs::path& folder);

// The program's diagnostics log, with the switch of `env`: "<name>" in
// `programLogs` (the "logs" folder beside the program), else, when that
// folder cannot take it (an installation the user cannot write),
// newRuntimeDiagLogger's in the user's own folder. `note` is told where the
// log went in that case, or why there is none; a log beside the program
// needs no word. No logger and no note with the switch off.
DiagLoggerPtr openProgramDiagLogger(const core::Environment& env, const fs::path& programLogs, std::string_view name,
    const std::function<void(const std::string&)>& note);

// Printf on a logger that may be absent.
template<class... Args>
void diagPrintf(const RuntimeDiagLogger* logger, core::FormatFor<Args...> format, const Args&... args)
{
    if (logger)
        logger->Printf(format, args...);
}
template<class... Args>
void diagPrintf(const DiagLoggerPtr& logger, core::FormatFor<Args...> format, const Args&... args)
{
    if (logger)
        logger->Printf(format, args...);
}

// A diagnostics writer handed to code that has no logger of its own (the
// streaming subtitle widget); diagPrintHook formats and writes only when the
// writer is set.
using DiagPrintFn = std::function<void(std::string_view message)>;
// The writer of a logger; an empty writer for none.
DiagPrintFn diagPrintFnFor(const DiagLoggerPtr& logger);

template<class... Args>
void diagPrintHook(const DiagPrintFn& hook, core::FormatFor<Args...> format, const Args&... args)
{
    if (hook)
        hook(core::sprintf(format, args...));
}

// What a failing named task (core::goNamed, the task runner) also reports:
// the diagnostics line "named_task_panic name=%q recovered=%v stack=%q" to
// `logger`. Empty for no logger, leaving only the standard-log message. The
// application context installs it in its core::Sinks.
core::TaskFailureHook namedTaskDiagHook(const DiagLoggerPtr& logger);

// Shortens a text for one log line: line feeds become the two characters
// "\n", the ends are trimmed, and a text longer than `limit` code points
// (below 1: 120) keeps its first limit/2 and last limit-limit/2 code points
// around " … ".
std::string abbreviateLogText(std::string_view text, int limit = 120);

} // namespace ui
