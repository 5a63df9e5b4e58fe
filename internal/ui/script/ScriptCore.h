#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/core/Clock.h"
#include "internal/core/Context.h"
#include "internal/core/Environment.h"
#include "internal/core/Guarded.h"
#include "internal/core/MainThread.h"
#include "internal/core/QuitDeadline.h"
#include "internal/meetingdomain/Generate.h"
#include "internal/speechscript/Chat.h"
#include "internal/ui/script/ScriptHostPort.h"
#include "internal/ui/script/ScriptRecord.h"

namespace core {
class TaskRunner;
}
namespace net {
class HttpClient;
}
namespace dashscope {
struct RegionSettings;
}

// What script mode's jobs share: the services, the host, the record behind
// its lock, the root of every job's context and the life of the manager
// that owns them all. Threads: any.
namespace ui {

// What the manager runs on; every object outlives the manager's shutdown.
struct SpeechScriptServices {
    core::Clock* clock = nullptr;
    core::TaskRunner* runner = nullptr;
    net::HttpClient* http = nullptr;
    const dashscope::RegionSettings* regions = nullptr;
    // The user's folders: the state file under the home folder, the export
    // folder.
    core::Environment environment;
    std::chrono::seconds analyzeTimeout = speechscript::AnalyzeTimeout;
    std::chrono::seconds splitTimeout = speechscript::SplitTimeout;
    std::chrono::seconds pretranslateTimeout = speechscript::PretranslateTimeout;
};

class ScriptCore;

// The record's lock: while it lives the record is reachable; when it goes
// (or on release) the lock is released first and the diagnostics lines
// written meanwhile are sent to the host, in order (counted as running, so
// none is sent once shutdown has returned).
class ScriptRecordHold {
public:
    explicit ScriptRecordHold(const ScriptCore& core);
    ~ScriptRecordHold() { release(); }
    ScriptRecordHold(const ScriptRecordHold&) = delete;
    ScriptRecordHold& operator=(const ScriptRecordHold&) = delete;

    ScriptRecord& operator*() const { return **m_handle; }
    ScriptRecord* operator->() const { return &**m_handle; }

    template<class CV, class Ready>
    void wait(CV& cv, Ready ready)
    {
        m_handle->wait(cv, std::move(ready));
    }

    void release();

private:
    const ScriptCore& m_core;
    std::optional<core::Guarded<ScriptRecord>::Handle<ScriptRecord>> m_handle;
};

class ScriptCore {
public:
    explicit ScriptCore(SpeechScriptServices services);
    ScriptCore(const ScriptCore&) = delete;
    ScriptCore& operator=(const ScriptCore&) = delete;

    const SpeechScriptServices& services() const { return m_services; }
    core::Clock& clock() const { return *m_services.clock; }
    // Cancelled at shutdown; every job's context derives from it.
    const core::Context& root() const { return m_root; }

    // Before any other thread uses script mode; cleared (null) only once
    // script mode shut down, when no job runs or reads it any more.
    void setHost(ScriptHostPort* host);
    ScriptHostPort* host() const { return m_host.load(); }
    // The manager whose parts run the posted jobs; a job runs only while
    // it lives.
    void setOwner(std::weak_ptr<const void> owner) { m_owner = std::move(owner); }
    const std::weak_ptr<const void>& owner() const { return m_owner; }

    // The record, its lock held until the hold goes; the diagnostics lines
    // written meanwhile are sent after that.
    ScriptRecordHold hold() const { return ScriptRecordHold(*this); }
    // What `read` gives from the host, read without the lock; empty without
    // a host or once script mode shut down (a read counts as running, so
    // none is asked once shutdown has returned).
    template<class Read>
    auto ask(Read read) const -> decltype(read(std::declval<const ScriptHostPort&>()))
    {
        if (!m_host.load())
            return {};
        // Counted without the record's lock: a fact is asked on every
        // result, and the follow worker holds that lock for its passes.
        m_asking.fetch_add(1);
        struct Done {
            const ScriptCore& core;
            ~Done() { core.doneAsking(); }
        } done { *this };
        ScriptHostPort* host = m_host.load();
        if (m_closedNow.load() || !host)
            return {};
        return read(static_cast<const ScriptHostPort&>(*host));
    }
    // The host's facts, read before any lock is taken.
    ScriptHostFacts facts() const { return ask(ScriptHostFacts::of); }
    std::vector<std::string> targets() const
    {
        return ask([](const ScriptHostPort& host) { return host.targets(); });
    }
    // A diagnostics line, sent at once (never with the lock held).
    void diag(std::string_view line) const;

    // A job's hold on script mode: counted while it runs, so shutdown can
    // wait for it; empty once script mode shut down.
    class JobGuard {
    public:
        explicit JobGuard(const ScriptCore& core, std::string name = "speech_script_job");
        ~JobGuard();
        JobGuard(const JobGuard&) = delete;
        JobGuard& operator=(const JobGuard&) = delete;
        explicit operator bool() const { return m_ok; }

    private:
        const ScriptCore& m_core;
        std::string m_name;
        bool m_ok = false;
    };

    // Runs `fn` as a named background task while the owner lives.
    void post(std::string name, std::function<void()> fn);
    // The same on `runner` (at once on the calling thread without one), for
    // work another part hands script mode: `fn` gets a stop token that is
    // requested when script mode shuts down.
    void run(core::TaskRunner* runner, std::string name, std::function<void(std::stop_token)> fn);
    // Tells the host, on its UI thread, that what the windows show changed
    // (and with `recognition`, what recognition needs).
    void changed(bool recognition);
    // Shows `text` to the operator on the host's UI thread (its status
    // line), and the windows anew.
    void tell(std::string text);
    // How the last save of the state file went (empty: it succeeded after
    // one that failed), on the host's UI thread, and the windows anew.
    void tellSave(std::string failure);
    static void cancelAll(std::vector<core::Context> contexts);
    // Runs `fn` on the host's UI thread while script mode runs.
    void onHostThread(std::function<void(ScriptHostPort&)> fn);
    // Cancels every job and waits for the running ones to end, under the
    // quit's deadline of the thread that built script mode (the jobs are
    // listed there meanwhile). Returns the jobs still running once the
    // deadline passed (its end returned: a test's); nothing they use may be
    // freed then. A later call waits again.
    std::vector<std::string> shutdown();

    // The model service as the host has it configured.
    std::optional<meetingdomain::LLMEndpoint> endpoint() const;
    speechscript::ModelService modelService(const meetingdomain::LLMEndpoint& endpoint);
    // The model's log lines go to the diagnostics with this format.
    void routeModelLog(std::string_view format);

    // The record's `enabled` as the UI thread may read it without the lock.
    std::atomic<bool> enabledNow { false };

private:
    const SpeechScriptServices m_services;
    std::atomic<ScriptHostPort*> m_host { nullptr };
    std::weak_ptr<const void> m_owner;
    speechscript::LogHook m_modelLog;
    core::Context m_root;
    mutable core::Guarded<ScriptRecord> m_record;
    // Set once no job runs, for the shutdown (under the record's lock).
    mutable std::shared_ptr<core::Event> m_drained;
    // The named jobs running, under a lock of their own: the deadline reads
    // them while a job may hold the record's.
    mutable std::mutex m_jobsMu;
    mutable std::vector<std::string> m_jobs;
    // No job runs any more, once shut down.
    mutable std::atomic<bool> m_idle { false };
    std::weak_ptr<core::QuitDeadline> m_deadline;
    // Reads of the host under way, and shutdown begun, for ask().
    mutable std::atomic<int> m_asking { 0 };
    std::atomic<bool> m_closedNow { false };

    void doneAsking() const;
    std::vector<std::string> runningJobs() const;
    // Wakes a shutdown waiting for the jobs (the record's lock held).
    void wakeShutdown(const ScriptRecord& r) const;

    friend class ScriptRecordHold;
};

} // namespace ui
