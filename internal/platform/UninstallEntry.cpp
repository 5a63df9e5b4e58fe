#include "internal/platform/UninstallEntry.h"

#include <functional>

#include <nlohmann/json.hpp>

#include <cerrno>
#include <cstring>
#include <unistd.h>

#include "internal/core/Files.h"
#include "internal/core/UserFile.h"

namespace platform {

namespace {

using Json = nlohmann::json;

class FileUninstallEntry final : public UninstallEntry {
public:
    // The entry is per user: readable by its owner only. It is a file of the
    // user's like any other: read bounded, written whole through a link kept
    // in its place, and one that does not read is left as it is.
    explicit FileUninstallEntry(fs::path file)
        : m_file({ .path = std::move(file), .maxBytes = core::MaxSettingsFileBytes,
              .whenUnread = core::WhenUnread::KeepInPlace })
    {
    }

    core::Result<std::map<std::string, std::string>> values() const override
    {
        Json obj = TRY(load());
        std::map<std::string, std::string> out;
        for (auto it = obj.begin(); it != obj.end(); ++it)
            if (it.value().is_string())
                out.emplace(it.key(), it.value().get<std::string>());
        return out;
    }

    core::Result<> setString(std::string_view name, std::string_view value) override
    {
        Json obj = TRY(load());
        // The one value goes onto what the entry holds at the write, should
        // it have changed since it was read.
        return store(obj, [&](Json& o) { o[std::string(name)] = std::string(value); });
    }

    core::Result<> write(const UninstallValues& values) override
    {
        Json obj = Json::object();
        for (const auto& [name, value] : values)
            std::visit([&](const auto& v) { obj[name] = v; }, value);
        // The installer's whole entry replaces what stands there; one that
        // does not read is kept beside it first.
        auto replace = [&](Json& o) { o = obj; };
        auto r = store(obj, replace);
        if (r || !r.error().is(core::ErrStillUnread))
            return r;
        TRY(core::setAside(core::writeTarget(m_file.path())));
        return store(obj, replace);
    }

    core::Result<> remove() override
    {
        (void)m_file.read({});
        auto r = m_file.remove();
        if (!r)
            return core::fail(m_file.path().string() + ": " + r.error().message());
        return {};
    }

private:
    core::Result<> store(Json obj, const std::function<void(Json&)>& change) const
    {
        change(obj);
        return m_file.write(
            [&]() -> core::Result<std::string> {
                std::string text = obj.dump(2) + "\n";
                // Never an entry its reader would refuse.
                if (text.size() > core::MaxSettingsFileBytes)
                    return core::fail(m_file.path().string() + ": the entry would be larger than its reader takes");
                return text;
            },
            [&](std::string text) -> core::Result<core::UserFile::Take> {
                obj = TRY(parse(text));
                change(obj);
                return core::UserFile::Take::Merged;
            });
    }

    core::Result<Json> parse(const std::string& text) const
    {
        Json obj = Json::parse(text, nullptr, false);
        if (obj.is_discarded() || !obj.is_object())
            return core::fail(m_file.path().string() + ": not a JSON object");
        return obj;
    }

    core::Result<Json> load() const
    {
        Json obj;
        const auto found = m_file.read([&](std::string text) -> core::Result<> {
            obj = TRY(parse(text));
            return {};
        });
        if (found == core::UserFile::Found::Missing)
            return core::fail(core::Error(m_file.path().string() + ": no entry", core::ErrNotExist));
        if (found == core::UserFile::Found::Unread)
            return core::fail(m_file.path().string() + ": " + m_file.unread()->cause);
        return obj;
    }

    mutable core::UserFile m_file;
};

} // namespace

fs::path uninstallEntryPathIn(const fs::path& dataDir)
{
    return dataDir / "com.simultalk" / "uninstall.json";
}

core::Result<fs::path> uninstallEntryPath(const core::Environment& env)
{
    return uninstallEntryPathIn(TRY(core::userDataDir(env)));
}

std::unique_ptr<UninstallEntry> fileUninstallEntry(fs::path file)
{
    return std::make_unique<FileUninstallEntry>(std::move(file));
}

} // namespace platform
