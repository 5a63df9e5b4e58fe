#include "internal/ui/shell/DamagedFiles.h"

#include <algorithm>

#include "internal/asr/AzureConfig.h"
#include "internal/asr/DashScopeConfig.h"
#include "internal/asr/QwenConfig.h"
#include "internal/asr/SentenceCutoff.h"
#include "internal/asr/SentenceStartGuard.h"
#include "internal/core/Utf8.h"
#include "internal/ui/runtime/FileWords.h"
#include "internal/translate/RuntimeConfig.h"
#include "internal/tts/Config.h"
#include "internal/ui/overlay/LanguageFontConfig.h"

namespace ui {

std::vector<core::UnreadFile> checkStartSettingsFiles(const core::Environment& env, const StartSettingsFiles& files,
    const translate::ServiceHosts& hosts)
{
    std::vector<core::UnreadFile> out;
    auto add = [&out](const std::optional<core::UnreadFile>& u) {
        if (u)
            out.push_back(*u);
    };
    std::optional<core::UnreadFile> unread;
    (void)translate::LoadConfig(env, files.translator, hosts, &unread);
    add(std::exchange(unread, std::nullopt));
    (void)asr::LoadQwenRealtimeConfig(env, files.qwen, &unread);
    add(std::exchange(unread, std::nullopt));
    (void)asr::LoadDashScopeInferenceConfig(env, files.dashScope, &unread);
    add(std::exchange(unread, std::nullopt));
    (void)asr::LoadAzureConfig(env, files.azure, &unread);
    add(std::exchange(unread, std::nullopt));
    tts::Config ignored;
    (void)tts::LoadConfig(env, files.tts, ignored, &unread);
    add(std::exchange(unread, std::nullopt));
    (void)loadLanguageFontConfig(env, files.languageFonts, &unread);
    add(std::exchange(unread, std::nullopt));
    // The recognition's tuning beside the program, only read.
    (void)asr::loadSentenceCutoffConfig("configs/sentence_cutoff.json", &unread);
    add(std::exchange(unread, std::nullopt));
    (void)asr::loadSentenceStartGuardConfig("configs/sentence_start_guard.json", &unread);
    add(std::exchange(unread, std::nullopt));
    return out;
}

std::string damagedFilesMessage(const std::vector<core::UnreadFile>& files)
{
    std::string out = "这些文件这次没有读取，里面的内容都原样保留着：";
    for (const auto& f : files)
        out += "\n" + unreadLine(f);
    return core::utf8::toValid(out);
}

void DamagedFiles::add(core::UnreadFile f)
{
    std::lock_guard lk(m_mu);
    if (std::find(m_files.begin(), m_files.end(), f) == m_files.end())
        m_files.push_back(std::move(f));
}

std::vector<core::UnreadFile> DamagedFiles::all() const
{
    std::lock_guard lk(m_mu);
    return m_files;
}

} // namespace ui
