#pragma once

#include <filesystem>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "internal/core/Result.h"

namespace core {

// A read-only view of environment variables. The program's entry reads the
// process's environment once (fromProcess) and hands the result down through
// its contexts; a test builds one from a map. Nothing below the entry reads
// or writes the process's environment, so two contexts in one process can
// see different values and no thread races a setenv. Copies share the
// variables and are cheap; any thread may read.
class Environment {
public:
    using Map = std::map<std::string, std::string, std::less<>>;

    Environment();
    explicit Environment(Map vars);
    Environment(std::initializer_list<std::pair<const std::string, std::string>> vars);

    // The process's environment as it is now. Call it at a program's entry,
    // before other threads run.
    static Environment fromProcess();

    // The value, or nullopt when the variable is not set.
    std::optional<std::string> find(std::string_view name) const;
    // The value, "" when unset.
    std::string value(std::string_view name) const;
    // The value without surrounding white space, "" when unset.
    std::string trimmed(std::string_view name) const;
    bool contains(std::string_view name) const;

    // A copy with one variable set (or removed).
    Environment with(std::string name, std::string value) const;
    Environment without(std::string_view name) const;

    const Map& vars() const { return *m_vars; }
    // "NAME=value" entries, for a child process's environment.
    std::vector<std::string> entries() const;
    // A lookup returning "" for unset names; it keeps the variables alive.
    std::function<std::string(std::string_view)> lookup() const;

private:
    std::shared_ptr<const Map> m_vars;
};

namespace fs = std::filesystem;

// $HOME, else the password database; an error when neither gives a folder.
Result<fs::path> homeDir(const Environment& env);
// $XDG_CONFIG_HOME (when absolute) or ~/.config.
Result<fs::path> userConfigDir(const Environment& env);
// $XDG_DATA_HOME (when absolute) or ~/.local/share.
Result<fs::path> userDataDir(const Environment& env);
// $XDG_CACHE_HOME (when absolute) or ~/.cache.
Result<fs::path> userCacheDir(const Environment& env);
// $XDG_STATE_HOME (when absolute) or ~/.local/state.
Result<fs::path> userStateDir(const Environment& env);

} // namespace core
