#include "internal/ui/shell/DamagedFiles.h"

#include <algorithm>
#include <cerrno>

#include <sys/stat.h>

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
#include "toolkit/Preferences.h"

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

// Whether the name leads to nothing (no file, a link to nothing): the
// embedded default serves, which is not damage.
bool missing(const fs::path& file)
{
    struct stat st {};
    return ::stat(file.c_str(), &st) != 0 && errno == ENOENT;
}

// The file's own reader over it, when the file is there: a file it refuses,
// for what it holds or because it could not be read at all (no permission,
// not a regular file, too large), is damage.
template<class Read>
std::optional<DamagedFile> refusedBy(const fs::path& file, Read&& read)
{
    if (missing(file))
        return std::nullopt;
    if (core::Result<> r = read(); !r)
        return DamagedFile { file.string(), r.error().message() };
    return std::nullopt;
}

// The message without its file's path where it names the file once more
// ("/f.json: json: …", "read /f.json: …"): the card says it before.
std::string withoutPath(std::string message, const std::string& path)
{
    if (path.empty())
        return message;
    for (std::size_t at = message.find(path); at != std::string::npos; at = message.find(path, at)) {
        const std::size_t after = at + path.size();
        const bool endsName = after == message.size() || message[after] == ':';
        const bool atStart = at == 0;
        const bool afterWord = at > 0 && message[at - 1] == ' ';
        if (!endsName || (!atStart && !afterWord)) {
            at = after;
            continue;
        }
        if (atStart) {
            // "path: rest" -> "rest"
            std::size_t cut = after;
            if (cut < message.size() && message[cut] == ':')
                ++cut;
            while (cut < message.size() && message[cut] == ' ')
                ++cut;
            message.erase(0, cut);
            at = 0;
        } else {
            // "read path: rest" -> "read: rest"
            message.erase(at - 1, path.size() + 1);
            at = at - 1;
        }
    }
    return message;
}

} // namespace

std::optional<DamagedFile> checkJsonSettingsFile(const fs::path& file, std::size_t maxBytes)
{
    auto text = core::readRegularFile(file, maxBytes);
    if (!text) {
        if (text.error().is(core::ErrNotExist))
            return std::nullopt;
        return DamagedFile { file.string(), text.error().message() };
    }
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
    auto damaged = checkJsonSettingsFile(file, toolkit::Preferences::MaxFileBytes);
    if (!damaged)
        return std::nullopt;
    if (auto kept = core::setAside(file))
        damaged->error += core::sprintf(" (kept as %s)", kept->string());
    else
        damaged->error += core::sprintf(" (could not be set aside: %s)", kept.error().message());
    return damaged;
}

std::string damagedFilesMessage(const std::vector<DamagedFile>& files)
{
    std::string out = "程序已使用默认设置启动，损坏的文件未被覆盖：";
    for (const auto& f : files)
        out += "\n" + f.path + ": " + withoutPath(f.error, f.path);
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
