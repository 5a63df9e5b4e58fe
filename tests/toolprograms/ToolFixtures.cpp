/*
 * Gives tool tests throwaway folders, file helpers, comparable pictures of a folder tree, and a
 * way to run sleeping code on a manual clock. A test typically fills a TempDir with writeFile and
 * compares snapshot results, which read file contents through readFile.
 */
#include "tests/toolprograms/ToolFixtures.h"

#include <fstream>
#include <future>
#include <random>
#include <sstream>
#include <sys/stat.h>

#include <gtest/gtest.h>

namespace toolprograms::test {

TempDir::TempDir()
{
    std::random_device rd;
    path = fs::temp_directory_path() / ("toolprograms-" + std::to_string(rd()) + "-" + std::to_string(rd()));
    fs::create_directories(path);
}

TempDir::~TempDir()
{
    // Errors are collected here and ignored, since an exception leaving a destructor would end the
    // process.
    std::error_code ec;
    // Folders a test made unreadable are opened again first.
    for (auto it = fs::recursive_directory_iterator(path, fs::directory_options::skip_permission_denied, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        // Links are left out because setting permissions follows them and would change a target
        // outside the tree. The iterator enters a folder only on the next increment, so opening it
        // now makes its children reachable.
        if (it->is_directory(ec) && !it->is_symlink(ec))
            fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
    }
    fs::remove_all(path, ec);
}

void writeFile(const fs::path& p, const std::string& content)
{
    fs::create_directories(p.parent_path());
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out << content;
    ASSERT_TRUE(out.good()) << p;
}

std::string readFile(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    // A file that cannot be opened gives an empty string, not an error.
    return s.str();
}

std::map<std::string, std::string> snapshot(const fs::path& root)
{
    std::map<std::string, std::string> out;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        auto rel = fs::relative(it->path(), root).string();
        // Asked first because is_directory follows links and would report a link to a folder as a
        // folder.
        if (it->is_symlink())
            out[rel] = "-> " + fs::read_symlink(it->path()).string();
        else if (it->is_directory())
            out[rel] = "<dir>";
        else {
            struct stat st {};
            ::lstat(it->path().c_str(), &st);
            // With mode and inode included, a file replaced by an identical copy still counts as
            // changed. The mode is printed in decimal: 0644 appears as 420.
            out[rel] = readFile(it->path()) + " #" + std::to_string(st.st_mode & 07777) + " ino"
                + std::to_string(st.st_ino);
        }
    }
    return out;
}

int runWithManualTime(core::ManualClock& clock, core::Duration step, const std::function<void()>& work)
{
    auto done = std::async(std::launch::async, work);
    int steps = 0;
    // Each sleep is moved on once: a sleeper just woken may still be counted.
    std::uint64_t handled = clock.sleepsStarted();
    while (done.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready) {
        // With handled at 0, the first sleep raises sleepsStarted to 1 and the clock moves once.
        // Until a second sleep starts, 1 > 1 is false, so a sleeper slow to wake causes no extra
        // step.
        if (clock.sleepsStarted() > handled && clock.sleepers() > 0) {
            ++handled;
            clock.advance(step);
            ++steps;
        }
    }
    // Rethrows here whatever exception the work ended with.
    done.get();
    return steps;
}

} // namespace toolprograms::test
