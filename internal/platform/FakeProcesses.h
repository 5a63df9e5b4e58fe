/*
 * Answers process queries from maps and lists in memory, so that code under test sees just the
 * processes, windows and names it was given. The setters fill that state and the Processes
 * overrides read it back as copies, which later changes do not touch. Each method takes m_mu for
 * its whole body, so a test may change the table while another thread queries it.
 */
#pragma once

#include <map>
#include <mutex>
#include <set>

#include "internal/platform/Processes.h"

namespace platform {

// A process table, window list and desktop names set by the test.
class FakeProcesses final : public Processes {
public:
    // Adding a pid again replaces both its entry and its image path, so a pid can be reused with
    // another exe.
    void add(int pid, int parent, std::string exe, std::string imagePath = {})
    {
        std::lock_guard lk(m_mu);
        m_procs[pid] = { pid, parent, std::move(exe) };
        m_paths[pid] = std::move(imagePath);
    }
    void remove(int pid)
    {
        std::lock_guard lk(m_mu);
        // The path stays behind in m_paths, which is why imagePath also checks m_procs.
        m_procs.erase(pid);
    }
    void setSelf(int pid)
    {
        std::lock_guard lk(m_mu);
        m_self = pid;
    }
    void setWindows(std::vector<int> pids)
    {
        std::lock_guard lk(m_mu);
        // Kept as given: the pids are not checked against the table, and remove does not take them
        // out.
        m_windows = std::move(pids);
    }
    void setDesktopName(const std::string& exe, std::string name)
    {
        std::lock_guard lk(m_mu);
        m_names[exe] = std::move(name);
    }
    void failSnapshot(bool on)
    {
        std::lock_guard lk(m_mu);
        m_fail = on;
    }
    int desktopLookups() const
    {
        std::lock_guard lk(m_mu);
        return m_lookups;
    }

    core::Result<std::vector<ProcessEntry>> snapshot() override
    {
        std::lock_guard lk(m_mu);
        // Only the snapshot fails; alive, imagePath and the others go on answering from the table.
        if (m_fail)
            return core::fail("process snapshot failed");
        std::vector<ProcessEntry> out;
        // The map's order makes the result sorted by pid, whatever the order of the add calls.
        for (auto& [pid, p] : m_procs)
            out.push_back(p);
        return out;
    }
    std::string imagePath(int pid) override
    {
        std::lock_guard lk(m_mu);
        auto it = m_paths.find(pid);
        return it == m_paths.end() || !m_procs.contains(pid) ? std::string() : it->second;
    }
    bool alive(int pid) override
    {
        std::lock_guard lk(m_mu);
        return m_procs.contains(pid);
    }
    int selfPid() override
    {
        std::lock_guard lk(m_mu);
        return m_self;
    }
    std::vector<int> windowPids() override
    {
        std::lock_guard lk(m_mu);
        return m_windows;
    }
    std::string desktopName(const std::string&, const std::string& exe) override
    {
        std::lock_guard lk(m_mu);
        // Counted before the search, so a lookup that finds no name counts too.
        ++m_lookups;
        auto it = m_names.find(exe);
        return it == m_names.end() ? std::string() : it->second;
    }

private:
    mutable std::mutex m_mu;
    std::map<int, ProcessEntry> m_procs;
    std::map<int, std::string> m_paths;
    std::vector<int> m_windows;
    std::map<std::string, std::string> m_names;
    int m_self = 1;
    int m_lookups = 0;
    bool m_fail = false;
};

} // namespace platform
