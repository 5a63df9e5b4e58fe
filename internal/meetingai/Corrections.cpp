/*
 * Turns an operator's corrections into upload records, sends them in batches and keeps unsent ones
 * in a protected file between runs. The three builder functions make the records,
 * uploadCorrectionBatch() sends them and marks refusals that should not be retried, and
 * persistPendingCorrections() decides from that result whether the queue is saved.
 * PendingCorrections guards its file with m_mu and tells records apart by ClientEventID: m_ours
 * holds the ids of this run's queue, m_carried the records found in the file that are not among
 * them. Loading comes first in a run, as it resets both.
 */
#include "internal/meetingai/Corrections.h"

#include <algorithm>

#include <uuid/uuid.h>

#include <nlohmann/json.hpp>

#include "internal/billing/APIError.h"
#include "internal/billing/Protect.h"
#include "internal/core/Files.h"
#include "internal/core/UserFile.h"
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
    // 36 characters of the UUID's text form and the closing NUL.
    char buf[37];
    uuid_unparse_lower(u, buf);
    return buf;
}

std::string correctionSceneName(std::string_view domainKey, std::string_view domainLabel)
{
    // The general domain is sent under one fixed name, whatever label it has; any other domain is
    // sent under its label.
    if (domainKey == "general")
        return "General";
    return std::string(domainLabel);
}

std::string correctionLanguageKey(std::string_view language)
{
    // A language that cannot be normalized is kept as trimmed text, so the record still says what
    // was given.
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
    // Only this engine uses the model passed in; the two above have fixed names, and an unknown
    // engine gives an empty one.
    if (engine == "qwen")
        return std::string(qwenModel);
    return {};
}

namespace {

// Fills what all kinds of correction share. Each call draws a new id, so a correction should be
// built once and the record kept: building it again would make it look like a different one when
// the file is merged.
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
        // Only a blank correction is skipped. An empty Misheard passes, so text that was missing
        // and has been added is still recorded.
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
        // The same rule as for speech recognition: a deletion is not recorded, an insertion is.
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

// The languages are copied as given, not passed through correctionLanguageKey() as in the two
// functions above, so the caller supplies them in the form to be sent. Blank terms are not
// filtered out either.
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
    // Built once and used only to compare the client's error with.
    static const billing::APIError invalid { 0, "invalid_correction" };
    static const billing::APIError tooMany { 0, "too_many_corrections" };
    // These three refusals get errDropBatch added, which persistPendingCorrections() looks for to
    // leave the queue unsaved. Other errors are returned unchanged, and the queue is then kept for
    // another try.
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
    // Without a usable home the path is relative, so the file lands in the working directory.
    if (!home || core::trimSpace(home->string()).empty())
        return fs::path(".simulTalk") / "pending_corrections.dat";
    return *home / ".simulTalk" / "pending_corrections.dat";
}

PendingCorrections::PendingCorrections(fs::path path, platform::DataProtector& protector, LogFn log)
    : m_file({ .path = std::move(path), .maxBytes = MaxFileBytes })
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

// The list a protected file holds. What keeps it unread is said in the
// operator's words: a key that is gone sets the file aside (a new key will
// be made, and the file waits for the old one); a key that cannot be used
// now keeps it where it is, for the user mends the key; a file the key
// opens not (another user's or machine's, damaged) is set aside.
core::Result<std::vector<CorrectionUpload>> decodePending(platform::DataProtector& protector, std::string_view bytes)
{
    // The last argument selects the direction: false opens the data here, true protects it in
    // writeLocked(). Both calls must use the same entropy, or the file cannot be read back.
    auto plain = billing::dpapiWith(protector, bytes, billing::kLocalDataEntropy, false);
    if (!plain) {
        const auto& err = plain.error();
        if (err.is(platform::ErrKeyMissing))
            return core::fail(core::refuse(err, { "加密它的密钥 .protect_key 不见了",
                "把原来的密钥放回 .protect_key 后把它改回原名，下次启动时发送" }));
        if (err.is(platform::ErrKeyUnusable))
            return core::fail(core::refuse(err, { "加密它的密钥 .protect_key 现在不能用",
                "原样留着，这次的纠错不会写进它；修好密钥后，下一次保存会先读取它并一起发送", true }));
        return core::fail(core::refuse(err, { "它不是这台电脑上这个用户保存的，或已损坏" }));
    }
    // With exceptions turned off, broken JSON comes back as a discarded value, which the next line
    // tests.
    auto j = nlohmann::json::parse(*plain, nullptr, false);
    if (j.is_discarded() || !j.is_array())
        return core::fail(core::refuse(core::Error(j.is_discarded() ? "invalid JSON" : "not a JSON array"), { "内容已损坏" }));
    std::vector<CorrectionUpload> out;
    for (const auto& item : j) {
        CorrectionUpload c;
        // One record that does not decode refuses the whole list, so a caller never goes on with
        // part of a file.
        if (auto d = billing::decode(item, c); !d)
            return core::fail(core::refuse(d.error(), { "内容已损坏" }));
        out.push_back(std::move(c));
    }
    return out;
}

} // namespace

core::Result<> PendingCorrections::savePendingCorrections(const std::vector<CorrectionUpload>& list,
    std::optional<core::UnreadFile>* setAside)
{
    std::lock_guard lk(m_mu);
    // An empty list means there is nothing left to send, so the stored queue is cleared. Like
    // writeLocked(), clearLocked() relies on the caller holding m_mu.
    if (list.empty())
        return clearLocked(setAside);
    auto written = writeLocked(list, setAside);
    if (!written)
        log(core::sprintf("[meeting-ai] pending corrections not saved (%d of this run): %s", list.size(),
            written.error().message()));
    return written;
}

core::Result<> PendingCorrections::writeLocked(const std::vector<CorrectionUpload>& list,
    std::optional<core::UnreadFile>* setAside)
{
    // The ids are noted before the write, because the second callback below uses them to tell this
    // run's records from others in the file.
    for (const auto& c : list)
        m_ours.insert(c.ClientEventID);
    return m_file.write(
        [&]() -> core::Result<std::string> {
            // What the file held of others' with the queue.
            std::vector<CorrectionUpload> all = m_carried;
            // Carried records come first and an id is added only once: with A and B carried and B
            // and C in the list, the file gets A, B, C.
            for (const auto& c : list) {
                if (std::none_of(all.begin(), all.end(), [&](const CorrectionUpload& o) { return o.ClientEventID == c.ClientEventID; }))
                    all.push_back(c);
            }
            std::string text;
            // dump() throws on text that is not valid UTF-8; the exception is turned into an error
            // result here.
            try {
                nlohmann::ordered_json arr = nlohmann::ordered_json::array();
                for (const auto& c : all)
                    arr.push_back(billing::encode(c));
                text = arr.dump();
            } catch (const std::exception& e) {
                return core::fail(core::sprintf("encode pending corrections: %s", e.what()));
            }
            return billing::dpapiWith(m_protector, text, billing::kLocalDataEntropy, true);
        },
        // A file that changed under the run (a queue put back, a key mended)
        // is read again: what it holds that is not this run's queue is
        // carried with the queue, so the next start sends it.
        [this](std::string bytes) -> core::Result<core::UserFile::Take> {
            // Decoding comes before the clear, so a file that cannot be read leaves the carried
            // records as they were.
            auto held = TRY(decodePending(m_protector, bytes));
            m_carried.clear();
            // If the file holds X and Y and Y is this run's, only X is carried. Y is left out
            // because the current list decides whether it is still waiting.
            for (auto& c : held)
                if (!m_ours.contains(c.ClientEventID))
                    m_carried.push_back(std::move(c));
            log(core::sprintf("[meeting-ai] pending corrections changed on disk: %d carried with this run's", m_carried.size()));
            return core::UserFile::Take::Merged;
        },
        setAside);
}

std::vector<CorrectionUpload> PendingCorrections::loadPendingCorrections()
{
    std::lock_guard lk(m_mu);
    // Loading starts the bookkeeping afresh, so records carried earlier are forgotten and must
    // come from the file again.
    m_carried.clear();
    m_ours.clear();
    std::vector<CorrectionUpload> out;
    const auto found = m_file.read([&](std::string bytes) -> core::Result<> {
        // When decoding fails, TRY returns before the assignment and `out` stays empty. The caller
        // then gets the same empty list as for no file; unread() tells the two apart.
        out = TRY(decodePending(m_protector, bytes));
        return {};
    });
    if (found == core::UserFile::Found::Unread) {
        const auto u = m_file.unread();
        log(core::sprintf("[meeting-ai] pending corrections not read (now %s): %s", u->path.string(), u->cause));
    }
    // The queue the outbox takes is this run's own from now on.
    for (const auto& c : out)
        m_ours.insert(c.ClientEventID);
    return out;
}

core::Result<> PendingCorrections::clearPendingCorrections(std::optional<core::UnreadFile>* setAside)
{
    std::lock_guard lk(m_mu);
    return clearLocked(setAside);
}

core::Result<> PendingCorrections::clearLocked(std::optional<core::UnreadFile>* setAside)
{
    // A file that changed under the run is read first, through a write of
    // what it holds: its corrections are not the sent queue's.
    if (m_file.changed() || !m_carried.empty()) {
        // An empty list adds nothing of this run's, so the file is rewritten with the carried
        // records alone. If there are any, it must stay, and the function ends there. If the
        // changed file held only this run's records, none are carried and it is removed below.
        TRY(writeLocked({}, setAside));
        if (!m_carried.empty())
            return {};
    }
    // If the write above has already reported a file set aside, a null pointer is passed so that
    // the removal cannot overwrite that report.
    return m_file.remove({}, setAside && *setAside ? nullptr : setAside);
}

std::optional<core::UnreadFile> PendingCorrections::unread() const { return m_file.unread(); }

// True only while an unread file is still in its own place, as with a key that cannot be used at
// present; one that was set aside does not count.
bool PendingCorrections::keptUnread() const
{
    auto u = m_file.unread();
    return u && !u->setAside();
}

core::Result<bool> persistPendingCorrections(PendingCorrections& store, const core::Error& result,
    const std::vector<CorrectionUpload>& queue, std::optional<core::UnreadFile>* setAside)
{
    // An empty queue clears the store whatever the last result was.
    if (queue.empty()) {
        TRY(store.clearPendingCorrections(setAside));
        return true;
    }
    // Only a failure worth retrying saves the queue. An error from the store itself is passed on
    // through TRY in both branches.
    if (!result.ok() && !result.is(errDropBatch)) {
        TRY(store.savePendingCorrections(queue, setAside));
        return true;
    }
    // Reached with records still queued after a success or a dropped batch: the store has not been
    // touched, and false tells the caller so.
    return false;
}

} // namespace meetingai
