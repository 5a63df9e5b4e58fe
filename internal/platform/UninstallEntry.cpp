#include "internal/platform/UninstallEntry.h"

#include <nlohmann/json.hpp>

#include <cerrno>
#include <cstring>
#include <unistd.h>

#include "internal/core/Files.h"

namespace platform {

namespace {

using Json = nlohmann::json;

class FileUninstallEntry final : public UninstallEntry {
public:
    explicit FileUninstallEntry(fs::path file)
        : m_file(std::move(file))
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
        obj[std::string(name)] = std::string(value);
        return store(obj);
    }

    core::Result<> write(const UninstallValues& values) override
    {
        Json obj = Json::object();
        for (const auto& [name, value] : values)
            std::visit([&](const auto& v) { obj[name] = v; }, value);
        return store(obj);
    }

    core::Result<> remove() override
    {
        if (::unlink(m_file.c_str()) == 0 || errno == ENOENT)
            return {};
        return core::fail(m_file.string() + ": " + std::strerror(errno));
    }

private:
    core::Result<> store(const Json& obj) const
    {
        const std::string text = obj.dump(2) + "\n";
        // Never an entry its reader would refuse.
        if (text.size() > core::MaxSettingsFileBytes)
            return core::fail(m_file.string() + ": the entry would be larger than its reader takes");
        // The entry is per user: keep it readable by its owner only.
        return core::writeFileAtomic(m_file, text, fs::perms(0600));
    }

    core::Result<Json> load() const
    {
        std::string text = TRY(core::readRegularFile(m_file, core::MaxSettingsFileBytes));
        Json obj = Json::parse(text, nullptr, false);
        if (obj.is_discarded() || !obj.is_object())
            return core::fail(m_file.string() + ": not a JSON object");
        return obj;
    }

    fs::path m_file;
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
