/*
 * Opens a dated diagnostics log when SIMULTALK_DIAG is 1 and appends timestamped lines to it. The
 * openers settle the folder, create it and return a shared logger; a null logger without an error
 * means that logging is switched off. One mutex guards a logger's descriptor and path. After
 * Close, printLine writes nothing, while printLastLine reopens the file by its remembered path.
 */
#include "internal/ui/runtime/DiagLog.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include <fmt/format.h>

#include "internal/core/Files.h"
#include "internal/core/Strings.h"
#include "internal/core/Task.h"
#include "internal/core/Utf8.h"
#include "internal/ui/runtime/AppId.h"

namespace ui {

namespace {

void localNow(std::tm& tm, int& micros)
{
    auto now = std::chrono::system_clock::now();
    auto us = std::chrono::duration_cast<std::chrono::microseconds>(now.time_since_epoch()).count();
    std::time_t secs = static_cast<std::time_t>(us / 1'000'000);
    micros = static_cast<int>(us % 1'000'000);
    // Division truncates toward zero, so a time before 1970 leaves a negative remainder: -1 µs
    // gives 0 s and -1, corrected to -1 s and 999999.
    if (micros < 0) {
        micros += 1'000'000;
        --secs;
    }
    localtime_r(&secs, &tm);
}

} // namespace

bool diagSwitchValueOn(const char* value)
{
    // Only "1" counts, with or without space around it; an unset variable arrives as null and
    // means off.
    return value && core::trimSpace(value) == "1";
}

bool runtimeDiagFileEnabled(const core::Environment& env)
{
    const auto value = env.find("SIMULTALK_DIAG");
    return diagSwitchValueOn(value ? value->c_str() : nullptr);
}

fs::path diagLogFolder(const fs::path& folder)
{
    // An empty folder ends as "records/diagnostics", while "a/logs/" comes back as "a/logs". The
    // has_relative_path test below stops the loop at "/", which is its own parent.
    fs::path dir = folder.empty() ? fs::path("records") : folder.lexically_normal();
    // "logs/" normalises to a path with an empty last element; its folder is
    // the one meant.
    while (!dir.has_filename() && dir.has_relative_path())
        dir = dir.parent_path();
    if (dir.empty())
        dir = ".";
    const auto last = dir.filename();
    if (last == "diagnostics" || last == "logs")
        return dir;
    return dir / "diagnostics";
}

std::string diagLogFileName(std::string_view name, const std::tm& d)
{
    // tm_year counts from 1900 and tm_mon from 0, so 124 and 0 give 2024-01.
    return fmt::format("{}-{:04}-{:02}-{:02}.log", name.empty() ? std::string_view("diag") : name, d.tm_year + 1900,
        d.tm_mon + 1, d.tm_mday);
}

std::string formatDiagLine(const std::tm& t, int micros, std::string_view message)
{
    std::string line = fmt::format("{:04}/{:02}/{:02} {:02}:{:02}:{:02}.{:06} ", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday,
        t.tm_hour, t.tm_min, t.tm_sec, micros);
    line.append(message);
    // The empty test comes first because back() on an empty message is undefined. A message that
    // already ends in a newline gets no second one.
    if (message.empty() || message.back() != '\n')
        line.push_back('\n');
    return line;
}

// Takes ownership of the descriptor. m_openedPath copies m_path because `path` has been moved from
// by then, so m_path must be declared before it.
RuntimeDiagLogger::RuntimeDiagLogger(int fd, std::string path)
    : m_fd(fd)
    , m_path(std::move(path))
    , m_openedPath(m_path)
{
}

RuntimeDiagLogger::~RuntimeDiagLogger()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

bool RuntimeDiagLogger::isOpen() const
{
    std::lock_guard lk(m_mu);
    return m_fd >= 0;
}

std::string RuntimeDiagLogger::Path() const
{
    std::lock_guard lk(m_mu);
    return m_path;
}

namespace {

// write may take only part of a line: if 60 of 100 bytes go out, the next call starts at offset
// 60. An interrupted call is retried; on another error the rest of the line is dropped.
void writeWhole(int fd, const std::string& line)
{
    std::size_t off = 0;
    while (off < line.size()) {
        ssize_t n = ::write(fd, line.data() + off, line.size() - off);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        off += static_cast<std::size_t>(n);
    }
}

std::string nowLine(std::string_view message)
{
    std::tm tm {};
    int micros = 0;
    localNow(tm, micros);
    return formatDiagLine(tm, micros, message);
}

} // namespace

void RuntimeDiagLogger::printLine(std::string_view message) const
{
    // Formatted before the lock is taken, so the lock covers only the write; lines from two
    // threads may therefore land slightly out of timestamp order.
    const std::string line = nowLine(message);
    std::lock_guard lk(m_mu);
    if (m_fd >= 0)
        writeWhole(m_fd, line);
}

void RuntimeDiagLogger::printLastLine(std::string_view message) const
{
    const std::string line = nowLine(message);
    std::lock_guard lk(m_mu);
    if (m_fd >= 0) {
        writeWhole(m_fd, line);
        return;
    }
    if (m_openedPath.empty())
        return;
    // Without O_CREAT a log deleted meanwhile is not created again. O_NOFOLLOW refuses a symbolic
    // link in its place, and O_NONBLOCK keeps the open from waiting on a FIFO without a reader.
    const int fd = ::open(m_openedPath.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0)
        return;
    writeWhole(fd, line);
    ::close(fd);
}

core::Result<> RuntimeDiagLogger::Close()
{
    std::lock_guard lk(m_mu);
    if (m_fd < 0)
        return {};
    int rc = ::close(m_fd);
    // errno is saved before later calls can change it. The descriptor is given up even when close
    // fails, so neither a second Close nor the destructor closes that number again.
    int err = errno;
    m_fd = -1;
    std::string path = std::exchange(m_path, {});
    if (rc != 0)
        return core::fail(fmt::format("close {}: {}", path, std::strerror(err)));
    return {};
}

core::Result<DiagLoggerPtr> newNamedDiagLogger(const fs::path& folder, std::string_view name)
{
    const fs::path dir = diagLogFolder(folder);
    TRY(core::makeDirs(dir, fs::perms(0700)));
    std::tm today {};
    int micros = 0;
    localNow(today, micros);
    // The date is fixed at opening: a logger that runs past midnight stays in the same file.
    const fs::path path = dir / diagLogFileName(name, today);
    // A FIFO or a device in the log's place is refused unopened, never
    // waited on: the caller takes the next folder.
    const int fd = TRY(core::openRegularForWrite(path, O_WRONLY | O_APPEND, fs::perms(0600)));
    return DiagLoggerPtr(new RuntimeDiagLogger(fd, path.string()));
}

fs::path programDiagLogs()
{
    auto exeDir = core::programDir();
    // diagLogFolder keeps a folder named "logs" as it is, so no "diagnostics" folder is added
    // below it.
    return exeDir ? *exeDir / "logs" : fs::path("logs");
}

core::Result<DiagLoggerPtr> newExecutableDiagLogger(const core::Environment& env, std::string_view name)
{
    if (!runtimeDiagFileEnabled(env))
        return DiagLoggerPtr();
    return newNamedDiagLogger(programDiagLogs(), name);
}

core::Result<fs::path> userDiagFolder(const core::Environment& env)
{
    return TRY(core::userStateDir(env)) / std::string(AppID);
}

core::Result<DiagLoggerPtr> newRuntimeDiagLogger(const core::Environment& env, const fs::path& folder)
{
    if (!runtimeDiagFileEnabled(env))
        return DiagLoggerPtr();
    // Settled here because diagLogFolder would turn an empty folder into "records" under the
    // working directory.
    if (folder.empty())
        return newNamedDiagLogger(TRY(userDiagFolder(env)), "ui-runtime");
    return newNamedDiagLogger(folder, "ui-runtime");
}

// `note` must be callable: it is called without a test once the program's folder has refused the
// log.
DiagLoggerPtr openProgramDiagLogger(const core::Environment& env, const fs::path& programLogs, std::string_view name,
    const std::function<void(const std::string&)>& note)
{
    if (!runtimeDiagFileEnabled(env))
        return {};
    auto beside = newNamedDiagLogger(programLogs, name);
    if (beside)
        return *beside;
    auto own = newRuntimeDiagLogger(env, {});
    if (!own) {
        note(core::sprintf("diagnostics log: none, neither the program's folder (%v) nor the user's (%v) takes it",
            beside.error().message(), own.error().message()));
        return {};
    }
    // newRuntimeDiagLogger reads the switch again and may succeed with a null logger, hence the
    // test before Path().
    if (*own)
        note(core::sprintf("diagnostics log: %s (the program's folder cannot take it: %v)", (*own)->Path(),
            beside.error().message()));
    return *own;
}

DiagPrintFn diagPrintFnFor(const DiagLoggerPtr& logger)
{
    if (!logger)
        return {};
    // The captured pointer shares ownership, so the logger lives at least as long as the function.
    return [logger](std::string_view message) { logger->printLine(message); };
}

core::TaskFailureHook namedTaskDiagHook(const DiagLoggerPtr& logger)
{
    if (!logger)
        return {};
    return [logger](const std::string& name, const std::string& failure, const std::string& stack) {
        logger->Printf("named_task_panic name=%q recovered=%v stack=%q", name, failure, stack);
    };
}

std::string abbreviateLogText(std::string_view text, int limit)
{
    // Escaping comes before counting, so a newline counts as two characters, and before trimming,
    // so newlines at the ends stay visible.
    const std::string escaped = core::replaceAll(text, "\n", "\\n");
    const std::string_view s = core::trimSpace(escaped);
    if (limit < 1)
        limit = 120;
    const auto n = static_cast<std::size_t>(limit);
    if (core::utf8::runeCount(s) <= n)
        return std::string(s);
    // With limit 5, "abcdefgh" becomes "ab … fgh": the odd character goes to the tail, and the
    // separator adds three characters beyond the limit.
    const std::size_t head = n / 2;
    std::string out(core::utf8::firstRunes(s, head));
    out += " \u2026 ";
    out += core::utf8::lastRunes(s, n - head);
    return out;
}

} // namespace ui
