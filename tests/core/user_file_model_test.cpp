// The store's promise, as a model: over thousands of seeded random
// sequences the program reads, writes and removes a store's file while the
// user edits it (in place or by rename), deletes it, renames a ".bad" copy
// back, takes its permissions away, turns it into a link (relative, through
// a linked folder, to a file that may not be there yet) or puts a FIFO or a
// folder in its place. After every step of the program: no byte the user
// last wrote is lost unless the program read it, or a ".bad" copy holds it;
// every refusal is told (an error naming what was not written, or the file
// set aside named); a write that succeeds is what the path reads; a link
// the user keeps stays that link.
//
// A failing sequence prints its seed; ST_USER_FILE_SEED=<seed> replays that
// one alone, ST_USER_FILE_RUNS=<n> runs n sequences.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "internal/core/Files.h"
#include "internal/core/Sinks.h"
#include "internal/core/UserFile.h"
#include "tests/FileFaults.h"

namespace {

namespace fs = std::filesystem;
using core::UserFile;
using Values = std::map<std::string, std::string>;

// The store's text: "K" then one key=value a line. Anything else does not
// read.
core::Result<Values> parse(std::string_view text)
{
    if (!text.starts_with("K\n"))
        return core::fail("not a store");
    Values out;
    std::istringstream in { std::string(text.substr(2)) };
    for (std::string line; std::getline(in, line);) {
        auto eq = line.find('=');
        if (eq == std::string::npos)
            return core::fail("not a store");
        out[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return out;
}

std::string encode(const Values& v)
{
    std::string out = "K\n";
    for (const auto& [k, x] : v)
        out += k + "=" + x + "\n";
    return out;
}

std::optional<std::string> slurp(const fs::path& p)
{
    std::error_code ec;
    if (!fs::is_regular_file(fs::symlink_status(p, ec)))
        return std::nullopt;
    std::ifstream in(p, std::ios::binary);
    if (!in)
        return std::nullopt;
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Every regular file under `root` and what it holds (a file the test cannot
// open reads as itself once its mode is given back).
std::map<fs::path, std::string> everyFile(const fs::path& root)
{
    std::map<fs::path, std::string> out;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        if (!it->is_regular_file(ec) || it->is_symlink(ec))
            continue;
        ::chmod(it->path().c_str(), 0600);
        if (auto t = slurp(it->path()))
            out[it->path()] = *t;
    }
    return out;
}

// The copies set aside in the folders a store's file may be in (its own,
// and the user's dotfiles).
std::size_t badCount(const std::vector<fs::path>& folders)
{
    std::size_t n = 0;
    std::error_code ec;
    for (const auto& folder : folders)
        for (auto it = fs::directory_iterator(folder, ec); !ec && it != fs::directory_iterator(); it.increment(ec))
            if (it->path().filename().string().find(".bad") != std::string::npos)
                ++n;
    return n;
}

// A folder the sequences run in: a tmpfs when there is one (a write's
// flush costs nothing there), else the system's temporary folder.
fs::path scratchRoot()
{
    const char* tmp = std::getenv("TMPDIR");
    if (!tmp && ::access("/dev/shm", W_OK) == 0)
        return fs::path("/dev/shm");
    return fs::temp_directory_path();
}

enum class Kind {
    // Keys: the program's own changes go onto what the user wrote.
    Keyed,
    // One record: the user's file is kept, the run's change refused.
    Record,
};

class Sequence {
public:
    Sequence(std::uint64_t seed, const fs::path& root)
        : m_rng(seed)
        , m_root(root)
        , m_kind(seed % 2 == 0 ? Kind::Keyed : Kind::Record)
    {
        fs::remove_all(m_root);
        fs::create_directories(m_root / "dots");
        // Half the homes keep the store's folder as a relative link to a
        // folder elsewhere, as a dotfile manager makes them.
        m_linkedFolder = (seed / 2) % 2 == 1;
        if (m_linkedFolder) {
            fs::create_directories(m_root / "real" / "cfg");
            fs::create_directory_symlink("real/cfg", m_root / "cfg");
        } else {
            fs::create_directories(m_root / "cfg");
        }
        m_path = m_root / "cfg" / "store.json";
        m_file.emplace(core::UserFileSpec { .path = m_path, .maxBytes = 4096 });
    }

    // One step; false with the reason when the promise broke.
    std::optional<std::string> step()
    {
        if (pick(2) == 0)
            userStep();
        else if (auto broke = programStep())
            return broke;
        return std::nullopt;
    }

    std::string trace() const
    {
        std::string out;
        for (const auto& t : m_trace)
            out += "  " + t + "\n";
        return out;
    }

private:
    int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(m_rng); }

    // Where the path leads now, as the system follows it (the file at the
    // end of a link, whether or not it is there).
    fs::path end() const
    {
        if (m_target)
            return *m_target;
        return m_linkedFolder ? m_root / "real" / "cfg" / "store.json" : m_path;
    }
    bool isLink() const { return fs::is_symlink(fs::symlink_status(m_path)); }
    std::vector<fs::path> folders() const
    {
        return { m_linkedFolder ? m_root / "real" / "cfg" : m_root / "cfg", m_root / "dots" };
    }

    void note(std::string s) { m_trace.push_back(std::move(s)); }

    // The user writes `text` where the path leads, in place or by rename.
    void userPut(const std::string& text)
    {
        const fs::path e = end();
        struct stat st {};
        const bool regular = ::lstat(e.c_str(), &st) == 0 && S_ISREG(st.st_mode);
        if (!regular && ::lstat(e.c_str(), &st) == 0)
            fs::remove_all(e);
        if (regular && pick(2) == 0) {
            ::chmod(e.c_str(), 0600);
            std::ofstream(e, std::ios::binary | std::ios::trunc) << text;
            note("user writes in place: " + text.substr(0, 24));
        } else {
            const fs::path tmp = e.string() + ".edit";
            std::ofstream(tmp, std::ios::binary | std::ios::trunc) << text;
            fs::rename(tmp, e);
            note("user writes by rename: " + text.substr(0, 24));
        }
        m_user = text;
        m_seen = false;
    }

    // A file the user puts in place (a copy renamed back, a link's end):
    // what it holds is the user's, unless the program wrote it.
    void adopt(std::optional<std::string> text)
    {
        m_user.reset();
        if (text && !m_programWrote.contains(*text) && !m_programRead.contains(*text))
            m_user = std::move(text);
        m_seen = false;
    }

    void userStep()
    {
        switch (pick(9)) {
        case 0:
        case 1: {
            Values v;
            for (int i = 0, n = 1 + pick(3); i < n; ++i)
                v["u" + std::to_string(pick(4))] = std::to_string(++m_counter);
            userPut(encode(v));
            break;
        }
        case 2:
            userPut("BROKEN " + std::to_string(++m_counter));
            break;
        case 3: {
            std::error_code ec;
            fs::remove_all(end(), ec);
            note("user deletes");
            m_user.reset();
            break;
        }
        case 4: {
            // A copy set aside renamed back to its name.
            std::vector<fs::path> bads;
            std::error_code ec;
            for (auto it = fs::recursive_directory_iterator(m_root, ec); !ec && it != fs::recursive_directory_iterator();
                 it.increment(ec))
                if (it->path().filename().string().find(".bad") != std::string::npos && !it->is_symlink(ec)
                    && it->is_regular_file(ec))
                    bads.push_back(it->path());
            if (bads.empty())
                return;
            std::sort(bads.begin(), bads.end());
            const fs::path bad = bads[static_cast<std::size_t>(pick(static_cast<int>(bads.size())))];
            std::string name = bad.filename().string();
            name.erase(name.find(".bad"));
            const fs::path back = bad.parent_path() / name;
            // Only the name the path leads to is the store's (a link in its
            // place is not replaced).
            auto physical = [](const fs::path& p) { return fs::weakly_canonical(p.parent_path()) / p.filename(); };
            if (physical(back) != physical(end()))
                return;
            ::chmod(bad.c_str(), 0600);
            const auto text = slurp(bad);
            if (fs::is_directory(fs::symlink_status(back)))
                fs::remove_all(back);
            fs::rename(bad, back);
            note("user renames back " + bad.filename().string());
            adopt(text);
            break;
        }
        case 5:
            if (fs::is_regular_file(fs::symlink_status(end()))) {
                const bool off = pick(2) == 0;
                ::chmod(end().c_str(), off ? 0 : 0600);
                note(off ? "user chmod 000" : "user chmod 600");
            }
            break;
        case 6: {
            // The path a link: relative from the folder it really is in, or
            // absolute, to a file that may not be there yet.
            const std::string name = "f" + std::to_string(pick(3));
            std::error_code ec;
            fs::remove_all(m_path, ec);
            const std::string rel = m_linkedFolder ? "../../dots/" + name : "../dots/" + name;
            if (pick(2) == 0)
                fs::create_symlink(rel, m_path);
            else
                fs::create_symlink(m_root / "dots" / name, m_path);
            m_target = m_root / "dots" / name;
            note("user links the path to dots/" + name);
            adopt(slurp(*m_target));
            break;
        }
        case 7: {
            // A link given up for a file of the user's own.
            if (!isLink())
                return;
            fs::remove(m_path);
            m_target.reset();
            note("user unlinks the path");
            m_user.reset();
            break;
        }
        case 8: {
            std::error_code ec;
            fs::remove_all(end(), ec);
            if (pick(2) == 0) {
                filefaults::makeFifo(end());
                note("user puts a FIFO there");
            } else {
                fs::create_directories(end() / "inside");
                note("user puts a folder there");
            }
            m_user.reset();
            break;
        }
        }
    }

    // What stands at the path before a program step.
    struct Before {
        bool link = false;
        fs::path linkText;
        bool endRegularOrNothing = false;
        std::size_t bads = 0;
    };

    std::optional<std::string> programStep()
    {
        Before b;
        b.link = isLink();
        if (b.link)
            b.linkText = fs::read_symlink(m_path);
        struct stat st {};
        b.endRegularOrNothing = ::stat(m_path.c_str(), &st) != 0 ? errno == ENOENT : S_ISREG(st.st_mode);
        b.bads = badCount(folders());

        std::optional<core::UnreadFile> told;
        core::Result<> result;
        std::optional<std::string> written;
        bool removed = false;
        const int op = pick(6);
        {
            filefaults::HeldByPermissions held;
            if (op == 0) {
                note("program reads");
                const auto found = m_file->read([&](std::string text) -> core::Result<> {
                    auto v = TRY(parse(text));
                    m_programRead.insert(text);
                    if (m_user && text == *m_user)
                        m_seen = true;
                    if (m_kind == Kind::Keyed) {
                        m_values = std::move(v);
                        for (const auto& [k, x] : m_changes)
                            m_values[k] = x;
                    }
                    return {};
                });
                if (found == UserFile::Found::Unread)
                    told = m_file->unread();
            } else if (op == 1) {
                note("program removes");
                result = m_file->remove([](std::string text) -> core::Result<> {
                    TRY(parse(text));
                    return {};
                },
                    &told);
                if (result) {
                    removed = true;
                    m_values.clear();
                    m_changes.clear();
                }
            } else {
                const std::string key = "p" + std::to_string(pick(3));
                const std::string value = std::to_string(++m_counter);
                note("program writes " + key + "=" + value);
                m_changes[key] = value;
                m_values[key] = value;
                UserFile::Reconcile reconcile;
                if (m_kind == Kind::Keyed) {
                    reconcile = [&](std::string text) -> core::Result<UserFile::Take> {
                        auto v = TRY(parse(text));
                        m_programRead.insert(text);
                        if (m_user && text == *m_user)
                            m_seen = true;
                        m_values = std::move(v);
                        for (const auto& [k, x] : m_changes)
                            m_values[k] = x;
                        return UserFile::Take::Merged;
                    };
                } else {
                    reconcile = UserFile::keepTheirs([](std::string text) -> core::Result<> {
                        TRY(parse(text));
                        return {};
                    });
                }
                result = m_file->write(
                    [&]() -> core::Result<std::string> {
                        written = m_kind == Kind::Keyed ? encode(m_values) : encode({ { "rec", value } });
                        m_programWrote.insert(*written);
                        return *written;
                    },
                    reconcile, &told);
                if (result)
                    m_changes.clear();
            }
        }
        if (told)
            note("  told: " + told->path.string());
        if (!result)
            note("  refused: " + result.error().message());

        // Every refusal is told: what was not written says why, and a copy
        // set aside is named.
        if (!result && !result.error().detail<core::NotWritten>())
            return "a refusal without its kind: " + result.error().message();
        const std::size_t bads = badCount(folders());
        if (bads > b.bads + 1)
            return "more than one copy set aside in one step";
        if (bads == b.bads + 1 && (!told || !told->setAside() || !fs::exists(fs::symlink_status(told->path))))
            return "a copy was set aside without being told";

        // What the program wrote is what the path reads; what it removed is
        // gone from where the path leads.
        if (result && written) {
            ::chmod(m_path.c_str(), 0600);
            const auto now = slurp(fs::canonical(m_path));
            if (now != written)
                return "a write that succeeded is not what the path reads";
        }
        if (removed) {
            struct stat gone {};
            if (::stat(m_path.c_str(), &gone) == 0)
                return "a removal that succeeded left a file where the path leads";
        }

        // A link the user keeps stays that link, while it leads to a file or
        // to nothing yet.
        if (b.link && b.endRegularOrNothing && (!isLink() || fs::read_symlink(m_path) != b.linkText))
            return "the user's link was not kept";

        // No byte the user last wrote is lost unseen: it is where the path
        // leads or in a copy set aside; in a keyed store, every key of it is
        // where the path leads.
        if (m_user && !m_seen) {
            ::chmod(end().c_str(), 0600);
            bool whole = slurp(end()) == m_user;
            if (!whole) {
                const auto files = everyFile(m_root);
                whole = std::any_of(files.begin(), files.end(), [&](const auto& f) { return f.second == *m_user; });
            }
            bool keys = false;
            if (!whole && m_kind == Kind::Keyed) {
                const auto mine = parse(*m_user);
                const auto at = slurp(end());
                const auto there = at ? parse(*at) : core::Result<Values>(core::fail("none"));
                keys = mine && there && std::all_of(mine->begin(), mine->end(), [&](const auto& kv) {
                    auto it = there->find(kv.first);
                    return it != there->end() && it->second == kv.second;
                });
            }
            if (!whole && !keys)
                return "the user's bytes were lost: " + m_user->substr(0, 40);
        }
        return std::nullopt;
    }

    std::mt19937_64 m_rng;
    fs::path m_root;
    Kind m_kind;
    bool m_linkedFolder = false;
    fs::path m_path;
    std::optional<UserFile> m_file;
    // Where the user's link leads (absolute), while the path is one.
    std::optional<fs::path> m_target;
    // What the user last wrote where the path leads, and whether the
    // program has read it since (then it may replace it).
    std::optional<std::string> m_user;
    bool m_seen = false;
    // The keyed program's view and the changes it has not written yet.
    Values m_values, m_changes;
    // What the program wrote, and what it read or took: bytes it has seen.
    std::set<std::string> m_programWrote, m_programRead;
    int m_counter = 0;
    std::vector<std::string> m_trace;
};

TEST(UserFileModel, NoByteTheUserWroteIsLostUnseenAndEveryRefusalIsTold)
{
    std::uint64_t first = 1;
    std::uint64_t runs = 2000;
    if (const char* s = std::getenv("ST_USER_FILE_SEED")) {
        first = std::strtoull(s, nullptr, 10);
        runs = 1;
    } else if (const char* n = std::getenv("ST_USER_FILE_RUNS")) {
        runs = std::strtoull(n, nullptr, 10);
    }
    const fs::path root = scratchRoot() / ("user-file-model-" + std::to_string(::getpid()));
    constexpr int steps = 20;
    // The store's log lines (one at each copy set aside) go nowhere.
    auto sinks = std::make_shared<core::Sinks>();
    core::Sinks::Scope quiet(sinks);
    sinks->setLogSink([](std::string_view) {});
    for (std::uint64_t seed = first; seed < first + runs; ++seed) {
        Sequence s(seed, root);
        for (int i = 0; i < steps; ++i) {
            if (auto broke = s.step()) {
                ADD_FAILURE() << *broke << "\nseed " << seed << " (replay: ST_USER_FILE_SEED=" << seed << ")\n"
                              << s.trace();
                fs::remove_all(root);
                return;
            }
        }
    }
    fs::remove_all(root);
}

} // namespace
