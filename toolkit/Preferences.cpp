/*
 * Keeps typed settings in memory and saves them to one JSON file a short delay after they change.
 * A setter updates the values, numbers the change and starts a timer unless one is running; the
 * timer or a flush then writes a snapshot. When the file has changed meanwhile, the keys this run
 * touched are laid over its contents. A write takes writeMu first and mu last, and holds mu only
 * while it copies or merges values.
 */
#include "toolkit/Preferences.h"

#include <cstring>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <set>
#include <variant>

#include "internal/core/JsonInteger.h"
#include "internal/core/JsonWriter.h"
#include "internal/core/Format.h"
#include "internal/core/Log.h"
#include "internal/core/Utf8.h"

namespace toolkit {

namespace {

using Value = std::variant<std::string, bool, int64_t, double>;

} // namespace

struct Preferences::State {
    using Values = std::map<std::string, Value, std::less<>>;

    explicit State(std::filesystem::path path)
        : file({ .path = std::move(path), .maxBytes = MaxFileBytes })
    {
    }

    core::UserFile file;
    core::Clock* clock = nullptr;
    core::Duration delay {};
    mutable std::mutex mu;
    // What the getters see, including changes not yet saved.
    Values values;
    // What the file held when this run last read or wrote it.
    Values base;
    // The keys this run set or removed since it last wrote the file, with
    // the number of the change: its own changes, which go onto a file that
    // changed under it.
    std::map<std::string, uint64_t, std::less<>> touched;
    std::map<std::string, Merge, std::less<>> merges;
    // The number of the latest change, while `written` is the number the last good save reached.
    // After three sets and no save they are 3 and 0, and equal numbers mean there is nothing to
    // write.
    uint64_t changes = 0;
    uint64_t written = 0;
    core::Timer timer;
    // Held for a whole write, so a timer's write and a flush follow one another. The reports run
    // with it held, so they must not call flush or setWriteReports, which lock it as well.
    std::mutex writeMu;
    // Under writeMu.
    std::function<void(const core::Error&)> onFailure;
    std::function<void()> onWritten;
    std::function<void(const core::UnreadFile&)> onSetAside;
    bool failing = false;

    // The values of a file's text.
    core::Result<Values> parse(const std::string& text) const
    {
        // With exceptions turned off, malformed text gives a discarded value, which is turned into
        // an error here.
        auto j = nlohmann::json::parse(text, nullptr, false);
        if (j.is_discarded() || !j.is_object())
            return core::fail(core::sprintf("%s is not a JSON object", file.path().string()));
        Values out;
        // The integer test comes before the general number test, which integers pass too: 3 is
        // kept as an int64_t and 3.5 as a double. An entry that no branch takes is left out.
        for (auto& [k, v] : j.items()) {
            if (v.is_string())
                out[k] = v.get<std::string>();
            else if (v.is_boolean())
                out[k] = v.get<bool>();
            else if (auto i = core::jsonInteger<int64_t>(v))
                out[k] = *i;
            else if (v.is_number())
                out[k] = v.get<double>();
            else if (auto raw = core::bytesFromJson(v))
                out[k] = std::move(*raw);
        }
        return out;
    }

    static std::optional<Value> at(const Values& m, const std::string& k)
    {
        auto it = m.find(k);
        return it == m.end() ? std::nullopt : std::optional<Value>(it->second);
    }
    // A missing value and one that is not text both read as empty text.
    static std::string textOf(const std::optional<Value>& v)
    {
        const auto* s = v ? std::get_if<std::string>(&*v) : nullptr;
        return s ? *s : std::string();
    }

    // The file changed under this run: this run's own changes (the keys it
    // set or removed since it last wrote) go onto what it holds now, the
    // rest is the file's. Takes mu (called with the file's lock held: the
    // order is the file's, then mu, everywhere).
    core::Result<core::UserFile::Take> merge(const std::string& text)
    {
        // Parsed before anything is changed, so text that does not parse leaves values and base as
        // they were.
        Values theirs = TRY(parse(text));
        std::lock_guard lk(mu);
        std::set<std::string> keys;
        for (const auto& m : { &values, &theirs, &base })
            for (const auto& [k, v] : *m)
                keys.insert(k);
        Values out;
        for (const auto& k : keys) {
            const auto ours = at(values, k), was = at(base, k), now = at(theirs, k);
            // With a=1, b=1 in base, a set to 2 by this run and the file now holding a=1, b=5, the
            // result is a=2, b=5.
            if (!touched.contains(k)) {
                if (now)
                    out[k] = *now;
                continue;
            }
            if (!ours)
                continue; // removed by this run
            auto m = merges.find(k);
            // The merge function is asked only when the file's value moved away from base too and
            // no side holds a non-text value now. A key the file has lost is passed as empty text.
            // It runs with mu held, so it must not call back into the store.
            if (m != merges.end() && now != was && std::holds_alternative<std::string>(*ours)
                && (!now || std::holds_alternative<std::string>(*now)))
                out[k] = m->second(textOf(was), textOf(now), textOf(ours));
            else
                out[k] = *ours;
        }
        values = std::move(out);
        // Later merges compare against the file as it is now. `touched` stays, because these
        // changes are not saved yet and must survive another merge if this write fails.
        base = std::move(theirs);
        return core::UserFile::Take::Merged;
    }

    void load()
    {
        (void)file.read([this](std::string text) -> core::Result<> {
            auto parsed = TRY(parse(text));
            std::lock_guard lk(mu);
            // Values and base start out equal and nothing is touched, so loading alone leaves
            // nothing to write.
            values = parsed;
            base = std::move(parsed);
            return {};
        });
    }

    core::Result<> write()
    {
        std::lock_guard wl(writeMu);
        // Asked under writeMu, so a flush that waited for another write returns at once if that
        // one saved everything.
        if (!pending())
            return {};
        uint64_t gen = 0;
        Values snapshot;
        std::optional<core::UnreadFile> setAside;
        auto r = file.write(
            [&]() -> core::Result<std::string> {
                nlohmann::json j = nlohmann::json::object();
                std::lock_guard lk(mu);
                // Taken under the same lock as the values, so the number matches exactly the
                // changes this text holds.
                gen = changes;
                snapshot = values;
                for (auto& [k, v] : values) {
                    std::visit(
                        [&](auto& x) {
                            using T = std::decay_t<decltype(x)>;
                            // JSON text holds valid UTF-8 only; other bytes
                            // are kept exactly.
                            if constexpr (std::is_same_v<T, std::string>)
                                j[k] = core::bytesJson<nlohmann::json>(x);
                            else
                                j[k] = x;
                        },
                        v);
                }
                return j.dump(2);
            },
            [this](std::string text) { return merge(text); }, &setAside);
        if (setAside) {
            core::logLine("preferences: the file changed into one that does not read; set aside as "
                + setAside->path.string());
            if (onSetAside)
                onSetAside(*setAside);
        }
        if (!r) {
            core::logLine("preferences: not saved: " + r.error().message());
            // `written` is not moved on, so the changes stay pending and the next write tries them
            // again.
            failing = true;
            // Every failure is told: the operator acted again and must know
            // it did not stick.
            if (onFailure)
                onFailure(r.error());
            return r;
        }
        const bool wasFailing = std::exchange(failing, false);
        {
            std::lock_guard lk(mu);
            // If gen is 5 and a set during the save makes change 6, written becomes 5: the store
            // is still pending and the key of change 6 stays in `touched`.
            written = std::max(written, gen);
            base = std::move(snapshot);
            std::erase_if(touched, [gen](const auto& t) { return t.second <= gen; });
        }
        if (wasFailing && onWritten)
            onWritten();
        return {};
    }

    // Whether anything is left to write.
    bool pending() const
    {
        // Takes mu itself, so it must not be called with mu held.
        std::lock_guard lk(mu);
        return changes != written;
    }
};

namespace {
template<class T>
std::optional<T> lookup(const Preferences::State& s, std::string_view key)
{
    std::lock_guard lk(s.mu);
    auto it = s.values.find(key);
    if (it == s.values.end())
        return std::nullopt;
    // A value of another type gives a null pointer, so the caller sees it as absent and uses its
    // fallback.
    if (auto p = std::get_if<T>(&it->second))
        return *p;
    return std::nullopt;
}
}

Preferences::Preferences(std::filesystem::path file, core::Clock& clock, core::Duration writeDelay)
{
    m_state = std::make_shared<State>(std::move(file));
    // Only the address is kept, so the clock must outlive the store.
    m_state->clock = &clock;
    m_state->delay = writeDelay;
    m_state->load();
}

Preferences::~Preferences()
{
    // The delayed write is called off and done here instead, so changes still waiting for their
    // delay are not left behind.
    m_state->timer.cancel();
    (void)flush();
}

core::Result<std::filesystem::path> Preferences::defaultPath(const core::Environment& env, std::string_view appId)
{
    auto dir = TRY(core::userConfigDir(env));
    return dir / std::string(appId) / "preferences.json";
}

const std::filesystem::path& Preferences::file() const { return m_state->file.path(); }

std::string Preferences::string(std::string_view key, std::string_view fallback) const
{
    return lookup<std::string>(*m_state, key).value_or(std::string(fallback));
}

bool Preferences::boolean(std::string_view key, bool fallback) const
{
    return lookup<bool>(*m_state, key).value_or(fallback);
}

int64_t Preferences::integer(std::string_view key, int64_t fallback) const
{
    return lookup<int64_t>(*m_state, key).value_or(fallback);
}

double Preferences::floating(std::string_view key, double fallback) const
{
    if (auto d = lookup<double>(*m_state, key))
        return *d;
    // A whole number such as 2 in the file loads as an integer, so a float key edited by hand to 2
    // still reads as 2.0.
    if (auto i = lookup<int64_t>(*m_state, key))
        return double(*i);
    return fallback;
}

bool Preferences::contains(std::string_view key) const
{
    std::lock_guard lk(m_state->mu);
    return m_state->values.find(key) != m_state->values.end();
}

namespace {
void changed(const std::shared_ptr<Preferences::State>& s, std::string_view key)
{
    // Called with s->mu held: a burst of changes makes one write.
    ++s->changes;
    // A key changed again takes the newer number, so a save that held only the older value does
    // not clear it.
    s->touched.insert_or_assign(std::string(key), s->changes);
    // The delay runs from the first change and later ones do not extend it: at 250 ms, changes at
    // 0, 100 and 200 ms are written together at about 250.
    if (s->timer.active())
        return;
    // The timer must not keep the state alive; once the store is gone the callback finds nothing
    // and does no work.
    std::weak_ptr<Preferences::State> weak = s;
    s->timer = s->clock->after(s->delay, [weak] {
        if (auto st = weak.lock())
            (void)st->write();
    });
}
}

void Preferences::setString(std::string_view key, std::string_view value)
{
    std::lock_guard lk(m_state->mu);
    m_state->values.insert_or_assign(std::string(key), Value(std::string(value)));
    // Counts even when the value is the one already held, so in a later merge this run's value is
    // the one laid over the file's.
    changed(m_state, key);
}

void Preferences::setBool(std::string_view key, bool value)
{
    std::lock_guard lk(m_state->mu);
    m_state->values.insert_or_assign(std::string(key), Value(value));
    changed(m_state, key);
}

void Preferences::setInt(std::string_view key, int64_t value)
{
    std::lock_guard lk(m_state->mu);
    m_state->values.insert_or_assign(std::string(key), Value(value));
    changed(m_state, key);
}

void Preferences::setFloat(std::string_view key, double value)
{
    std::lock_guard lk(m_state->mu);
    m_state->values.insert_or_assign(std::string(key), Value(value));
    changed(m_state, key);
}

void Preferences::remove(std::string_view key)
{
    std::lock_guard lk(m_state->mu);
    auto it = m_state->values.find(key);
    // Removing an absent key is no change: it starts no write and does not mark the key as this
    // run's.
    if (it == m_state->values.end())
        return;
    m_state->values.erase(it);
    changed(m_state, key);
}

core::Result<> Preferences::flush() { return m_state->write(); }

std::optional<core::UnreadFile> Preferences::unread() const { return m_state->file.unread(); }

void Preferences::setMerge(std::string_view key, Merge merge)
{
    // merge() reads this map under mu, so a function is never replaced while it runs.
    std::lock_guard lk(m_state->mu);
    if (merge)
        m_state->merges.insert_or_assign(std::string(key), std::move(merge));
    else
        m_state->merges.erase(std::string(key));
}

void Preferences::setWriteReports(std::function<void(const core::Error&)> failed, std::function<void()> written,
    std::function<void(const core::UnreadFile&)> setAside)
{
    // Waits for a running write to end, so the old functions are not called once this returns.
    std::lock_guard wl(m_state->writeMu);
    m_state->onFailure = std::move(failed);
    m_state->onWritten = std::move(written);
    m_state->onSetAside = std::move(setAside);
}

} // namespace toolkit
