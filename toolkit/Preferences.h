#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "internal/core/Clock.h"
#include "internal/core/Environment.h"
#include "internal/core/Result.h"
#include "internal/core/UserFile.h"

namespace toolkit {

// The application's preference store: typed values under text keys, kept in
// one JSON file. Safe from any thread. Each change is written (temporary file
// + rename) shortly after it is made, coalescing bursts, and flush() writes at
// once (the application flushes at quit). Text values may hold any bytes,
// NUL included. The file is a core::UserFile: one that cannot be read or
// parsed is set aside as "<name>.bad" (".bad.2", ...) and the store starts
// empty (unread() names it for the start-up card); one that cannot even be
// moved stays, written over by nothing until it reads. A file that changed
// since this run last read or wrote it (a mend, a hand edit, a copy put
// back) is read again at the next write and only this run's own changes go
// onto it, key by key: a key this run did not change takes the file's value
// (or goes, when the file has it no more).
class Preferences {
public:
    // The largest file the store reads, and so the largest it writes.
    static constexpr std::size_t MaxFileBytes = std::size_t(64) << 20;

    Preferences(std::filesystem::path file, core::Clock& clock,
        core::Duration writeDelay = std::chrono::milliseconds(250));
    ~Preferences();
    Preferences(const Preferences&) = delete;
    Preferences& operator=(const Preferences&) = delete;

    // $XDG_CONFIG_HOME/<appId>/preferences.json (default ~/.config/...).
    static core::Result<std::filesystem::path> defaultPath(const core::Environment& env, std::string_view appId);

    // Getters return the fallback when the key is absent or holds another
    // type (an integer is readable as a float, not the other way round).
    std::string string(std::string_view key, std::string_view fallback = {}) const;
    bool boolean(std::string_view key, bool fallback = false) const;
    int64_t integer(std::string_view key, int64_t fallback = 0) const;
    double floating(std::string_view key, double fallback = 0) const;
    bool contains(std::string_view key) const;

    void setString(std::string_view key, std::string_view value);
    void setBool(std::string_view key, bool value);
    void setInt(std::string_view key, int64_t value);
    void setFloat(std::string_view key, double value);
    void remove(std::string_view key);

    // Writes pending changes now.
    core::Result<> flush();
    const std::filesystem::path& file() const;

    // The file the start could not read: where it is now and why.
    std::optional<core::UnreadFile> unread() const;

    // A text value both this run and the file changed since this run last
    // read or wrote it, put together from what the file held then (`base`),
    // what it holds now (`theirs`) and this run's value (`ours`). Without
    // one, this run's value stands.
    using Merge = std::function<std::string(std::string_view base, std::string_view theirs, std::string_view ours)>;
    void setMerge(std::string_view key, Merge merge);

    // Called from the thread that wrote (a timer's or flush's caller):
    // `failed` at every write that fails, also one failing as the last did,
    // `written` at the first write that succeeds after a failure, and
    // `setAside` when a write found the file changed into one that does not
    // read and set it aside. Empty functions: none. The log has every
    // failure in any case.
    void setWriteReports(std::function<void(const core::Error&)> failed, std::function<void()> written,
        std::function<void(const core::UnreadFile&)> setAside = {});

    struct State;

private:
    std::shared_ptr<State> m_state;
};

} // namespace toolkit
