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
    explicit State(std::filesystem::path path)
        : file({ .path = std::move(path), .maxBytes = MaxFileBytes })
    {
    }

    core::UserFile file;
    core::Clock* clock = nullptr;
    core::Duration delay {};
    mutable std::mutex mu;
    std::map<std::string, Value, std::less<>> values;
    // The keys this run set or removed: what a mended file does not undo.
    std::set<std::string, std::less<>> touched;
    uint64_t changes = 0;
    uint64_t written = 0;
    core::Timer timer;
    std::mutex writeMu;
    // Under writeMu.
    std::function<void(const core::Error&)> onFailure;
    std::function<void()> onWritten;
    bool failing = false;

    // The file's values; with `keepRun`, those of keys this run changed
    // stay as the run has them. Takes mu (called with the file's lock held:
    // the order is the file's, then mu, everywhere).
    core::Result<> take(const std::string& text, bool keepRun)
    {
        auto j = nlohmann::json::parse(text, nullptr, false);
        if (j.is_discarded() || !j.is_object())
            return core::fail(core::sprintf("%s is not a JSON object", file.path().string()));
        std::lock_guard lk(mu);
        for (auto& [k, v] : j.items()) {
            if (keepRun && touched.contains(k))
                continue;
            if (v.is_string())
                values[k] = v.get<std::string>();
            else if (v.is_boolean())
                values[k] = v.get<bool>();
            else if (auto i = core::jsonInteger<int64_t>(v))
                values[k] = *i;
            else if (v.is_number())
                values[k] = v.get<double>();
            else if (auto raw = core::bytesFromJson(v))
                values[k] = std::move(*raw);
        }
        return {};
    }

    void load()
    {
        (void)file.read([this](std::string text) { return take(text, false); });
    }

    core::Result<> write()
    {
        std::lock_guard wl(writeMu);
        if (!pending())
            return {};
        uint64_t gen = 0;
        auto r = file.write(
            [&]() -> core::Result<std::string> {
                nlohmann::json j = nlohmann::json::object();
                std::lock_guard lk(mu);
                gen = changes;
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
            // A file mended since a refused read is taken, under this run's
            // own changes.
            [this](std::string text) { return take(text, true); });
        if (!r) {
            core::logLine("preferences: not saved: " + r.error().message());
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
            written = std::max(written, gen);
        }
        if (wasFailing && onWritten)
            onWritten();
        return {};
    }

    // Whether anything is left to write.
    bool pending() const
    {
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
    if (auto p = std::get_if<T>(&it->second))
        return *p;
    return std::nullopt;
}
}

Preferences::Preferences(std::filesystem::path file, core::Clock& clock, core::Duration writeDelay)
{
    m_state = std::make_shared<State>(std::move(file));
    m_state->clock = &clock;
    m_state->delay = writeDelay;
    m_state->load();
}

Preferences::~Preferences()
{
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
void changed(const std::shared_ptr<Preferences::State>& s)
{
    // Called with s->mu held: a burst of changes makes one write.
    ++s->changes;
    if (s->timer.active())
        return;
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
    m_state->touched.emplace(key);
    changed(m_state);
}

void Preferences::setBool(std::string_view key, bool value)
{
    std::lock_guard lk(m_state->mu);
    m_state->values.insert_or_assign(std::string(key), Value(value));
    m_state->touched.emplace(key);
    changed(m_state);
}

void Preferences::setInt(std::string_view key, int64_t value)
{
    std::lock_guard lk(m_state->mu);
    m_state->values.insert_or_assign(std::string(key), Value(value));
    m_state->touched.emplace(key);
    changed(m_state);
}

void Preferences::setFloat(std::string_view key, double value)
{
    std::lock_guard lk(m_state->mu);
    m_state->values.insert_or_assign(std::string(key), Value(value));
    m_state->touched.emplace(key);
    changed(m_state);
}

void Preferences::remove(std::string_view key)
{
    std::lock_guard lk(m_state->mu);
    auto it = m_state->values.find(key);
    if (it == m_state->values.end())
        return;
    m_state->values.erase(it);
    m_state->touched.emplace(key);
    changed(m_state);
}

core::Result<> Preferences::flush() { return m_state->write(); }

std::optional<core::UnreadFile> Preferences::unread() const { return m_state->file.unread(); }

void Preferences::setWriteReports(std::function<void(const core::Error&)> failed, std::function<void()> written)
{
    std::lock_guard wl(m_state->writeMu);
    m_state->onFailure = std::move(failed);
    m_state->onWritten = std::move(written);
}

} // namespace toolkit
