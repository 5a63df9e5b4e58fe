#pragma once

#include <ctime>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

// The update helper's log: "simulTalk_updater.log" in the user's temporary
// folder, appended to across runs, one "YYYY/MM/DD HH:MM:SS message" line
// per message in local time.
namespace toolprograms {

inline constexpr std::string_view updateLogName = "simulTalk_updater.log";

// One line, newline included.
std::string formatLogLine(const std::tm& local, std::string_view message);

class UpdateLog {
public:
    // The wall time of a line; the program passes the system clock's.
    using WallClock = std::function<std::time_t()>;

    // Opens <tempDir>/simulTalk_updater.log write-only for appending,
    // created 0644 when missing. The folder is shared with other users: a
    // link planted under the name is never followed, and then (as for any
    // other failure to open) the lines go to `fallbackFd` instead.
    UpdateLog(const std::filesystem::path& tempDir, int fallbackFd, WallClock now);
    ~UpdateLog();
    UpdateLog(const UpdateLog&) = delete;
    UpdateLog& operator=(const UpdateLog&) = delete;

    void line(std::string_view message);
    bool toFile() const { return m_fd >= 0; }
    void close();

private:
    int m_fd = -1;
    int m_fallback;
    WallClock m_now;
};

} // namespace toolprograms
