#include "internal/ui/shell/DamagedFiles.h"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "internal/asr/AzureConfig.h"
#include "internal/asr/ConfigFile.h"
#include "internal/asr/DashScopeConfig.h"
#include "internal/asr/QwenConfig.h"
#include "internal/core/Files.h"
#include "internal/core/Format.h"
#include "internal/core/Utf8.h"
#include "internal/tts/Config.h"
#include "internal/ui/overlay/LanguageFontConfig.h"

namespace ui {

namespace fs = std::filesystem;

namespace {

std::optional<std::string> decodeError(std::string_view text)
{
    try {
        auto j = nlohmann::json::parse(text);
        if (!j.is_object())
            return std::string("not a JSON object");
        return std::nullopt;
    } catch (const nlohmann::json::exception& e) {
        // The parser quotes the bytes it stopped at, which may be part of a character.
        return core::utf8::toValid(e.what());
    }
}

// The file's own reader over it, when the file is there and can be read:
// a missing or unreadable file gives way to the embedded default, which is
// not damage.
template<class Read>
std::optional<DamagedFile> refusedBy(const fs::path& file, Read&& read)
{
    if (!core::readFile(file))
        return std::nullopt;
    if (core::Result<> r = read(); !r)
        return DamagedFile { file.string(), r.error().message() };
    return std::nullopt;
}

} // namespace

std::optional<DamagedFile> checkJsonSettingsFile(const fs::path& file)
{
    auto text = core::readFile(file);
    if (!text)
        return std::nullopt;
    if (auto err = decodeError(*text))
        return DamagedFile { file.string(), *err };
    return std::nullopt;
}

std::vector<DamagedFile> checkStartSettingsFiles(const core::Environment& env, const StartSettingsFiles& files)
{
    std::vector<DamagedFile> out;
    auto add = [&out](std::optional<DamagedFile> d) {
        if (d)
            out.push_back(std::move(*d));
    };
    add(refusedBy(asr::configPathOr(env, files.qwen, asr::QwenConfigFileName), [&]() -> core::Result<> {
        TRY(asr::LoadQwenRealtimeConfig(env, files.qwen));
        return {};
    }));
    add(refusedBy(asr::configPathOr(env, files.dashScope, asr::DashScopeConfigFileName), [&]() -> core::Result<> {
        TRY(asr::LoadDashScopeInferenceConfig(env, files.dashScope));
        return {};
    }));
    add(refusedBy(asr::configPathOr(env, files.azure, asr::AzureConfigFileName), [&]() -> core::Result<> {
        TRY(asr::LoadAzureConfig(env, files.azure));
        return {};
    }));
    const std::string tts = core::trimSpace(files.tts).empty() ? tts::defaultConfigPath(env) : files.tts;
    add(refusedBy(tts, [&]() -> core::Result<> {
        tts::Config ignored;
        return tts::LoadConfig(env, tts, ignored);
    }));
    add(refusedBy(resolveLanguageFontConfigPath(env, files.languageFonts), [&]() -> core::Result<> {
        auto loaded = loadLanguageFontConfig(env, files.languageFonts);
        if (!loaded.error.ok())
            return core::fail(loaded.error);
        return {};
    }));
    return out;
}

std::optional<DamagedFile> setAsideDamagedPreferences(const fs::path& file)
{
    auto damaged = checkJsonSettingsFile(file);
    if (!damaged)
        return std::nullopt;
    fs::path kept = file;
    kept += ".bad";
    std::error_code ec;
    for (int n = 2; fs::exists(kept, ec) && n < 1000; ++n) {
        kept = file;
        kept += core::sprintf(".bad.%d", n);
    }
    fs::rename(file, kept, ec);
    if (ec)
        damaged->error += core::sprintf(" (could not be set aside: %s)", ec.message());
    else
        damaged->error += core::sprintf(" (kept as %s)", kept.string());
    return damaged;
}

std::string damagedFilesMessage(const std::vector<DamagedFile>& files)
{
    std::string out = "程序已使用默认设置启动，损坏的文件未被覆盖：";
    for (const auto& f : files)
        out += "\n" + f.path + ": " + f.error;
    return core::utf8::toValid(out);
}

void DamagedFiles::add(DamagedFile f)
{
    std::lock_guard lk(m_mu);
    if (std::find(m_files.begin(), m_files.end(), f) == m_files.end())
        m_files.push_back(std::move(f));
}

std::vector<DamagedFile> DamagedFiles::all() const
{
    std::lock_guard lk(m_mu);
    return m_files;
}

} // namespace ui
