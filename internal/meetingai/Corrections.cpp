#include "internal/meetingai/Corrections.h"

#include <algorithm>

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

namespace {

// The list a protected file holds. A failure that is the key's (it cannot be
// used now) is told apart from one that is the file's.
core::Result<std::vector<CorrectionUpload>> decodePending(platform::DataProtector& protector, std::string_view bytes)
{
    auto plain = billing::dpapiWith(protector, bytes, billing::kLocalDataEntropy, false);
    if (!plain)
        return std::unexpected(plain.error());
    auto j = nlohmann::json::parse(*plain, nullptr, false);
    if (j.is_discarded() || !j.is_array())
        return core::fail(j.is_discarded() ? "invalid JSON" : "not a JSON array");
    std::vector<CorrectionUpload> out;
    for (const auto& item : j) {
        CorrectionUpload c;
        if (auto d = billing::decode(item, c); !d)
            return std::unexpected(d.error());
        out.push_back(std::move(c));
    }
    return out;
}

// Why a file that could not be opened stays: it is the user's to mend.
bool keepUnread(const core::Error& err) { return !err.is(core::ErrNotExist); }

} // namespace

void PendingCorrections::savePendingCorrections(const std::vector<CorrectionUpload>& list)
{
    std::lock_guard lk(m_mu);
    if (list.empty()) {
        clearOrCarryLocked();
        return;
    }
    if (!settleKeptLocked()) {
        log(core::sprintf("[meeting-ai] pending corrections not saved (%d of this run lost): %s is kept unread: %s",
            list.size(), m_path.string(), m_kept.message()));
        return;
    }
    std::vector<CorrectionUpload> all = m_carried;
    for (const auto& c : list) {
        if (std::none_of(all.begin(), all.end(), [&](const CorrectionUpload& o) { return o.ClientEventID == c.ClientEventID; }))
            all.push_back(c);
    }
    writeLocked(all);
}

void PendingCorrections::writeLocked(const std::vector<CorrectionUpload>& list)
{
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
    // Never a file the next start would refuse.
    if (blob->size() > MaxFileBytes) {
        log(core::sprintf("[meeting-ai] save pending corrections failed: %d corrections make more than %d bytes",
            list.size(), MaxFileBytes));
        return;
    }
    if (m_path.has_parent_path() && !core::makeDirs(m_path.parent_path(), fs::perms(0700)))
        return;
    // Replaced whole: a torn file would cost every pending correction at the
    // next start.
    if (auto w = core::writeFileAtomic(core::writeTarget(m_path), *blob, fs::perms(0600), fs::perms(0700)); !w)
        log("[meeting-ai] save pending corrections failed: " + w.error().message());
}

std::vector<CorrectionUpload> PendingCorrections::loadPendingCorrections()
{
    std::lock_guard lk(m_mu);
    m_kept = {};
    m_carried.clear();
    auto bytes = core::readRegularFile(m_path, MaxFileBytes);
    if (!bytes) {
        if (keepUnread(bytes.error())) {
            m_kept = bytes.error();
            log("[meeting-ai] pending corrections kept unread: " + m_kept.message());
        }
        return {};
    }
    auto list = decodePending(m_protector, *bytes);
    if (list)
        return std::move(*list);
    if (list.error().is(platform::ErrKeyUnusable)) {
        // Nothing says the file is foreign: the key may be mended.
        m_kept = list.error();
        log("[meeting-ai] pending corrections kept unread: " + m_kept.message());
        return {};
    }
    log("[meeting-ai] pending corrections unreadable, discarded: " + list.error().message());
    clearLocked();
    return {};
}

bool PendingCorrections::settleKeptLocked()
{
    if (m_kept.ok())
        return true;
    auto bytes = core::readRegularFile(m_path, MaxFileBytes);
    if (!bytes) {
        if (!keepUnread(bytes.error())) {
            // Gone (the user moved it away): nothing left to keep.
            m_kept = {};
            return true;
        }
        m_kept = bytes.error();
        return false;
    }
    auto list = decodePending(m_protector, *bytes);
    if (!list) {
        // Judged once, at the start; here it only stays.
        m_kept = list.error();
        return false;
    }
    log(core::sprintf("[meeting-ai] kept pending corrections read: %d carried with this run's", list->size()));
    m_kept = {};
    m_carried = std::move(*list);
    return true;
}

void PendingCorrections::clearPendingCorrections()
{
    std::lock_guard lk(m_mu);
    clearOrCarryLocked();
}

void PendingCorrections::clearOrCarryLocked()
{
    if (!settleKeptLocked()) {
        log("[meeting-ai] pending corrections not removed: " + m_path.string() + " is kept unread: " + m_kept.message());
        return;
    }
    if (!m_carried.empty()) {
        writeLocked(m_carried);
        return;
    }
    clearLocked();
}

core::Error PendingCorrections::kept() const
{
    std::lock_guard lk(m_mu);
    return m_kept;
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
