#pragma once

#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "internal/billing/Client.h"
#include "internal/billing/Records.h"
#include "internal/core/Environment.h"
#include "internal/core/Result.h"
#include "internal/core/UserFile.h"
#include "internal/meetingai/Outbox.h"
#include "internal/meetingai/TermRecords.h"
#include "internal/platform/DataProtector.h"

// The anonymous correction records the operator's corrections become, how a
// batch of them is uploaded, and the protected file that keeps the queue
// while uploads fail and across restarts.
namespace meetingai {

using billing::CorrectionUpload;
using CorrectionOutbox = Outbox<CorrectionUpload>;

// A new random (version 4) UUID in its 36-character form.
std::string newClientEventID();

// "General" for the general domain, else the domain's label.
std::string correctionSceneName(std::string_view domainKey, std::string_view domainLabel);
// The short code of a language, else its name trimmed.
std::string correctionLanguageKey(std::string_view language);
// The recognition model reported with an "asr" correction of `engine`; the
// realtime engine reports the model of its settings.
std::string correctionASRModel(std::string_view engine, std::string_view qwenModel);

struct ASRCorrectionContext {
    std::string sceneName;
    std::string engine; // "none" when no engine is available
    std::string model;
};
struct TranslationCorrectionContext {
    std::string sceneName;
    std::string provider;
    std::string translatorName;
};

// One record per fragment whose Correct is not blank, each with a new id.
std::vector<CorrectionUpload> asrCorrections(const ASRCorrectionContext& ctx, std::string_view language,
    const std::vector<CorrectionFragment>& fragments);
std::vector<CorrectionUpload> translationCorrections(const TranslationCorrectionContext& ctx, std::string_view sourceLang,
    std::string_view targetLang, const std::vector<CorrectionFragment>& fragments);
CorrectionUpload terminologyCorrection(std::string_view sceneName, std::string_view sourceLang, std::string_view targetLang,
    std::string_view termSource, std::string_view termTarget);

// The outbox's upload: a batch the service will never take (no meeting AI,
// "invalid_correction", "too_many_corrections") is logged and comes back
// wrapping errDropBatch; any other failure comes back unchanged.
core::Result<> uploadCorrectionBatch(billing::Client& client, const std::vector<CorrectionUpload>& batch);

// ~/.simulTalk/pending_corrections.dat of `env`'s home; relative
// .simulTalk/pending_corrections.dat when the home folder is unknown.
std::filesystem::path pendingCorrectionsPath(const core::Environment& env);

// The pending file: a protected JSON array of the queue, oldest first, in a
// core::UserFile. Every save and clear holds one lock and a save replaces
// the file whole, so the outbox's saves and the quit's cannot tear it. Any
// thread.
class PendingCorrections {
public:
    using LogFn = std::function<void(const std::string&)>;
    // `log` defaults to the standard log.
    PendingCorrections(std::filesystem::path path, platform::DataProtector& protector, LogFn log = {});

    const std::filesystem::path& path() const { return m_file.path(); }

    // The largest file read, and so the largest written.
    static constexpr std::size_t MaxFileBytes = std::size_t(32) << 20;

    // Writes the list, or removes the file for an empty list. A file that
    // changed since this run read or wrote it (a queue put back, a key
    // mended) is read again first: what it holds that is not this run's
    // queue is written with the list (the file keeps both until the queue
    // they belong to is sent); while it does not open, it stays as it is and
    // the save fails. One that changed into one that does not read is set
    // aside, named in `setAside`.
    core::Result<> savePendingCorrections(const std::vector<CorrectionUpload>& list,
        std::optional<core::UnreadFile>* setAside = nullptr);
    // The list in the file; empty when there is none. A file that cannot be
    // read (no permission; not a regular file; more than MaxFileBytes), that
    // a usable key cannot open (another user's or machine's, damaged), or
    // whose key is gone, is set aside whole; one whose key cannot be used
    // now (another owner, open to other users) is kept where it is until the
    // key is mended. unread() says which.
    std::vector<CorrectionUpload> loadPendingCorrections();
    core::Result<> clearPendingCorrections(std::optional<core::UnreadFile>* setAside = nullptr);
    // The file the load could not read: where it is now and why.
    std::optional<core::UnreadFile> unread() const;
    // Whether the file read at load is kept unread in place, so that this
    // run's corrections cannot be kept beside it.
    bool keptUnread() const;

private:
    core::Result<> clearLocked(std::optional<core::UnreadFile>* setAside);
    core::Result<> writeLocked(const std::vector<CorrectionUpload>& list, std::optional<core::UnreadFile>* setAside);
    void log(const std::string& line) const;

    core::UserFile m_file;
    platform::DataProtector& m_protector;
    LogFn m_log;
    mutable std::mutex m_mu;
    // What a changed file held that is not this run's queue: every later
    // save writes it with the queue, and the next start sends it.
    std::vector<CorrectionUpload> m_carried;
    // The corrections this run loaded or queued.
    std::set<std::string> m_ours;
};

// The outbox's result hook: an empty queue removes the file; a failure that
// is not a drop keeps the whole queue in it; anything else leaves it alone.
// Whether the file was written or removed (false: left alone), or why not.
core::Result<bool> persistPendingCorrections(PendingCorrections& store, const core::Error& result,
    const std::vector<CorrectionUpload>& queue, std::optional<core::UnreadFile>* setAside = nullptr);

} // namespace meetingai
