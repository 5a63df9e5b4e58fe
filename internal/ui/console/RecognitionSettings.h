#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "internal/asr/DashScopeConfig.h"
#include "internal/asr/QwenConfig.h"
#include "internal/core/Result.h"
#include "internal/ui/console/ASRSettingsSavePort.h"
#include "internal/ui/console/HotwordContextPort.h"

namespace asr {
class QwenRealtimeEngine;
class DashScopeInferenceEngine;
}

// What the recognition settings windows and the hot-word window do without
// their widgets: checking and saving the entries, and handing a hot-word
// list to the settings file and the engines.
namespace ui {

// The live settings of the Qwen realtime engine that the windows change.
class QwenSettingsEngine {
public:
    virtual ~QwenSettingsEngine() = default;
    virtual core::Result<> SetVADThreshold(std::string_view speakerLanguage, double threshold) = 0;
    virtual core::Result<> SetSilenceDurationMS(int ms, std::string_view speakerLanguage) = 0;
    virtual void UpdateHotwords(std::vector<std::string> hotwords) = 0;
};

// The same for the DashScope inference engine; its values are used from the
// next session on.
class DashScopeSettingsEngine {
public:
    virtual ~DashScopeSettingsEngine() = default;
    virtual void SetMaxSentenceSilenceMS(int ms) = 0;
    virtual void SetMultiThresholdMode(bool on) = 0;
    virtual void SetSpeechNoiseThreshold(std::optional<double> threshold) = 0;
    virtual void UpdateHotwords(std::span<const std::string> hotwords) = 0;
};

std::shared_ptr<QwenSettingsEngine> qwenSettingsEngineFor(std::shared_ptr<asr::QwenRealtimeEngine> engine);
std::shared_ptr<DashScopeSettingsEngine> dashScopeSettingsEngineFor(std::shared_ptr<asr::DashScopeInferenceEngine> engine);

// The two settings records the shell keeps for the run, and how each is
// written to its file. A record is absent when its file failed to load.
// The records are read and changed on the UI thread only.
class RecognitionSettingsFilesPort {
public:
    virtual ~RecognitionSettingsFilesPort() = default;
    // Each writes the run's change onto what the file holds now; a file
    // found changed into one that does not read is set aside on the way and
    // named in `setAside`.
    virtual core::Result<> saveQwen(const asr::QwenConfigChange& change, std::optional<core::UnreadFile>* setAside) = 0;
    virtual core::Result<> saveDashScope(const asr::DashScopeConfigChange& change,
        std::optional<core::UnreadFile>* setAside)
        = 0;
};

struct RecognitionSettingsRecords {
    std::shared_ptr<asr::QwenRealtimeConfig> qwen;
    std::shared_ptr<asr::DashScopeInferenceFileConfig> dashScope;
    // Where a changed record is written; absent: nowhere.
    std::shared_ptr<RecognitionSettingsFilesPort> files;

    // The per-user files (or the given paths).
    static std::shared_ptr<RecognitionSettingsFilesPort> userFiles(core::Environment env, std::string qwenPath = {},
        std::string dashScopePath = {});
};

// The entries of the Qwen3-ASR window, as typed.
struct Qwen3ASRForm {
    std::string threshold;
    std::string duration;
};

// The entries of the DashScope window, as typed and ticked.
struct DashScopeASRForm {
    std::string duration;
    bool multiThreshold = false;
    std::string noiseThreshold;
    bool contextEnabled = false;
    std::string contextSentences;
};

// Checks the entries, writes them into the record and its file, applies
// them to the engine (either may be absent) and tells `report` (absent:
// nobody) after the save; every outcome ends with one status text. Returns
// whether the settings were saved. A missing record is a failure: nothing
// was written.
bool saveQwen3ASRSettings(const Qwen3ASRForm& form, RecognitionSettingsRecords& records, QwenSettingsEngine* engine,
    std::string_view speakerLanguage, ASRSettingsSavePort* report);
bool saveDashScopeASRSettings(const DashScopeASRForm& form, RecognitionSettingsRecords& records,
    DashScopeSettingsEngine* engine, ASRSettingsSavePort* report);

// The entry's text as stored: the shortest decimal form of a real number.
std::string shortestDecimal(double v);

// Stores the operator's list in the Qwen record and its file (a failed save
// is returned at once, the record keeping the new list), then gives the
// scene's terms merged with the list to each engine present and to the
// context (absent: the list alone, told to nobody). A file the save found
// changed into one that does not read is named in `setAside`. UI thread.
core::Result<> applyHotwords(RecognitionSettingsRecords& records, QwenSettingsEngine* qwen, DashScopeSettingsEngine* dashScope,
    HotwordContextPort* context, std::vector<std::string> list, std::optional<core::UnreadFile>* setAside = nullptr);

} // namespace ui
