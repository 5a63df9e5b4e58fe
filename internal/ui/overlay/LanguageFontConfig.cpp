#include "internal/ui/overlay/LanguageFontConfig.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>

#include <nlohmann/json.hpp>

#include "internal/core/JsonInteger.h"
#include "internal/core/Files.h"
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

// The file at `path` as it is.
LoadedLanguageFontConfig readLanguageFontConfig(const std::string& path)
{
    LoadedLanguageFontConfig out;
    auto data = core::readRegularFile(path, core::MaxSettingsFileBytes);
    if (!data) {
        if (!data.error().is(core::ErrNotExist))
            out.error = data.error();
        return out;
    }
    json j = json::parse(*data, nullptr, false);
    if (j.is_discarded()) {
        out.error = core::Error(core::sprintf("parse %s: invalid JSON", path));
        return out;
    }
    LanguageFontConfig cfg;
    if (!j.is_null()) {
        if (!j.is_object()) {
            out.error = core::Error(core::sprintf("parse %s: not a JSON object", path));
            return out;
        }
        if (auto it = j.find("version"); it != j.end() && !it->is_null()) {
            auto version = core::jsonInteger<int>(*it);
            if (!version) {
                out.error = core::Error(core::sprintf("parse %s: version is not an integer", path));
                return out;
            }
            cfg.Version = *version;
        }
        if (auto it = j.find("languages"); it != j.end() && !it->is_null()) {
            if (!it->is_object()) {
                out.error = core::Error(core::sprintf("parse %s: languages is not an object", path));
                return out;
            }
            for (const auto& [k, v] : it->items()) {
                if (!v.is_string() && !v.is_null()) {
                    out.error = core::Error(core::sprintf("parse %s: font of %q is not a text", path, k));
                    return out;
                }
                cfg.Languages[k] = v.is_string() ? v.get<std::string>() : std::string();
            }
        }
    }
    cfg.normalize();
    out.config = std::move(cfg);
    return out;
}

} // namespace

LoadedLanguageFontConfig loadLanguageFontConfig(const core::Environment& env, std::string_view rawPath)
{
    return readLanguageFontConfig(resolveLanguageFontConfigPath(env, rawPath));
}

core::Result<> saveLanguageFontConfig(const core::Environment& env, std::string_view rawPath,
    const LanguageFontConfig& config)
{
    std::string path = userLanguageFontConfigPath(env, rawPath);
    if (path.empty())
        return core::fail("save language fonts: the user has no configuration folder");
    LanguageFontConfig c = config;
    c.normalize();
    json j = json::object();
    j["version"] = c.Version;
    j["languages"] = json::object();
    for (const auto& [k, v] : c.Languages)
        j["languages"][k] = v;
    std::string text = j.dump(2) + "\n";
    if (text.size() > core::MaxSettingsFileBytes)
        return core::fail(core::sprintf("%s would hold more than %d bytes; left unchanged", path, core::MaxSettingsFileBytes));
    // The file written over is one this run could read: a damaged or
    // unreadable copy still holds the fonts of the operator's other
    // languages, and stays until the operator mends, replaces or removes it.
    if (auto there = readLanguageFontConfig(path); !there.error.ok())
        return core::fail(core::Error(there.error.message(), ErrLanguageFontFileKept));
    return core::writeFileAtomic(core::writeTarget(path), text, fs::perms(0644), fs::perms(0755));
}

LanguageFontConfig initLanguageFontConfig(const core::Environment& env, StringPreferenceStore* prefs,
    std::string_view path)
{
    auto loaded = loadLanguageFontConfig(env, path);
    LanguageFontConfig cfg;
    if (!loaded.error.ok())
        core::logf("[lang-font-config] load failed: %v", loaded.error);
    else
        cfg = loaded.config;
    std::error_code ec;
    if (!fs::exists(resolveLanguageFontConfigPath(env, path), ec)) {
        if (auto r = saveLanguageFontConfig(env, path, cfg); !r)
            core::logf("[lang-font-config] init failed: %v", r.error());
    }
    if (prefs && !prefs->BoolWithFallback("ui.zh_font_default_migrated", false)) {
        // The repair is marked done only once it is on disk (or was not
        // needed), so a failed save is tried again at the next start.
        bool done = true;
        if (cfg.get("zh") == "NotoSansSC-Bold.ttf") {
            cfg.set("zh", "");
            if (auto r = saveLanguageFontConfig(env, path, cfg); !r) {
                core::logf("[lang-font-config] zh default migration failed: %v", r.error());
                done = false;
            }
        }
        if (done)
            prefs->SetBool("ui.zh_font_default_migrated", true);
    }
    return cfg;
}

} // namespace ui
