#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "internal/core/Environment.h"
#include "internal/core/UserFile.h"
#include "internal/translate/Endpoints.h"

// The files of the user's that the start could not read: each set aside or
// kept as core::UserFile does with it, and listed for the operator on one
// card once the window shows.
namespace ui {

// The settings files the start reads. An empty path is the file's default
// one.
struct StartSettingsFiles {
    std::string translator, qwen, dashScope, azure, tts, languageFonts;
};

// Reads each of those files once through its own store, before anything
// else of the start reads it, so that what a store cannot read (a value of
// the wrong type or out of range as much as broken JSON, a file that cannot
// be read at all) is set aside or kept by the one rule and listed here, in
// the order above, then the recognition's tuning files beside the program
// (configs/sentence_cutoff.json, configs/sentence_start_guard.json); the
// embedded defaults then serve.
std::vector<core::UnreadFile> checkStartSettingsFiles(const core::Environment& env, const StartSettingsFiles& files,
    const translate::ServiceHosts& hosts = translate::builtinServiceHosts());

// The one information card's text: one line per file, "<where it is now>:
// <why>。<what to do>". Paths may hold any bytes (a folder name); the card's
// text is valid UTF-8 all the same.
std::string damagedFilesMessage(const std::vector<core::UnreadFile>& files);
inline constexpr const char* DamagedFilesTitle = "以下配置文件已损坏";

// Collected during start-up from any step. Thread-safe.
class DamagedFiles {
public:
    void add(core::UnreadFile f);
    void add(const std::optional<core::UnreadFile>& f)
    {
        if (f)
            add(*f);
    }
    std::vector<core::UnreadFile> all() const;

private:
    mutable std::mutex m_mu;
    std::vector<core::UnreadFile> m_files;
};

} // namespace ui
