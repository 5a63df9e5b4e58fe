/*
 * Works out the launcher's folder, starts the main program from there and returns 0 once the start
 * succeeds; when it fails, an error box is shown and the result is 1.
 */
#include "internal/toolprograms/Launcher.h"

#include "internal/installation/ProgramNames.h"

namespace toolprograms {

int runLauncher(const core::Result<std::filesystem::path>& ownPath, const std::vector<std::string>& argv,
    ProgramStarter& starter, platform::MessageBoxes& boxes)
{
    std::filesystem::path self = ownPath ? *ownPath : std::filesystem::path(argv.empty() ? "" : argv.front());
    std::filesystem::path folder = self.parent_path();
    // A bare name such as "app" has no parent folder, so the current folder is used.
    if (folder.empty())
        folder = ".";
    StartRequest request { .program = folder / installation::mainProgramName, .args = {}, .workingDir = folder };
    if (argv.size() > 1)
        request.args.assign(argv.begin() + 1, argv.end());
    if (!starter.start(request)) {
        boxes.show({ .title = std::string(installation::mainProgramName),
            .text = "找不到沐澜声AI同传翻译，请重新安装沐澜声AI同传翻译。",
            .icon = platform::BoxIcon::Error });
        return 1;
    }
    return 0;
}

} // namespace toolprograms
