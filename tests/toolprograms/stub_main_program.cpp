// Stands in for the main program in the tools' end-to-end tests: appends
// one JSON line with its arguments, working folder, pid and the version
// beside it ("version.txt") to $STUB_RECORD, then stays running while the
// file $STUB_HOLD exists.
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <unistd.h>

#include <nlohmann/json.hpp>

namespace fs = std::filesystem;

int main(int argc, char** argv)
{
    std::error_code ec;
    fs::path self = fs::read_symlink("/proc/self/exe", ec);
    std::ifstream versionFile(self.parent_path() / "version.txt");
    std::stringstream version;
    version << versionFile.rdbuf();

    nlohmann::json line;
    line["args"] = std::vector<std::string>(argv + 1, argv + argc);
    line["cwd"] = fs::current_path(ec).string();
    line["pid"] = static_cast<int>(::getpid());
    line["version"] = version.str();
    if (const char* record = std::getenv("STUB_RECORD"))
        std::ofstream(record, std::ios::app) << line.dump() << "\n" << std::flush;

    if (const char* hold = std::getenv("STUB_HOLD")) {
        while (fs::exists(hold, ec))
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return 0;
}
