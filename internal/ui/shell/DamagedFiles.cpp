#include "internal/ui/shell/DamagedFiles.h"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "internal/core/Files.h"
#include "internal/core/Format.h"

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
        return std::string(e.what());
    }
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
    return out;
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
