#include <unistd.h>
#include <variant>

#include "internal/core/Format.h"
#include "internal/installation/Housekeeping.h"
#include "internal/installation/ProgramNames.h"
#include "internal/installation/InstallTree.h"
#include "internal/toolprograms/TempDir.h"
#include "internal/platform/ConsoleCodePages.h"
#include "internal/platform/MessageBoxes.h"
#include "internal/ui/shell/Run.h"
#include "toolkit/dialogs/MessageWindow.h"

namespace ui {

namespace {

// The tools' id: the windows here never touch the program's own
// preference folder, and the uninstaller removes their cache with the
// tools'.
constexpr const char* noticeAppId = "com.simultalk.tools";

class ProgramEntrySteps final : public EntryStepsPort {
public:
    ProgramEntrySteps(core::Environment env, core::Clock& clock, toolprograms::UpdateLog::WallClock now)
        : m_env(std::move(env))
        , m_clock(clock)
        , m_now(std::move(now))
    {
    }
    void ensureConsoleEncoding() override
    {
        if (auto console = platform::systemConsoleCodePages())
            platform::ensureConsoleEncoding(*console);
    }
    bool housekeeping(const std::filesystem::path& programDir, std::string_view version) override
    {
        // An update cut short leaves the folder half old, half new: the
        // rest of the start reads it only once it is whole again.
        if (!recoverUpdate(programDir))
            return false;
        installation::Housekeeping(m_env, programDir, version);
        return true;
    }

private:
    bool recoverUpdate(const std::filesystem::path& programDir)
    {
        // Its application, made only for a window, is gone again before the
        // program makes its own (one at a time).
        toolkit::MessageWindows windows(noticeAppId, m_clock, m_env);
        auto found = installation::takeUnfinishedUpdate(programDir);
        if (!found) {
            log("检查上次更新失败：" + found.error().message());
            return true;
        }
        if (auto* nothingToDo = std::get_if<installation::Recovery>(&*found)) {
            if (nothingToDo->outcome == installation::Recovery::Nothing)
                return true;
            // The update helper, or another start putting the folder right,
            // is at work on it: what this start would read is neither the
            // old version nor the new one.
            log(installation::recoveryLogLine(*nothingToDo));
            tell(windows, { .title = std::string(installation::mainProgramName),
                .text = core::sprintf("安装目录正在更新，请等更新完成后再打开%s。", installation::mainProgramName) });
            return false;
        }
        auto& update = std::get<installation::UnfinishedUpdate>(*found);
        // Thousands of files take seconds on a busy disk: the user sees
        // that the program is on its way and does not start it again.
        const platform::MessageBox notice { .title = std::string(installation::mainProgramName),
            .text = core::sprintf("上次的更新没有完成，正在整理安装目录（%d 个文件）。整理完就会自动打开，请稍候……",
                update.files()) };
        installation::Recovery recovered;
        auto work = [&] { recovered = std::move(update).recover(); };
        if (!platform::namesDisplay(m_env)
            || !windows.showWhile({ .title = notice.title, .text = notice.text }, work)) {
            platform::streamMessageBoxes(STDERR_FILENO)->show(notice);
            work();
        }
        log(installation::recoveryLogLine(recovered));
        if (recovered.outcome == installation::Recovery::Unfinished) {
            // Half old, half new until a recovery can write its way down.
            tell(windows, { .title = std::string(installation::mainProgramName),
                .text = core::sprintf("上次的更新没有完成，安装目录暂时无法恢复：%s。请稍后再打开%s。", recovered.why,
                    installation::mainProgramName) });
            return false;
        }
        return true;
    }

    void tell(toolkit::MessageWindows& windows, const platform::MessageBox& box)
    {
        auto boxes = platform::desktopMessageBoxes(
            m_env,
            [&windows](const platform::MessageBox& b) { return windows.show({ .title = b.title, .text = b.text }); },
            STDERR_FILENO);
        boxes->show(box);
    }

    // The update helper's log tells the whole story of an update.
    void log(const std::string& line)
    {
        toolprograms::UpdateLog updateLog(toolprograms::tempDir(m_env), STDERR_FILENO, m_now);
        updateLog.line(line);
    }

    core::Environment m_env;
    core::Clock& m_clock;
    toolprograms::UpdateLog::WallClock m_now;
};

} // namespace

std::unique_ptr<EntryStepsPort> programEntrySteps(const core::Environment& env, core::Clock& clock,
    toolprograms::UpdateLog::WallClock now)
{
    return std::make_unique<ProgramEntrySteps>(env, clock, std::move(now));
}

} // namespace ui
