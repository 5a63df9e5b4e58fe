/*
 * Runs recognition sessions by spawning a helper process, sending it audio over standard input and
 * turning its output lines into queued results and errors. Start spawns the child under the engine
 * lock, marks the engine as running and hands a Session to a background task. Session::run then
 * uses three helper tasks: one waits for the exit, two read the output streams. Feed writes frames
 * under the same lock for as long as the session is marked as running.
 */
#include "internal/asr/AzureSidecarEngine.h"

#include <array>
#include <condition_variable>
#include <mutex>
#include <optional>

#include <nlohmann/json.hpp>

#include "internal/asr/AzureLanguages.h"
#include "internal/asr/ContextDone.h"
#include "internal/asr/JsonFields.h"
#include "internal/asr/LineSplitter.h"
#include "internal/core/Format.h"
#include "internal/core/Log.h"
#include "internal/core/Strings.h"
#include "internal/core/Task.h"

namespace asr {

namespace {

constexpr std::size_t kAzureResultsCapacity = 32;
constexpr std::size_t kAzureErrorsCapacity = 8;
constexpr std::size_t kMaxStdoutLine = 1u << 20;
constexpr std::size_t kMaxStderrLine = 64u << 10;

struct SidecarEvent {
    std::string type, text, language, message;
};

core::Result<SidecarEvent> parseSidecarEvent(std::string_view line)
{
    if (core::trimSpace(line).empty())
        return core::fail("unexpected end of JSON input");
    auto j = TRY(json_fields::parseObject(line));
    SidecarEvent e;
    TRY(json_fields::read(j, "type", e.type));
    TRY(json_fields::read(j, "text", e.text));
    TRY(json_fields::read(j, "language", e.language));
    TRY(json_fields::read(j, "message", e.message));
    return e;
}

} // namespace

// Held through shared_ptr by the engine and by its sessions, so run can still lock mu and clear
// these fields at its end.
struct AzureSidecarEngine::State {
    AzureConfig cfg;
    Options options;
    std::mutex mu; // guards running and child (and serialises frames)
    // Set by Start after the spawn and cleared by run once the child has exited and its readers
    // are joined; until then another Start is refused.
    bool running = false;
    std::shared_ptr<platform::ChildProcess> child; // standard input is written through it
};

AzureSidecarEngine::AzureSidecarEngine(AzureConfig cfg, Options options)
    : m_state(std::make_shared<State>())
{
    m_state->cfg = std::move(cfg);
    m_state->options = std::move(options);
}

// A session still running is ended (Ketterlin is killed) and waited for.
AzureSidecarEngine::~AzureSidecarEngine() = default;

// Takes no lock: it reads just cfg, which stays as the constructor set it, and Start calls it
// while already holding the non-recursive mu.
std::vector<std::pair<std::string, std::string>> AzureSidecarEngine::sidecarEnvironment(std::string_view primaryLanguage) const
{
    const auto& c = m_state->cfg;
    return {
        { "AZURE_SPEECH_KEY", std::string(core::trimSpace(c.apiKey)) },
        { "AZURE_SPEECH_REGION", std::string(core::trimSpace(c.region)) },
        { "AZURE_SPEECH_ENDPOINT", std::string(core::trimSpace(AzureSpeechEndpoint(c.region, c.endpoint))) },
        { "AZURE_SPEECH_LANGUAGES", core::join(AzureAutoDetectLanguagesFromConfig(primaryLanguage, c.languages), ",") },
    };
}

namespace {

// One session: the child, its three helper tasks and the queues.
struct Session {
    std::shared_ptr<AzureSidecarEngine::State> state;
    std::shared_ptr<platform::ChildProcess> child;
    core::Context ctx;
    std::shared_ptr<AzureResultQueue> results;
    std::shared_ptr<ErrorQueue> errors;
    // Requested when the context ends; every wait of the session obeys it.
    std::stop_source stop;

    // Does not wait for room, so a slow reader of errors cannot hold up the tasks that drain the
    // child.
    void report(core::Error e) { errors->tryPush(std::move(e)); }

    void readStdout()
    {
        LineSplitter lines(kMaxStdoutLine);
        bool more = true;
        auto onLine = [&](std::string_view line) {
            auto ev = parseSidecarEvent(line);
            // A line that does not parse, a blank one included, costs one error report; returning
            // true goes on with the next line.
            if (!ev) {
                report(ev.error());
                return true;
            }
            if (ev->type == "error") {
                auto msg = core::trimSpace(ev->message);
                if (!msg.empty())
                    report(core::Error(std::string(msg)));
                return true;
            }
            if (ev->type != "recognizing" && ev->type != "recognized")
                return true;
            auto text = core::trimSpace(ev->text);
            if (text.empty())
                return true;
            // For example, type "recognized" with text " hi " and language "en-US" gives Text
            // "hi", Language "en-US" and IsFinal true; with type "recognizing" IsFinal is false.
            AzureSidecarResult r { std::string(text), std::string(core::trimSpace(ev->language)), ev->type == "recognized" };
            // Results wait for room so none is lost; a cancelled session
            // stops reading at once.
            return results->push(std::move(r), stop.get_token());
        };
        auto onTooLong = [&] {
            report(core::Error(core::sprintf("ketterlin stdout: line longer than %d bytes skipped", kMaxStdoutLine)));
            return true;
        };
        std::array<std::uint8_t, 65536> buf;
        while (more) {
            auto n = child->readStdout(buf);
            if (!n) {
                report(core::wrap("ketterlin stdout", n.error()));
                return;
            }
            if (*n == 0) {
                lines.finish(onLine);
                return;
            }
            more = lines.feed(std::string_view(reinterpret_cast<const char*>(buf.data()), *n), onLine, onTooLong);
        }
    }

    void readStderr()
    {
        LineSplitter lines(kMaxStderrLine);
        auto onLine = [&](std::string_view line) {
            auto t = core::trimSpace(line);
            if (!t.empty())
                report(core::Error(std::string(t)));
            return true;
        };
        auto onTooLong = [&] {
            report(core::Error(core::sprintf("ketterlin stderr: line longer than %d bytes skipped", kMaxStderrLine)));
            return true;
        };
        std::array<std::uint8_t, 16384> buf;
        for (;;) {
            auto n = child->readStderr(buf);
            // A read error ends this stream like its normal end, without a report, unlike on
            // standard output.
            if (!n || *n == 0) {
                lines.finish(onLine);
                return;
            }
            lines.feed(std::string_view(reinterpret_cast<const char*>(buf.data()), *n), onLine, onTooLong);
        }
    }

    void run()
    {
        // Guards exit and ended and is separate from the engine lock. The waiter and the watch
        // refer to these locals, so both must be finished before run returns.
        std::mutex mu;
        std::condition_variable cv;
        std::optional<core::Result<platform::ExitStatus>> exit;
        bool ended = false; // the context ended

        auto waiter = core::goNamed("azure_sidecar_wait", [&] {
            auto r = child->wait();
            std::lock_guard lk(mu);
            exit = std::move(r);
            cv.notify_all();
        });
        // Both streams are read at the same time, since a child that fills an unread pipe blocks
        // there and does not exit.
        auto out = core::goNamed("azure_sidecar_stdout", [this] { readStdout(); });
        auto err = core::goNamed("azure_sidecar_stderr", [this] { readStderr(); });

        {
            // Killing must not wait for the engine lock: a frame write
            // blocked on a full pipe holds it, and only the kill frees it.
            ContextDoneWatch watch(ctx, [&] {
                // Releases a push that waits for room in results; without it readStdout could stay
                // there and out.join() below would not return.
                stop.request_stop();
                child->kill();
                std::lock_guard lk(mu);
                ended = true;
                cv.notify_all();
            });
            // Declared after watch and so unlocked before watch is destroyed: that destructor
            // waits for a running callback, and the callback needs mu.
            std::unique_lock lk(mu);
            cv.wait(lk, [&] { return exit.has_value() || ended; });
        }

        // Asks the context rather than ended: when the child exits just as the context ends, the
        // session counts as cancelled and the exit status is not reported.
        bool cancelled = ctx.done();
        if (cancelled) {
            {
                // Feed writes under this lock, so the close cannot fall into the middle of a
                // frame.
                std::lock_guard lk(state->mu);
                child->closeStdin();
            }
            std::unique_lock lk(mu);
            cv.wait(lk, [&] { return exit.has_value(); });
        } else {
            std::lock_guard lk(mu);
            if (!*exit)
                report(exit->error());
            else if (!(*exit)->success())
                report(core::Error((*exit)->describe()));
        }
        // Joined before the queues are closed, so that the readers can still deliver the child's
        // last output.
        waiter.join();
        out.join();
        err.join();

        {
            // Cleared before the queues close, so a caller that sees them closed can call Start
            // again without being refused.
            std::lock_guard lk(state->mu);
            state->running = false;
            state->child.reset();
        }
        errors->close();
        results->close();
    }
};

} // namespace

AzureSidecarEngine::Queues AzureSidecarEngine::Start(const core::Context& ctx, std::string_view primaryLanguage)
{
    Queues q { std::make_shared<AzureResultQueue>(kAzureResultsCapacity), std::make_shared<ErrorQueue>(kAzureErrorsCapacity) };
    auto failStart = [&](core::Error e) {
        q.errors->tryPush(std::move(e));
        q.errors->close();
        q.results->close();
        return q;
    };

    // Held over the check and the spawn, so two callers at once cannot both start a child.
    std::unique_lock lk(m_state->mu);
    if (m_state->running)
        return failStart(core::Error("azure asr 已在运行"));
    auto path = m_state->options.programDir.empty() ? ResolveAzureSidecarPath() : ResolveAzureSidecarPath(m_state->options.programDir);
    if (!path)
        return failStart(path.error());

    platform::SpawnOptions opts;
    opts.program = *path;
    opts.workingDir = path->parent_path();
    opts.inherit = m_state->options.environment;
    opts.env = sidecarEnvironment(primaryLanguage);
    auto& launcher = m_state->options.launcher ? *m_state->options.launcher : platform::defaultLauncher();
    auto child = launcher.spawn(opts);
    if (!child)
        return failStart(child.error());

    auto session = std::make_shared<Session>(
        Session { m_state, std::shared_ptr<platform::ChildProcess>(std::move(*child)), ctx.withCancel(), q.results, q.errors, {} });
    // Set before the unlock, so Feed takes audio as soon as Start returns, even if the session
    // task has not begun.
    m_state->child = session->child;
    m_state->running = true;
    lk.unlock();

    m_sessions.start("azure_sidecar_session", [session](std::stop_token stop) {
        // The engine going away ends the session like its context would.
        std::stop_callback onStop(stop, [session] { session->ctx.cancel(); });
        session->run();
    });
    return q;
}

bool AzureSidecarEngine::Feed(std::span<const std::uint8_t> pcm)
{
    // Held over both writes, so the frames of two callers cannot mix.
    std::lock_guard lk(m_state->mu);
    if (!m_state->running || !m_state->child)
        return false;
    if (pcm.empty())
        return true;
    auto n = static_cast<std::uint32_t>(pcm.size());
    // Lowest byte first: a chunk of 640 bytes is 0x280 and gives 80 02 00 00.
    const std::uint8_t len[4] = { static_cast<std::uint8_t>(n), static_cast<std::uint8_t>(n >> 8), static_cast<std::uint8_t>(n >> 16),
        static_cast<std::uint8_t>(n >> 24) };
    if (!m_state->child->writeStdin(len))
        return false;
    return m_state->child->writeStdin(pcm).has_value();
}

} // namespace asr
