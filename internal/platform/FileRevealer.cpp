/*
 * Asks the desktop to show a file and follows the started program from a background task. reveal
 * tries gdbus first and turns to xdg-open either at once, when gdbus cannot be started, or later
 * from the task, when it ends without success. The tasks reach the launcher only through the
 * shared m_waiterLauncher, which the destructor empties, so they can outlive this object.
 */
#include "internal/platform/FileRevealer.h"

#include <cstdio>
#include <filesystem>
#include <memory>

namespace platform {

namespace fs = std::filesystem;

FileRevealer::FileRevealer(ProcessLauncher& launcher, std::optional<core::Environment> environment)
    : m_launcher(launcher)
    , m_waiterLauncher(std::make_shared<Launcher>(&launcher))
    , m_environment(std::move(environment))
{
}

FileRevealer::~FileRevealer()
{
    {
        std::lock_guard lk(m_waiterLauncher->mu);
        // Taking the lock waits for a folder launch already under way; after this a task finds
        // null and starts nothing.
        m_waiterLauncher->launcher = nullptr;
    }
    std::lock_guard lk(m_mu);
    for (auto& t : m_tasks)
        t.detach();
}

std::string FileRevealer::fileUri(const std::string& absolutePath)
{
    std::string uri = "file://";
    for (unsigned char c : absolutePath) {
        bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '/' || c == '-'
            || c == '_' || c == '.' || c == '~';
        if (plain) {
            uri += char(c);
        } else {
            char hex[4];
            std::snprintf(hex, sizeof hex, "%%%02X", c);
            uri += hex;
        }
    }
    return uri;
}

core::Result<> FileRevealer::reveal(const std::string& path)
{
    std::error_code ec;
    fs::path abs = fs::absolute(fs::path(path), ec);
    if (ec || path.empty())
        return core::fail("reveal \"" + path + "\": " + (ec ? ec.message() : std::string("empty path")));
    SpawnOptions bus;
    bus.program = "gdbus";
    // The URI has no quote or backslash left, so the GVariant text is safe.
    bus.args = { "call", "--session", "--dest", "org.freedesktop.FileManager1", "--object-path",
        "/org/freedesktop/FileManager1", "--method", "org.freedesktop.FileManager1.ShowItems",
        "['" + fileUri(abs.string()) + "']", "" };
    bus.pipeStdin = bus.pipeStdout = bus.pipeStderr = false;
    bus.inherit = m_environment;
    SpawnOptions open;
    open.program = "xdg-open";
    open.args = { abs.parent_path().string() };
    open.pipeStdin = open.pipeStdout = open.pipeStderr = false;
    open.inherit = m_environment;

    std::shared_ptr<ChildProcess> child;
    bool viaBus = true;
    if (auto c = m_launcher.spawn(bus)) {
        child = std::move(*c);
    } else {
        viaBus = false;
        // Only this direct attempt can report its error to the caller. Once gdbus has started,
        // reveal returns success, and a later failure is handled in the task.
        auto o = m_launcher.spawn(open);
        if (!o)
            return std::unexpected(o.error());
        child = std::move(*o);
    }
    std::lock_guard lk(m_mu);
    // Owns all it uses: it may outlive the revealer.
    m_tasks.push_back(core::goNamed("reveal_file", [shared = m_waiterLauncher, child, viaBus, open](std::stop_token) {
        auto st = child->wait();
        // A folder opened directly has no further fallback, so its task only waits for the child
        // to end.
        if (!viaBus || (st && st->success()))
            return;
        std::unique_ptr<ChildProcess> folder;
        {
            // Held across the spawn so that the destructor cannot finish, and the launcher go
            // away, in the middle of it. The wait for the folder's program comes after the
            // release, or the destructor would block on it.
            std::lock_guard lk(shared->mu);
            if (!shared->launcher)
                return;
            if (auto o = shared->launcher->spawn(open))
                folder = std::move(*o);
        }
        if (folder)
            (void)folder->wait();
    }));
    return {};
}

void FileRevealer::wait()
{
    std::list<core::Task> tasks;
    {
        std::lock_guard lk(m_mu);
        // Moved out so that the joins run without m_mu; a reveal called meanwhile can add its
        // task, which this wait does not cover.
        tasks.swap(m_tasks);
    }
    for (auto& t : tasks)
        t.join();
}

} // namespace platform
