/*
 * Holds environment variables in a const map behind a shared pointer and derives the user's
 * folders from it. Changing a variable copies the map into a new Environment, so existing copies
 * and lookup functions keep seeing the old values. The XDG folder functions prefer their own
 * variable and otherwise build on homeDir, whose error they pass on.
 */
#include "internal/core/Environment.h"

#include <pwd.h>
#include <unistd.h>

#include "internal/core/Strings.h"

extern char** environ;

namespace core {

Environment::Environment()
    : m_vars(std::make_shared<const Map>())
{
}

Environment::Environment(Map vars)
    : m_vars(std::make_shared<const Map>(std::move(vars)))
{
}

Environment::Environment(std::initializer_list<std::pair<const std::string, std::string>> vars)
    : m_vars(std::make_shared<const Map>(vars.begin(), vars.end()))
{
}

Environment Environment::fromProcess()
{
    Map vars;
    // environ itself can be null, for instance after clearenv.
    for (char** e = environ; e && *e; ++e) {
        std::string_view entry(*e);
        // Splits at the first '=', so "A=b=c" gives the name A and the value "b=c". Entries with
        // no '=' or with an empty name are dropped.
        auto eq = entry.find('=');
        if (eq == std::string_view::npos || eq == 0)
            continue;
        // The first of two entries with one name is the one getenv sees.
        vars.emplace(std::string(entry.substr(0, eq)), std::string(entry.substr(eq + 1)));
    }
    return Environment(std::move(vars));
}

std::optional<std::string> Environment::find(std::string_view name) const
{
    auto it = m_vars->find(name);
    if (it == m_vars->end())
        return std::nullopt;
    return it->second;
}

std::string Environment::value(std::string_view name) const { return find(name).value_or(std::string()); }

std::string Environment::trimmed(std::string_view name) const
{
    auto it = m_vars->find(name);
    return it == m_vars->end() ? std::string() : std::string(trimSpace(it->second));
}

bool Environment::contains(std::string_view name) const { return m_vars->find(name) != m_vars->end(); }

Environment Environment::with(std::string name, std::string value) const
{
    Map vars = *m_vars;
    vars.insert_or_assign(std::move(name), std::move(value));
    return Environment(std::move(vars));
}

Environment Environment::without(std::string_view name) const
{
    Map vars = *m_vars;
    if (auto it = vars.find(name); it != vars.end())
        vars.erase(it);
    return Environment(std::move(vars));
}

std::vector<std::string> Environment::entries() const
{
    std::vector<std::string> out;
    out.reserve(m_vars->size());
    // The map is ordered, so the entries come out sorted by name.
    for (const auto& [k, v] : *m_vars)
        out.push_back(k + "=" + v);
    return out;
}

std::function<std::string(std::string_view)> Environment::lookup() const
{
    // Captures the shared pointer by value, so the function may outlive this Environment.
    return [vars = m_vars](std::string_view name) {
        auto it = vars->find(name);
        return it == vars->end() ? std::string() : it->second;
    };
}

Result<fs::path> homeDir(const Environment& env)
{
    // An empty HOME counts as unset and falls through to the password database; a relative one is
    // taken as it is.
    if (auto h = env.value("HOME"); !h.empty())
        return fs::path(h);
    // getpwuid_r: another thread may be looking users up too.
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf returns -1 when it has no size to suggest, and the buffer is then 16384 bytes.
    std::vector<char> buf(size > 0 ? std::size_t(size) : 16384);
    passwd pw {};
    passwd* found = nullptr;
    // A user without an entry gives a return value of 0 with found null, so both are tested.
    // pw_dir points into buf, and the returned path copies the text before buf is freed.
    if (::getpwuid_r(::getuid(), &pw, buf.data(), buf.size(), &found) == 0 && found && found->pw_dir
        && *found->pw_dir)
        return fs::path(found->pw_dir);
    return fail("home folder is not known");
}

Result<fs::path> userConfigDir(const Environment& env)
{
    // A relative value such as "conf" is skipped like an empty one, which leads to .config in the
    // home folder.
    if (auto x = env.value("XDG_CONFIG_HOME"); !x.empty() && fs::path(x).is_absolute())
        return fs::path(x);
    return TRY(homeDir(env)) / ".config";
}

Result<fs::path> userDataDir(const Environment& env)
{
    if (auto x = env.value("XDG_DATA_HOME"); !x.empty() && fs::path(x).is_absolute())
        return fs::path(x);
    return TRY(homeDir(env)) / ".local" / "share";
}

Result<fs::path> userCacheDir(const Environment& env)
{
    if (auto x = env.value("XDG_CACHE_HOME"); !x.empty() && fs::path(x).is_absolute())
        return fs::path(x);
    return TRY(homeDir(env)) / ".cache";
}

Result<fs::path> userStateDir(const Environment& env)
{
    if (auto x = env.value("XDG_STATE_HOME"); !x.empty() && fs::path(x).is_absolute())
        return fs::path(x);
    return TRY(homeDir(env)) / ".local" / "state";
}

} // namespace core
