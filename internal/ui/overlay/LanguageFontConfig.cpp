#include "internal/ui/overlay/LanguageFontConfig.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>

#include <nlohmann/json.hpp>

#include "internal/core/JsonInteger.h"
#include "internal/core/Files.h"
#include "internal/core/Format.h"
#include "internal/core/Log.h"
#include "internal/core/Strings.h"
#include "internal/translate/Languages.h"
#include "internal/ui/runtime/AppId.h"

namespace ui {

namespace fs = std::filesystem;
using json = nlohmann::json;

void LanguageFontConfig::normalize()
{
    if (Version <= 0)
        Version = 1;
    std::map<std::string, std::string> out;
    for (const auto& [k, v] : Languages) {
        std::string key = translate::normalizedLangKey(k);
        std::string value(core::trimSpace(v));
        if (key.empty() || value.empty())
            continue;
        out[key] = value;
    }
    Languages = std::move(out);
}

std::string LanguageFontConfig::get(std::string_view language) const
{
    std::string key = translate::normalizedLangKey(language);
    if (key.empty())
        return {};
    auto it = Languages.find(key);
    return it == Languages.end() ? std::string() : std::string(core::trimSpace(it->second));
}

void LanguageFontConfig::set(std::string_view language, std::string_view fileName)
{
    std::string key = translate::normalizedLangKey(language);
    if (key.empty())
        return;
    std::string value(core::trimSpace(fileName));
    if (value.empty())
        Languages.erase(key);
    else
        Languages[key] = value;
}

namespace {

// The trimmed path or the default, cleaned.
fs::path configRelativePath(std::string_view raw)
{
    std::string p(core::trimSpace(raw));
    if (p.empty())
        p = "configs/language_fonts.json";
    return fs::path(p).lexically_normal();
}

// The path below $SIMUL_TALK_CONFIG_DIR or the user's own folder; empty
// when there is no such folder.
fs::path userConfigPath(const core::Environment& env, const fs::path& path)
{
    if (auto dir = env.trimmed("SIMUL_TALK_CONFIG_DIR"); !dir.empty())
        return (fs::path(dir) / path).lexically_normal();
    if (auto config = core::userConfigDir(env))
        return (*config / AppID / path).lexically_normal();
    return {};
}

} // namespace

std::string resolveLanguageFontConfigPath(const core::Environment& env, std::string_view raw)
{
    const fs::path path = configRelativePath(raw);
    if (path.is_absolute())
        return path.string();
    if (auto dir = env.trimmed("SIMUL_TALK_CONFIG_DIR"); !dir.empty())
        return (fs::path(dir) / path).lexically_normal().string();
    std::error_code ec;
    if (auto user = userConfigPath(env, path); !user.empty() && fs::exists(user, ec))
        return user.string();
    fs::path wd = fs::current_path(ec);
    if (!ec && fs::exists(wd / path, ec))
        return (wd / path).lexically_normal().string();
    if (auto prog = core::programDir())
        return (*prog / path).lexically_normal().string();
    return path.string();
}

std::string userLanguageFontConfigPath(const core::Environment& env, std::string_view raw)
{
    const fs::path path = configRelativePath(raw);
    if (path.is_absolute())
        return path.string();
    return userConfigPath(env, path).string();
}

namespace {

// What a language fonts file holds.
core::Result<LanguageFontConfig> decodeLanguageFonts(const std::string& text)
{
    json j = json::parse(text, nullptr, false);
    if (j.is_discarded())
        return core::fail("invalid JSON");
    LanguageFontConfig cfg;
    if (!j.is_null()) {
        if (!j.is_object())
            return core::fail("not a JSON object");
        if (auto it = j.find("version"); it != j.end() && !it->is_null()) {
            auto version = core::jsonInteger<int>(*it);
            if (!version)
                return core::fail("version is not an integer");
            cfg.Version = *version;
        }
        if (auto it = j.find("languages"); it != j.end() && !it->is_null()) {
            if (!it->is_object())
                return core::fail("languages is not an object");
            for (const auto& [k, v] : it->items()) {
                if (!v.is_string() && !v.is_null())
                    return core::fail(core::sprintf("font of %q is not a text", k));
                cfg.Languages[k] = v.is_string() ? v.get<std::string>() : std::string();
            }
        }
    }
    cfg.normalize();
    return cfg;
}

// The user's copy is the operator's to keep: set aside when it does not
// read. Any other (the shipped defaults beside the program or in the working
// folder) is only read, and stays where it is.
core::UserFileSpec fontsFileSpec(const std::string& path, bool usersCopy)
{
    if (usersCopy)
        return { .path = path, .maxBytes = core::MaxSettingsFileBytes, .fileMode = fs::perms(0644), .dirMode = fs::perms(0755) };
    return { .path = path, .maxBytes = core::MaxSettingsFileBytes, .whenUnread = core::WhenUnread::KeepInPlace, .readOnly = true };
}

// The file at `path`, through its store: found or not.
bool readFonts(core::UserFile& f, LanguageFontConfig& out)
{
    return f.read([&](std::string text) -> core::Result<> {
        out = TRY(decodeLanguageFonts(text));
        return {};
    }) == core::UserFile::Found::Read;
}

} // namespace

LanguageFontConfig loadLanguageFontConfig(const core::Environment& env, std::string_view rawPath,
    std::optional<core::UnreadFile>* unread)
{
    const std::string user = userLanguageFontConfigPath(env, rawPath);
    std::optional<core::UnreadFile> refused;
    // Twice at most: a user's copy set aside gives way to the defaults.
    for (int pass = 0; pass < 2; ++pass) {
        const std::string path = resolveLanguageFontConfigPath(env, rawPath);
        core::UserFile f(fontsFileSpec(path, path == user));
        LanguageFontConfig cfg;
        if (readFonts(f, cfg)) {
            if (unread)
                *unread = refused;
            return cfg;
        }
        if (auto u = f.unread(); u && !refused)
            refused = u;
        if (!f.unread() || !f.unread()->setAside())
            break;
    }
    if (unread)
        *unread = refused;
    return {};
}

core::Result<LanguageFontConfig> updateLanguageFontConfig(const core::Environment& env, std::string_view rawPath,
    const LanguageFontConfig& held, const std::function<void(LanguageFontConfig&)>& change,
    std::optional<core::UnreadFile>* setAside)
{
    const std::string path = userLanguageFontConfigPath(env, rawPath);
    if (path.empty())
        return core::fail("save language fonts: the user has no configuration folder");
    core::UserFile f(fontsFileSpec(path, true));
    // What the operator's copy holds now (taken again at the write, should
    // it change meanwhile); without one, what the caller holds.
    LanguageFontConfig base = held;
    auto take = [&](std::string text) -> core::Result<> {
        base = TRY(decodeLanguageFonts(text));
        return {};
    };
    if (f.read(take) == core::UserFile::Found::Unread && setAside)
        *setAside = f.unread();
    LanguageFontConfig written;
    TRY(f.write(
        [&]() -> core::Result<std::string> {
            written = base;
            change(written);
            written.normalize();
            json j = json::object();
            j["version"] = written.Version;
            j["languages"] = json::object();
            for (const auto& [k, v] : written.Languages)
                j["languages"][k] = v;
            return j.dump(2) + "\n";
        },
        [&](std::string text) -> core::Result<core::UserFile::Take> {
            TRY(take(std::move(text)));
            return core::UserFile::Take::Merged;
        },
        setAside && *setAside ? nullptr : setAside));
    return written;
}

LanguageFontConfig initLanguageFontConfig(const core::Environment& env, StringPreferenceStore* prefs,
    std::string_view path)
{
    LanguageFontConfig cfg = loadLanguageFontConfig(env, path);
    std::error_code ec;
    if (!fs::exists(resolveLanguageFontConfigPath(env, path), ec)) {
        if (auto r = updateLanguageFontConfig(env, path, cfg, [](LanguageFontConfig&) {}); !r)
            core::logf("[lang-font-config] init failed: %v", r.error());
        else
            cfg = *r;
    }
    if (prefs && !prefs->BoolWithFallback("ui.zh_font_default_migrated", false)) {
        // The repair is marked done only once it is on disk (or was not
        // needed), so a failed save is tried again at the next start.
        bool done = true;
        if (cfg.get("zh") == "NotoSansSC-Bold.ttf") {
            cfg.set("zh", "");
            auto r = updateLanguageFontConfig(env, path, cfg, [](LanguageFontConfig& c) {
                if (c.get("zh") == "NotoSansSC-Bold.ttf")
                    c.set("zh", "");
            });
            if (!r) {
                core::logf("[lang-font-config] zh default migration failed: %v", r.error());
                done = false;
            } else {
                cfg = *r;
            }
        }
        if (done)
            prefs->SetBool("ui.zh_font_default_migrated", true);
    }
    return cfg;
}

} // namespace ui
