#include "toolkit/Preferences.h"

#include <cstring>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <variant>

#include "internal/core/JsonInteger.h"
#include "internal/core/Files.h"
#include "internal/core/Format.h"
#include "internal/core/Log.h"
#include "internal/core/Utf8.h"

namespace toolkit {

namespace {

using Value = std::variant<std::string, bool, int64_t, double>;

const char kB64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

std::string base64(std::string_view in)
{
    std::string out;
    for (size_t i = 0; i < in.size(); i += 3) {
        uint32_t n = uint32_t(uint8_t(in[i])) << 16;
        if (i + 1 < in.size())
            n |= uint32_t(uint8_t(in[i + 1])) << 8;
        if (i + 2 < in.size())
            n |= uint8_t(in[i + 2]);
        out += kB64[(n >> 18) & 63];
        out += kB64[(n >> 12) & 63];
        out += i + 1 < in.size() ? kB64[(n >> 6) & 63] : '=';
        out += i + 2 < in.size() ? kB64[n & 63] : '=';
    }
    return out;
}

std::optional<std::string> unbase64(std::string_view in)
{
    std::string out;
    uint32_t acc = 0;
    int bits = 0;
    for (char c : in) {
        if (c == '=')
            break;
        const char* p = std::strchr(kB64, c);
        if (!p || !c)
            return std::nullopt;
        acc = (acc << 6) | uint32_t(p - kB64);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out += char((acc >> bits) & 0xff);
        }
    }
    return out;
}

} // namespace

struct Preferences::State {
    std::filesystem::path file;
    core::Clock* clock;
    core::Duration delay;
    mutable std::mutex mu;
    std::map<std::string, Value, std::less<>> values;
    uint64_t changes = 0;
    uint64_t written = 0;
    core::Timer timer;
    std::mutex writeMu;
    // Set at load only; read under mu.
    core::Error unread;
    // Under writeMu.
    std::string lastFailure;
    std::function<void(const core::Error&)> onFailure;

    void load()
    {
        auto data = core::readRegularFile(file, MaxFileBytes);
        if (!data) {
            if (!data.error().is(core::ErrNotExist)) {
                // The user's own file, unseen: this run must not replace it.
                core::logf("preferences: cannot read %s; it is left as it is and nothing is saved over it: %v",
                    file.string(), data.error().message());
                unread = data.error();
            }
            return;
        }
        auto j = nlohmann::json::parse(*data, nullptr, false);
        if (j.is_discarded() || !j.is_object()) {
            if (auto kept = core::setAside(file)) {
                core::logf("preferences: %s is not valid JSON; kept as %s", file.string(), kept->string());
            } else {
                core::logf("preferences: %s is not valid JSON and cannot be set aside; nothing is saved over it: %v",
                    file.string(), kept.error().message());
                unread = core::Error(core::sprintf("%s is not valid JSON", file.string()));
            }
            return;
        }
        for (auto& [k, v] : j.items()) {
            if (v.is_string())
                values[k] = v.get<std::string>();
            else if (v.is_boolean())
                values[k] = v.get<bool>();
            else if (auto i = core::jsonInteger<int64_t>(v))
                values[k] = *i;
            else if (v.is_number())
                values[k] = v.get<double>();
            else if (v.is_object() && v.contains("bytes") && v["bytes"].is_string()) {
                if (auto raw = unbase64(v["bytes"].get<std::string>()))
                    values[k] = *raw;
            }
        }
    }

    core::Result<> write()
    {
        std::lock_guard wl(writeMu);
        nlohmann::json j = nlohmann::json::object();
        uint64_t gen;
        {
            std::lock_guard lk(mu);
            if (changes == written)
                return {};
            if (!unread.ok())
                return failed(core::Error(
                    core::sprintf("preferences: not saved: %s could not be read at start and is left as it is (%s)",
                        file.string(), unread.message()),
                    unread));
            gen = changes;
            for (auto& [k, v] : values) {
                std::visit(
                    [&](auto& x) {
                        using T = std::decay_t<decltype(x)>;
                        if constexpr (std::is_same_v<T, std::string>) {
                            // JSON text holds valid UTF-8 only; other bytes
                            // are kept exactly through base64.
                            if (core::utf8::valid(x))
                                j[k] = x;
                            else
                                j[k] = { { "bytes", base64(x) } };
                        } else {
                            j[k] = x;
                        }
                    },
                    v);
            }
        }
        const std::string text = j.dump(2);
        // Never a file the next start would refuse.
        if (text.size() > MaxFileBytes)
            return failed(core::Error(core::sprintf("preferences: not saved: %s would hold %d bytes, more than %d",
                file.string(), text.size(), MaxFileBytes)));
        auto r = core::writeFileAtomic(core::writeTarget(file), text, std::filesystem::perms(0600),
            std::filesystem::perms(0700));
        if (!r)
            return failed(core::wrap("preferences: not saved", r.error()));
        lastFailure.clear();
        std::lock_guard lk(mu);
        written = std::max(written, gen);
        return {};
    }

    // With writeMu held.
    std::unexpected<core::Error> failed(const core::Error& err)
    {
        core::logLine(err.message());
        if (err.message() != lastFailure) {
            lastFailure = err.message();
            if (onFailure)
                onFailure(err);
        }
        return std::unexpected(err);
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
    : m_state(std::make_shared<State>())
{
    m_state->file = std::move(file);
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

const std::filesystem::path& Preferences::file() const { return m_state->file; }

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
    changed(m_state);
}

void Preferences::setBool(std::string_view key, bool value)
{
    std::lock_guard lk(m_state->mu);
    m_state->values.insert_or_assign(std::string(key), Value(value));
    changed(m_state);
}

void Preferences::setInt(std::string_view key, int64_t value)
{
    std::lock_guard lk(m_state->mu);
    m_state->values.insert_or_assign(std::string(key), Value(value));
    changed(m_state);
}

void Preferences::setFloat(std::string_view key, double value)
{
    std::lock_guard lk(m_state->mu);
    m_state->values.insert_or_assign(std::string(key), Value(value));
    changed(m_state);
}

void Preferences::remove(std::string_view key)
{
    std::lock_guard lk(m_state->mu);
    auto it = m_state->values.find(key);
    if (it == m_state->values.end())
        return;
    m_state->values.erase(it);
    changed(m_state);
}

core::Result<> Preferences::flush() { return m_state->write(); }

core::Error Preferences::unread() const
{
    std::lock_guard lk(m_state->mu);
    return m_state->unread;
}

void Preferences::setWriteFailureHandler(std::function<void(const core::Error&)> handler)
{
    std::lock_guard wl(m_state->writeMu);
    m_state->onFailure = std::move(handler);
}

} // namespace toolkit
