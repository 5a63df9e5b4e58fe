/*
 * Checks what the operator typed in the recognition settings windows and carries it to the
 * settings record, the file and the live engine, in that order. Entries are parsed and
 * range-checked before the record is touched, so a bad entry changes nothing. A failed file save
 * stops the run before the engine is reached. Hot words follow the same order, but the engines
 * receive them merged with the meeting scene's terms while the record and file keep the operator's
 * own list. Thin adapters put the two concrete engines behind the interfaces used here, and
 * another one binds the file port to its paths.
 */
#include "internal/ui/console/RecognitionSettings.h"

#include <charconv>
#include <cmath>

#include "internal/asr/DashScopeInferenceEngine.h"
#include "internal/asr/QwenRealtimeEngine.h"
#include "internal/core/Format.h"
#include "internal/core/Strings.h"
#include "internal/ui/console/WordFilters.h"
#include "internal/ui/runtime/FileWords.h"
#include "internal/meetingdomain/Terms.h"

namespace ui {

namespace {

class QwenEngineSettings final : public QwenSettingsEngine {
public:
    // The engine is not null: qwenSettingsEngineFor, which creates this adapter, turns a null
    // engine away. The forwarding methods rely on that and do not check.
    explicit QwenEngineSettings(std::shared_ptr<asr::QwenRealtimeEngine> e)
        : m_engine(std::move(e))
    {
    }
    core::Result<> SetVADThreshold(std::string_view lang, double t) override { return m_engine->SetVADThreshold(lang, t); }
    core::Result<> SetSilenceDurationMS(int ms, std::string_view lang) override { return m_engine->SetSilenceDurationMS(ms, lang); }
    void UpdateHotwords(std::vector<std::string> words) override { m_engine->UpdateHotwords(std::move(words)); }

private:
    std::shared_ptr<asr::QwenRealtimeEngine> m_engine;
};

class DashScopeEngineSettings final : public DashScopeSettingsEngine {
public:
    explicit DashScopeEngineSettings(std::shared_ptr<asr::DashScopeInferenceEngine> e)
        : m_engine(std::move(e))
    {
    }
    void SetMaxSentenceSilenceMS(int ms) override { m_engine->SetMaxSentenceSilenceMS(ms); }
    void SetMultiThresholdMode(bool on) override { m_engine->SetMultiThresholdMode(on); }
    // An empty optional is passed through as it is; it stands for an entry the operator left
    // blank.
    void SetSpeechNoiseThreshold(std::optional<double> t) override { m_engine->SetSpeechNoiseThreshold(t); }
    void UpdateHotwords(std::span<const std::string> words) override { m_engine->UpdateHotwords(words); }

private:
    std::shared_ptr<asr::DashScopeInferenceEngine> m_engine;
};

// A number as the operator may type it, with an optional sign; a real
// number in decimal or exponent form, a whole one fitting an int.
// Not-a-number and infinities are refused: no range check could hold them.
template<class T>
std::optional<T> parseNumber(std::string_view s)
{
    // std::from_chars accepts a leading minus but no plus, so one plus is removed here: "+0.5" is
    // read as "0.5".
    if (!s.empty() && s.front() == '+')
        s.remove_prefix(1);
    // Refuses an empty text, a lone "+" and a doubled sign such as "++5".
    if (s.empty() || s.front() == '+')
        return std::nullopt;
    T v {};
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    // The whole text must be consumed. "12ab" stops at "a" and is refused, and so is "0.5" read as
    // an int, which stops at the point. A number too large for the type sets `ec`.
    if (ec != std::errc() || end != s.data() + s.size())
        return std::nullopt;
    if constexpr (std::is_floating_point_v<T>) {
        // std::from_chars reads "nan" and "inf" as valid doubles. NaN < 0 and NaN > 1 are both
        // false, so NaN would pass the threshold check.
        if (!std::isfinite(v))
            return std::nullopt;
    }
    return v;
}
constexpr auto parseReal = parseNumber<double>;
constexpr auto parseInt = parseNumber<int>;

void write(ASRSettingsSavePort* report, const std::string& text)
{
    if (report)
        report->postStatus(text);
}

constexpr std::string_view saveFailed = "状态：ASR识别配置保存失败 - ";

// What a save that set a changed file aside adds to its status.
std::string asideNote(const std::optional<core::UnreadFile>& aside)
{
    // Empty when no file was set aside, so it can be appended to a success status without a test.
    return aside ? "；" + setAsideWords(*aside) : std::string();
}
// The record is missing when its settings file could not be loaded at
// start; saving then has nothing to write into.
constexpr std::string_view noRecord = "状态：ASR识别配置保存失败 - 识别配置未加载，未保存";

} // namespace

std::shared_ptr<QwenSettingsEngine> qwenSettingsEngineFor(std::shared_ptr<asr::QwenRealtimeEngine> engine)
{
    // Null stays null, so that callers can test the result for an absent engine. An adapter around
    // a null pointer would pass that test and fail on its first call.
    if (!engine)
        return nullptr;
    return std::make_shared<QwenEngineSettings>(std::move(engine));
}

std::shared_ptr<DashScopeSettingsEngine> dashScopeSettingsEngineFor(std::shared_ptr<asr::DashScopeInferenceEngine> engine)
{
    if (!engine)
        return nullptr;
    return std::make_shared<DashScopeEngineSettings>(std::move(engine));
}

namespace {

// Keeps its own copies of the environment and the paths, so each save during the run goes to the
// same place.
class UserSettingsFiles final : public RecognitionSettingsFilesPort {
public:
    UserSettingsFiles(core::Environment env, std::string qwenPath, std::string dashScopePath)
        : m_env(std::move(env))
        , m_qwenPath(std::move(qwenPath))
        , m_dashScopePath(std::move(dashScopePath))
    {
    }
    core::Result<> saveQwen(const asr::QwenConfigChange& change, std::optional<core::UnreadFile>* setAside) override
    {
        return asr::SaveQwenRealtimeConfig(m_env, m_qwenPath, change, setAside);
    }
    core::Result<> saveDashScope(const asr::DashScopeConfigChange& change, std::optional<core::UnreadFile>* setAside) override
    {
        return asr::SaveDashScopeInferenceConfig(m_env, m_dashScopePath, change, setAside);
    }

private:
    core::Environment m_env;
    std::string m_qwenPath, m_dashScopePath;
};

} // namespace

std::shared_ptr<RecognitionSettingsFilesPort> RecognitionSettingsRecords::userFiles(core::Environment env,
    std::string qwenPath, std::string dashScopePath)
{
    return std::make_shared<UserSettingsFiles>(std::move(env), std::move(qwenPath), std::move(dashScopePath));
}

std::string shortestDecimal(double v)
{
    // Without a precision argument std::to_chars writes the fewest digits that read back as the
    // same double, so 0.1 gives "0.1" and parseReal returns the identical value. 64 bytes are
    // ample for that form. The buffer has no terminating zero, which is why the string is built up
    // to `end`.
    char buf[64];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
    return ec == std::errc() ? std::string(buf, end) : std::string();
}

bool saveQwen3ASRSettings(const Qwen3ASRForm& form, RecognitionSettingsRecords& records, QwenSettingsEngine* engine,
    std::string_view speakerLanguage, ASRSettingsSavePort* report)
{
    // Blanks are trimmed first because the parser accepts none: " 0.45 " is read as 0.45.
    auto threshold = parseReal(core::trimSpace(form.threshold));
    if (!threshold) {
        write(report, std::string(saveFailed) + "语音活动检测阈值格式无效");
        return false;
    }
    // Both ends are allowed, so 0 and 1 themselves pass.
    if (*threshold < 0 || *threshold > 1) {
        write(report, std::string(saveFailed) + "语音活动检测阈值需在 0 到 1 之间");
        return false;
    }
    auto duration = parseInt(core::trimSpace(form.duration));
    if (!duration || *duration <= 0) {
        write(report, std::string(saveFailed) + "静音判定时长需为正整数");
        return false;
    }
    // Comes after the entry checks, so a mistyped entry is reported first even when there is no
    // record.
    if (!records.qwen) {
        write(report, std::string(noRecord));
        return false;
    }
    records.qwen->vadThreshold = *threshold;
    records.qwen->silenceDurationMS = *duration;
    std::optional<core::UnreadFile> aside;
    if (records.files) {
        // Sets two fields and leaves the rest of the configuration it is given alone, so other
        // settings in the file are not replaced by this window.
        auto change = [t = *threshold, d = *duration](asr::QwenRealtimeConfig& c) {
            c.vadThreshold = t;
            c.silenceDurationMS = d;
        };
        if (auto saved = records.files->saveQwen(change, &aside); !saved) {
            write(report, std::string(saveFailed) + fileFailureWords(saved.error()));
            return false;
        }
    }
    if (engine) {
        if (auto r = engine->SetVADThreshold(speakerLanguage, *threshold); !r) {
            write(report, "状态：ASR识别配置已保存，但实时应用阈值失败 - " + r.error().message());
            // The file is already written, so the result stays true and the status says that just
            // the live change failed. The silence duration is then not tried, and afterSave, which
            // asks for the reconnect, is not called.
            return true;
        }
        if (auto r = engine->SetSilenceDurationMS(*duration, speakerLanguage); !r) {
            write(report, "状态：ASR识别配置已保存，但实时应用静音时长失败 - " + r.error().message());
            return true;
        }
    }
    // Called before the final status, because that text says the settings are being applied to the
    // current session.
    if (report)
        report->afterSave();
    // The threshold is rounded for display alone: 0.456 is shown as 0.46 but stored in full.
    write(report, core::sprintf("状态：ASR识别配置已保存 (阈值 %.2f, 静音 %dms)，正在应用到当前识别会话", *threshold, *duration)
            + asideNote(aside));
    return true;
}

bool saveDashScopeASRSettings(const DashScopeASRForm& form, RecognitionSettingsRecords& records,
    DashScopeSettingsEngine* engine, ASRSettingsSavePort* report)
{
    auto duration = parseInt(core::trimSpace(form.duration));
    // Both limits are allowed: 200 and 6000 pass, 199 and 6001 do not.
    if (!duration || *duration < 200 || *duration > 6000) {
        write(report, std::string(saveFailed) + "静音判定时长需为 200-6000 之间的整数");
        return false;
    }
    // A blank entry leaves this empty, and the empty value is stored further down, so clearing the
    // field removes an earlier threshold.
    std::optional<double> noise;
    if (auto text = core::trimSpace(form.noiseThreshold); !text.empty()) {
        noise = parseReal(text);
        if (!noise || *noise < -1 || *noise > 1) {
            write(report, std::string(saveFailed) + "人声/噪音判定阈值需在 -1.0 到 1.0 之间，或留空");
            return false;
        }
    }
    // Blank means something else here than for the noise threshold: the record keeps the count it
    // has. With 5 stored, a blank entry leaves 5 and "8" replaces it.
    std::optional<int> sentences;
    if (auto text = core::trimSpace(form.contextSentences); !text.empty()) {
        sentences = parseInt(text);
        if (!sentences || *sentences <= 0) {
            write(report, std::string(saveFailed) + "上下文保留句数需为正整数");
            return false;
        }
    }
    if (!records.dashScope) {
        write(report, std::string(noRecord));
        return false;
    }
    auto& cfg = *records.dashScope;
    cfg.maxSentenceSilence = *duration;
    cfg.multiThresholdModeEnabled = form.multiThreshold;
    cfg.speechNoiseThreshold = noise;
    cfg.contextEnabled = form.contextEnabled;
    if (sentences)
        cfg.contextMaxSentences = *sentences;
    std::optional<core::UnreadFile> aside;
    if (records.files) {
        // Copies from the updated record, not the form, so a blank sentence count writes the
        // record's present number. The lambda refers to `cfg` and must not be kept beyond this
        // call.
        auto change = [&cfg](asr::DashScopeInferenceFileConfig& c) {
            c.maxSentenceSilence = cfg.maxSentenceSilence;
            c.multiThresholdModeEnabled = cfg.multiThresholdModeEnabled;
            c.speechNoiseThreshold = cfg.speechNoiseThreshold;
            c.contextEnabled = cfg.contextEnabled;
            c.contextMaxSentences = cfg.contextMaxSentences;
        };
        if (auto saved = records.files->saveDashScope(change, &aside); !saved) {
            write(report, std::string(saveFailed) + fileFailureWords(saved.error()));
            return false;
        }
    }
    // These setters report no failure, so there is no partly applied outcome as with Qwen. The
    // context settings have no setter here; the window's afterSave passes them on with the record.
    if (engine) {
        engine->SetMaxSentenceSilenceMS(*duration);
        engine->SetMultiThresholdMode(form.multiThreshold);
        engine->SetSpeechNoiseThreshold(noise);
    }
    if (report)
        report->afterSave();
    write(report, core::sprintf("状态：ASR识别配置已保存 (静音 %dms)，正在应用到当前识别会话", *duration) + asideNote(aside));
    return true;
}

core::Result<> applyHotwords(RecognitionSettingsRecords& records, QwenSettingsEngine* qwen, DashScopeSettingsEngine* dashScope,
    HotwordContextPort* context, std::vector<std::string> list, std::optional<core::UnreadFile>* setAside)
{
    // Checked first, so without a record neither the file nor an engine sees the list.
    if (!records.qwen)
        return core::fail("识别配置未加载");
    records.qwen->hotwords = list;
    // TRY returns on a failed save, so the engines and the context go on with their former words.
    if (records.files)
        TRY(records.files->saveQwen([list](asr::QwenRealtimeConfig& c) { c.hotwords = list; }, setAside));
    // Merged after the save on purpose of keeping the two apart: with scene term A and operator
    // word B, the file holds B while the engines get the merge of both. Saving the merge would
    // turn scene terms into operator words that stay when the scene changes.
    std::vector<std::string> forEngines = context ? meetingdomain::MergeHotwords(context->sceneTerms(), list) : std::move(list);
    // Passed as a copy, not moved, because the second engine and the context still need the list.
    if (qwen)
        qwen->UpdateHotwords(forEngines);
    if (dashScope)
        dashScope->UpdateHotwords(forEngines);
    // Comes last, since the context may push terms to the engines again and should find them
    // holding this list.
    if (context)
        context->hotwordsApplied(forEngines);
    return {};
}

} // namespace ui
