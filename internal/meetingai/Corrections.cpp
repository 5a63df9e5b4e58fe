#include "internal/meetingai/Corrections.h"

#include <uuid/uuid.h>

#include <nlohmann/json.hpp>

#include "internal/billing/APIError.h"
#include "internal/billing/Protect.h"
#include "internal/core/Files.h"
#include "internal/core/Format.h"
#include "internal/core/Log.h"
#include "internal/core/Strings.h"
#include "internal/core/Trimmed.h"
#include "internal/translate/Languages.h"

namespace meetingai {

namespace fs = std::filesystem;

std::string newClientEventID()
{
    uuid_t u;
    uuid_generate_random(u);
    char buf[37];
    uuid_unparse_lower(u, buf);
    return buf;
}

std::string correctionSceneName(std::string_view domainKey, std::string_view domainLabel)
{
    if (domainKey == "general")
        return "General";
    return std::string(domainLabel);
}

std::string correctionLanguageKey(std::string_view language)
{
    if (auto code = translate::NormalizeLanguage(language); !code.empty())
        return code;
    return std::string(core::trimSpace(language));
}

std::string correctionASRModel(std::string_view engine, std::string_view qwenModel)
{
    if (engine == "fun_asr")
        return "fun-asr-realtime";
    if (engine == "qwen_audio3")
        return "qwen-audio-3.0-asr-flash-streaming";
    if (engine == "qwen")
        return std::string(qwenModel);
    return {};
}

namespace {

CorrectionUpload record(std::string_view type, std::string_view sceneName)
{
    CorrectionUpload c;
    c.ClientEventID = newClientEventID();
    c.SceneName = std::string(sceneName);
    c.CorrectionType = std::string(type);
    return c;
}

} // namespace

std::vector<CorrectionUpload> asrCorrections(const ASRCorrectionContext& ctx, std::string_view language,
    const std::vector<CorrectionFragment>& fragments)
{
    std::vector<CorrectionUpload> out;
    for (const auto& f : fragments) {
        if (core::blank(f.Correct))
            continue;
        auto c = record("asr", ctx.sceneName);
        c.SourceLanguage = correctionLanguageKey(language);
        c.OriginalFragment = f.Misheard;
        c.CorrectedFragment = f.Correct;
        c.ASREngine = ctx.engine;
        c.ASRModel = ctx.model;
        out.push_back(std::move(c));
    }
    return out;
}

std::vector<CorrectionUpload> translationCorrections(const TranslationCorrectionContext& ctx, std::string_view sourceLang,
    std::string_view targetLang, const std::vector<CorrectionFragment>& fragments)
{
    std::vector<CorrectionUpload> out;
    for (const auto& f : fragments) {
        if (core::blank(f.Correct))
            continue;
        auto c = record("translation", ctx.sceneName);
        c.SourceLanguage = correctionLanguageKey(sourceLang);
        c.TargetLanguage = correctionLanguageKey(targetLang);
        c.OriginalFragment = f.Misheard;
        c.CorrectedFragment = f.Correct;
        c.TranslationProvider = ctx.provider;
        c.TranslationModel = ctx.translatorName;
        out.push_back(std::move(c));
    }
    return out;
}

CorrectionUpload terminologyCorrection(std::string_view sceneName, std::string_view sourceLang, std::string_view targetLang,
    std::string_view termSource, std::string_view termTarget)
{
    auto c = record("terminology", sceneName);
    c.SourceLanguage = std::string(sourceLang);
    c.TargetLanguage = std::string(targetLang);
    c.TermSource = std::string(termSource);
    c.TermTarget = std::string(termTarget);
    return c;
}

core::Result<> uploadCorrectionBatch(billing::Client& client, const std::vector<CorrectionUpload>& batch)
{
    auto sent = client.UploadCorrections(batch);
    if (sent)
        return {};
    const auto& err = sent.error();
    static const billing::APIError invalid { 0, "invalid_correction" };
    static const billing::APIError tooMany { 0, "too_many_corrections" };
    if (err.is(billing::errMeetingAIUnsupported) || invalid.Is(err) || tooMany.Is(err)) {
        core::logf("[meeting-ai] corrections dropped: %v", err.message());
        // Identifiable both as a drop and as the failed call.
        return std::unexpected(core::Error(err.message() + ": " + errDropBatch.message(), errDropBatch));
    }
    return std::unexpected(err);
}

fs::path pendingCorrectionsPath(const core::Environment& env)
{
    auto home = core::homeDir(env);
    if (!home || core::trimSpace(home->string()).empty())
        return fs::path(".simulTalk") / "pending_corrections.dat";
    return *home / ".simulTalk" / "pending_corrections.dat";
}

PendingCorrections::PendingCorrections(fs::path path, platform::DataProtector& protector, LogFn log)
    : m_path(std::move(path))
    , m_protector(protector)
    , m_log(std::move(log))
{
}

void PendingCorrections::log(const std::string& line) const
{
    if (m_log)
        m_log(line);
    else
        core::logLine(line);
}

void PendingCorrections::savePendingCorrections(const std::vector<CorrectionUpload>& list)
{
    std::lock_guard lk(m_mu);
    if (list.empty()) {
        clearLocked();
        return;
    }
    std::string text;
    try {
        nlohmann::ordered_json arr = nlohmann::ordered_json::array();
        for (const auto& c : list)
            arr.push_back(billing::encode(c));
        text = arr.dump();
    } catch (const std::exception&) {
        return; // text that is not UTF-8 does not encode
    }
    auto blob = billing::dpapiWith(m_protector, text, billing::kLocalDataEntropy, true);
    if (!blob) {
        log("[meeting-ai] protect pending corrections failed: " + blob.error().message());
        return;
    }
    if (m_path.has_parent_path() && !core::makeDirs(m_path.parent_path(), fs::perms(0700)))
        return;
    // Replaced whole: a torn file would cost every pending correction at the
    // next start.
    if (auto w = core::writeFileAtomic(m_path, *blob, fs::perms(0600), fs::perms(0700)); !w)
        log("[meeting-ai] save pending corrections failed: " + w.error().message());
}

std::vector<CorrectionUpload> PendingCorrections::loadPendingCorrections()
{
    std::lock_guard lk(m_mu);
    auto bytes = core::readFile(m_path);
    if (!bytes)
        return {};
    auto discard = [&](const std::string& why) {
        log("[meeting-ai] pending corrections unreadable, discarded: " + why);
        clearLocked();
        return std::vector<CorrectionUpload> {};
    };
    auto plain = billing::dpapiWith(m_protector, *bytes, billing::kLocalDataEntropy, false);
    if (!plain)
        return discard(plain.error().message());
    auto j = nlohmann::json::parse(*plain, nullptr, false);
    if (j.is_discarded() || !j.is_array())
        return discard(j.is_discarded() ? "invalid JSON" : "not a JSON array");
    std::vector<CorrectionUpload> out;
    for (const auto& item : j) {
        CorrectionUpload c;
        if (auto d = billing::decode(item, c); !d)
            return discard(d.error().message());
        out.push_back(std::move(c));
    }
    return out;
}

void PendingCorrections::clearPendingCorrections()
{
    std::lock_guard lk(m_mu);
    clearLocked();
}

void PendingCorrections::clearLocked()
{
    std::error_code ec;
    if (!fs::remove(m_path, ec) && ec && ec != std::errc::no_such_file_or_directory)
        log("[meeting-ai] remove pending corrections failed: " + ec.message());
}

void persistPendingCorrections(PendingCorrections& store, const core::Error& result,
    const std::vector<CorrectionUpload>& queue)
{
    if (queue.empty()) {
        store.clearPendingCorrections();
        return;
    }
    if (!result.ok() && !result.is(errDropBatch))
        store.savePendingCorrections(queue);
}

} // namespace meetingai
