// A stand-in for Ketterlin, the Azure speech helper, speaking its pipe
// protocol: length-prefixed PCM frames on standard input, JSON lines on
// standard output, error text on standard error.
//
// Steered by environment variables (the real helper takes no arguments):
//   FAKE_KETTERLIN_ENV_FILE     write the environment, working folder and
//                               argument count here at start
//   FAKE_KETTERLIN_FRAMES_FILE  append "<length> <first bytes in hex>" per frame
//   FAKE_KETTERLIN_SCRIPT       a file of steps, one a line:
//       at <n> <action>         after the n-th frame (0: at start)
//       at eof <action>         when standard input ends
//   actions:
//       stdout <text>           one line on standard output
//       stderr <text>           one line on standard error
//       stdout-fill <n> <c>     n copies of c and a line feed on standard output
//       stderr-fill <n> <c>     the same on standard error
//       recognize <text>        {"type":"recognized","text":...} ("recognizing" for interim <text>)
//       interim <text>
//       exit <code>
//       hang                    stop reading and wait to be killed
// Without a script it reads frames until its input ends and exits with 0.

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

struct Step {
    long at = 0; // frame count; -1 for end of input
    std::string action;
    std::string arg;
};

std::vector<Step> loadScript()
{
    std::vector<Step> steps;
    const char* path = std::getenv("FAKE_KETTERLIN_SCRIPT");
    if (!path)
        return steps;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream ls(line);
        std::string word, when, action;
        if (!(ls >> word >> when >> action) || word != "at")
            continue;
        Step s;
        s.at = when == "eof" ? -1 : std::stol(when);
        s.action = action;
        std::getline(ls, s.arg);
        if (!s.arg.empty() && s.arg.front() == ' ')
            s.arg.erase(0, 1);
        steps.push_back(std::move(s));
    }
    return steps;
}

void writeAll(int fd, const std::string& s)
{
    std::size_t done = 0;
    while (done < s.size()) {
        ssize_t n = ::write(fd, s.data() + done, s.size() - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            std::_Exit(9);
        }
        done += static_cast<std::size_t>(n);
    }
}

std::string jsonText(const std::string& s)
{
    std::string out = "\"";
    for (char c : s) {
        if (c == '"' || c == '\\')
            out += '\\';
        out += c;
    }
    return out + "\"";
}

void run(const Step& s)
{
    if (s.action == "stdout")
        writeAll(1, s.arg + "\n");
    else if (s.action == "stderr")
        writeAll(2, s.arg + "\n");
    else if (s.action == "stdout-fill" || s.action == "stderr-fill") {
        std::istringstream a(s.arg);
        long n = 0;
        char c = 'x';
        a >> n >> c;
        writeAll(s.action == "stdout-fill" ? 1 : 2, std::string(static_cast<std::size_t>(n), c) + "\n");
    } else if (s.action == "recognize")
        writeAll(1, "{\"type\":\"recognized\",\"text\":" + jsonText(s.arg) + ",\"language\":\"zh-CN\"}\n");
    else if (s.action == "interim")
        writeAll(1, "{\"type\":\"recognizing\",\"text\":" + jsonText(s.arg) + ",\"language\":\"zh-CN\"}\n");
    else if (s.action == "exit")
        std::_Exit(std::atoi(s.arg.c_str()));
    else if (s.action == "hang")
        for (;;)
            ::pause();
}

void runSteps(const std::vector<Step>& steps, long at)
{
    for (const auto& s : steps)
        if (s.at == at)
            run(s);
}

bool readFull(std::uint8_t* p, std::size_t n)
{
    std::size_t done = 0;
    while (done < n) {
        ssize_t r = ::read(0, p + done, n - done);
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            return false;
        done += static_cast<std::size_t>(r);
    }
    return true;
}

} // namespace

int main(int argc, char**)
{
    if (const char* envFile = std::getenv("FAKE_KETTERLIN_ENV_FILE")) {
        std::ofstream out(envFile);
        char cwd[4096] = {};
        if (!::getcwd(cwd, sizeof cwd))
            cwd[0] = 0;
        out << "CWD=" << cwd << "\n"
            << "ARGC=" << argc << "\n";
        for (char** e = environ; *e; ++e)
            out << *e << "\n";
    }
    FILE* frames = nullptr;
    if (const char* f = std::getenv("FAKE_KETTERLIN_FRAMES_FILE"))
        frames = std::fopen(f, "a");

    auto steps = loadScript();
    runSteps(steps, 0);
    long count = 0;
    for (;;) {
        std::uint8_t len[4];
        if (!readFull(len, 4))
            break;
        std::uint32_t n = len[0] | (len[1] << 8) | (len[2] << 16) | (static_cast<std::uint32_t>(len[3]) << 24);
        std::vector<std::uint8_t> data(n);
        if (n > 0 && !readFull(data.data(), n))
            break;
        ++count;
        if (frames) {
            std::fprintf(frames, "%u", n);
            std::fputc(' ', frames);
            for (std::size_t i = 0; i < data.size() && i < 4; ++i)
                std::fprintf(frames, "%02x", data[i]);
            std::fputc('\n', frames);
            std::fflush(frames);
        }
        runSteps(steps, count);
    }
    runSteps(steps, -1);
    return 0;
}
