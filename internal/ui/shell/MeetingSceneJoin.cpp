/*
 * Connects the meeting scene window to the selection, the scene sync, the chosen languages and the
 * term generator. Most requests are forwarded directly to the selection or the sync. Generating
 * terms is the long path: the endpoint and languages are settled in the caller, the request runs
 * in a background task, and the outcome returns through the UI queue. Code queued for later
 * carries copies and plain pointers to longer-lived parts, not the port itself.
 */
#include "internal/ui/shell/MeetingSceneJoin.h"

#include <chrono>
#include <stop_token>

#include "internal/core/Context.h"
#include "internal/core/Format.h"
#include "internal/core/TaskRunner.h"
#include "internal/meetingdomain/Generate.h"
#include "internal/translate/Languages.h"
#include "internal/ui/app/AppContext.h"
#include "internal/ui/meeting/MeetingSceneChoices.h"
#include "internal/ui/runtime/StatusLine.h"
#include "internal/ui/shell/MeetingJoin.h"
#include "internal/ui/translation/LanguageState.h"
#include "internal/ui/translation/TranslatorProvider.h"

namespace ui {

namespace {

using meetingdomain::TermGroup;

// Bounds one generation request. The clock starts inside the task, so time spent waiting for the
// task to begin is not counted.
constexpr auto generationDeadline = std::chrono::seconds(60);

// Handed to both meetingLanguages() and GenerateTerms(), so that collecting the languages and
// handling the generated terms use one rule for when two names mean the same language.
bool same(std::string_view a, std::string_view b) { return translate::sameLanguage(a, b); }

class ShellScenePort final : public MeetingScenePort {
public:
    explicit ShellScenePort(const MeetingSceneJoinParts& p)
        : m_p(p)
    {
    }

    std::string currentSelection() override { return m_p.meeting->selection().selectionKey(); }
    meetingdomain::CustomScene customScene() override { return m_p.meeting->selection().customScene(); }
    // Gathers the list, its limit and the sync's availability into one value, so the window gets
    // all three from a single request.
    SceneList sceneList() override
    {
        auto& sync = m_p.meeting->sync();
        auto [scenes, limit] = sync.scenes();
        return { std::move(scenes), limit, sync.available() };
    }
    // The custom scene is stored first, so that applying the key finds the new description and
    // groups in place; the other order would apply the key over the previous ones.
    void applySelection(const std::string& key, const std::string& description, const std::vector<TermGroup>& groups) override
    {
        auto& selection = m_p.meeting->selection();
        selection.setCustomScene(meetingdomain::NewCustomScene(description, groups));
        selection.applyMeetingSelection(key);
    }
    void saveScene(std::int64_t id, const std::string& name, const std::string& description, const std::string& templateKey,
        const std::vector<TermGroup>& groups, SceneDone done) override
    {
        m_p.meeting->sync().saveScene(id, name, description, templateKey, groups, std::move(done));
    }
    void deleteScene(std::int64_t id, DeleteDone done) override
    {
        // The sync counts a scene the service no longer knows as deleted.
        m_p.meeting->sync().deleteScene(id, std::move(done));
    }
    // Reports through done in two ways: without a usable model it is called at once, before this
    // method returns, and otherwise later from the UI queue. A caller must be ready for both.
    void generateTerms(const std::string& text, const std::vector<TermGroup>& groups, TermsDone done) override
    {
        auto endpoint = meetingdomain::termGenerationEndpoint(m_p.provider->config(), m_p.context->hosts());
        if (!endpoint) {
            done({}, core::Error(std::string(scenetext::NoModel)));
            return;
        }
        // Settled before the task is posted, so the request keeps the languages selected at this
        // moment even if the selection changes while it runs.
        auto languages = termGenerationLanguages(groups, selectedMeetingLanguages());
        // Copied to locals so that the task does not capture this: the port may be gone before the
        // request ends. The context is a plain pointer and must outlive the task.
        auto* ctx = m_p.context;
        auto diag = m_p.diag;
        ctx->tasks().post("meeting_scene_generate_terms", core::ShutdownFate::Cancel,
            [ctx, diag, endpoint = *endpoint, text, languages, done = std::move(done)](std::stop_token stop) {
                auto call = core::Context::background(ctx->clock()).withTimeout(generationDeadline);
                // Passes a stop of the task on to the request, which would otherwise run until it
                // finished or reached its deadline. If the stop was asked for earlier, the
                // callback runs right here and the call starts out cancelled.
                std::stop_callback cancel(stop, [call] { call.cancel(); });
                auto result = meetingdomain::GenerateTerms(call, ctx->providers().client.get(), endpoint, text, languages, same);
                std::vector<TermGroup> generated;
                core::Error err;
                if (result)
                    generated = std::move(*result);
                else
                    err = result.error();
                // Logged before the terms are moved into the queued call below, while their count
                // can still be read. A failure is logged with a count of 0 and its error.
                if (diag)
                    diag(generateTermsLogLine(endpoint.Model, languages, generated.size(), err));
                // Success and failure both go back through the UI queue: an empty list with an
                // error, or the terms with a default error.
                ctx->queue().enqueueUI("meeting_scene_generate_terms",
                    [done, generated = std::move(generated), err] { done(generated, err); });
            });
    }
    std::vector<std::string> selectedMeetingLanguages() override
    {
        return meetingdomain::meetingLanguages(m_p.languages->sourceLanguage(), m_p.languages->selectedTargetLanguages(), same);
    }
    void reportStatus(const std::string& text) override
    {
        if (m_p.diag)
            m_p.diag(core::sprintf("meeting_domain_config_status status=%q", text));
        // Captures the status line's pointer and a copy of the text, so the queued call needs
        // neither this port nor the caller's string.
        m_p.context->queue().enqueueUI("meeting_domain_status", [status = m_p.status, text] { status->setStatusText(text); });
    }
    core::Error contextLoadError() override { return m_p.meeting->sync().contextLoadError(); }
    core::Subscription watchContext(std::function<void()> fn) override { return m_p.meeting->sync().watch(std::move(fn)); }

private:
    MeetingSceneJoinParts m_p;
};

} // namespace

// The port copies the parts, so the caller's struct may go once this returns; the objects its
// plain pointers name must stay.
std::shared_ptr<MeetingScenePort> newShellMeetingScenePort(const MeetingSceneJoinParts& parts)
{
    return std::make_shared<ShellScenePort>(parts);
}

// The window receives a port of its own, built from the same parts that supply its application,
// parent and log.
MeetingSceneJoin::MeetingSceneJoin(const MeetingSceneJoinParts& parts)
    : m_window(*parts.app, parts.parent, newShellMeetingScenePort(parts), parts.diag)
{
}

} // namespace ui
