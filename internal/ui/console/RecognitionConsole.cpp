/*
 * Opens the two recognition settings windows and gives them what they need from the running
 * program. Each open method first checks that a suitable engine exists, then lets a toggle manager
 * build the window through a callback. The window gets a small port object that locks a weak
 * pointer on each call and forwards to the console, which reaches the recognition session, the
 * meeting selection, the status line and settings sync. Hot words arriving from sync take a
 * shorter path: a UI task calls applyHotwords with a port that lives on the stack. Records and
 * engine settings are changed on the UI thread, and status texts are queued to it.
 */
#include "internal/ui/console/RecognitionConsole.h"
#include "internal/ui/runtime/FileWords.h"

#include "internal/meetingdomain/Terms.h"
#include "internal/translate/Languages.h"
#include "internal/ui/console/RecognitionWindows.h"

namespace ui {

// The windows hold these; a window left open after the console went reaches
// nothing.
class RecognitionConsole::ASRWindow final : public ASRConfigWindowPort {
public:
    // The engine id is fixed when the window is built, so afterSave goes by the engine the window
    // was made for, even if another one is selected meanwhile.
    ASRWindow(std::weak_ptr<RecognitionConsole> console, std::string engineID)
        : m_console(std::move(console))
        , m_engineID(std::move(engineID))
    {
    }
    std::string speakerLanguage() const override
    {
        auto self = m_console.lock();
        return self ? self->speakerLanguage() : std::string();
    }
    std::string bystanderMode() const override
    {
        auto self = m_console.lock();
        return self ? self->getBystanderMode() : std::string(bystanderModeStandard);
    }
    void setBystanderMode(const std::string& mode) override
    {
        if (auto self = m_console.lock())
            self->setBystanderMode(mode);
    }
    void afterSave() override
    {
        // One lock covers the whole method: it keeps the console, and the reference into its parts
        // below, alive until the reconnect is done.
        auto self = m_console.lock();
        if (!self)
            return;
        const auto& p = self->m_parts;
        // The saved record is handed over before the restart below, so the new session can already
        // find the changed context settings.
        if ((m_engineID == "qwen_audio3" || m_engineID == "fun_asr") && p.recognition && p.records.dashScope)
            p.recognition->dashScopeSaved(*p.records.dashScope);
        self->forceASRReconnect();
    }
    void postStatus(const std::string& text) override
    {
        if (auto self = m_console.lock())
            self->postASRConfigStatus(text);
    }

private:
    std::weak_ptr<RecognitionConsole> m_console;
    std::string m_engineID;
};

class RecognitionConsole::HotwordWindow final : public HotwordWindowPort {
public:
    explicit HotwordWindow(std::weak_ptr<RecognitionConsole> console)
        : m_console(std::move(console))
    {
    }
    std::vector<std::string> sceneTerms() const override
    {
        auto self = m_console.lock();
        // Without a console there are no scene terms, and the window is left with the operator's
        // own words.
        return self ? self->sceneRecognitionTerms() : std::vector<std::string> {};
    }
    void hotwordsApplied(const std::vector<std::string>& list) override
    {
        if (auto self = m_console.lock())
            self->reapplyRecognitionContext(list);
    }
    void hotwordsSaved(const std::vector<std::string>& list) override
    {
        if (auto self = m_console.lock())
            self->markHotwordsChanged(list);
    }
    void postStatus(const std::string& text) override
    {
        if (auto self = m_console.lock()) {
            // The count is refreshed first because postHotwordStatus logs the stored number, not
            // the record. noteHotwordCount asserts the UI thread, so this call is bound to it too,
            // although postHotwordStatus alone is not.
            self->noteHotwordCount();
            self->postHotwordStatus(text);
        }
    }

private:
    std::weak_ptr<RecognitionConsole> m_console;
};

// The window managers read the parent from m_parts, as `parts` has been moved from by then. This
// relies on m_parts being declared before them in the class.
RecognitionConsole::RecognitionConsole(RecognitionConsoleParts parts)
    : m_parts(std::move(parts))
    , m_asrWindows(m_parts.parent)
    , m_hotwordWindows(m_parts.parent)
{
    m_hotwordCount.store(storedHotwordCount());
}

void RecognitionConsole::setStatus(const std::string& text) const
{
    if (m_parts.status)
        m_parts.status->setStatusText(text);
}

std::string RecognitionConsole::engineID() const
{
    // "none" is not a DashScope id, so openASRRecognitionConfig treats it like Qwen and asks for
    // the Qwen engine.
    return m_parts.recognition ? m_parts.recognition->engineID() : std::string("none");
}

std::string RecognitionConsole::speakerLanguage() const
{
    return m_parts.recognition ? m_parts.recognition->speakerLanguage() : std::string();
}

void RecognitionConsole::openASRRecognitionConfig()
{
    assertUIThread();
    const std::string id = engineID();
    // These two ids are served by the DashScope engine; any other id falls through to the Qwen
    // check. A refusal comes before Toggle, so it leaves the windows as they are.
    if (id == "qwen_audio3" || id == "fun_asr") {
        if (!m_parts.dashScope) {
            diagPrintf(m_parts.diag, "asr_recognition_config_open_rejected reason=%q", "ds_engine_nil");
            setStatus("状态：当前选中的 ASR 引擎未启用，识别配置不可用");
            return;
        }
    } else if (!m_parts.qwen) {
        diagPrintf(m_parts.diag, "asr_recognition_config_open_rejected reason=%q", "qwen_engine_nil");
        setStatus("状态：Qwen3 ASR 未启用，识别配置不可用");
        return;
    }
    // The manager is a member of this console, so a strong pointer kept in its callback would form
    // a cycle and the console would never be destroyed.
    std::weak_ptr<RecognitionConsole> weak = weak_from_this();
    m_asrWindows.Toggle([weak]() -> std::shared_ptr<toolkit::Window> {
        auto self = weak.lock();
        return self ? self->buildASRRecognitionConfigWindow() : nullptr;
    });
}

std::shared_ptr<toolkit::Window> RecognitionConsole::buildASRRecognitionConfigWindow()
{
    assertUIThread();
    if (!m_parts.app)
        return nullptr;
    return createASRRecognitionConfigWindow(*m_parts.app, engineID(), m_parts.records, m_parts.qwen, m_parts.dashScope,
        std::make_shared<ASRWindow>(weak_from_this(), engineID()));
}

void RecognitionConsole::forceASRReconnect()
{
    assertUIThread();
    // A save while no session runs ends here and does not reach restartASR.
    if (!m_parts.recognition || !m_parts.recognition->asrRunning())
        return;
    diagPrintf(m_parts.diag, "asr_recognition_config_force_reconnect");
    m_parts.recognition->restartASR(true);
}

void RecognitionConsole::postASRConfigStatus(const std::string& text)
{
    diagPrintf(m_parts.diag, "asr_recognition_config_status status=%q", text);
    std::weak_ptr<RecognitionConsole> weak = weak_from_this();
    // The text is captured by value, since the caller's string may be gone when the task runs. The
    // status line itself is touched only inside the task.
    enqueueUI(*m_parts.queue, "asr_recognition_config_status", [weak, text] {
        if (auto self = weak.lock())
            self->setStatus(text);
    });
}

std::string RecognitionConsole::getBystanderMode() const
{
    // The value is normalized on reading as well, so a cell filled by other code still yields a
    // normalized mode. No cell means the standard mode.
    return m_parts.bystanderMode ? normalizeBystanderMode(m_parts.bystanderMode->get()) : std::string(bystanderModeStandard);
}

void RecognitionConsole::setBystanderMode(const std::string& mode)
{
    assertUIThread();
    // Normalized once, so that the live cell, the stored preference and the log hold the same
    // value.
    const std::string normal = normalizeBystanderMode(mode);
    if (m_parts.bystanderMode)
        m_parts.bystanderMode->set(normal);
    if (m_parts.prefs)
        m_parts.prefs->SetString(prefBystanderFilter, normal);
    diagPrintf(m_parts.diag, "asr_bystander_mode mode=%q", normal);
}

void RecognitionConsole::openHotwordConfig()
{
    assertUIThread();
    // One engine of either kind is enough, whichever is selected, because a hot-word list is given
    // to both.
    if (!m_parts.qwen && !m_parts.dashScope) {
        diagPrintf(m_parts.diag, "hotword_config_open_rejected reason=%q", "no_engine_available");
        setStatus("状态：当前没有已启用的 ASR 引擎，热词配置不可用");
        return;
    }
    std::weak_ptr<RecognitionConsole> weak = weak_from_this();
    m_hotwordWindows.Toggle([weak]() -> std::shared_ptr<toolkit::Window> {
        auto self = weak.lock();
        return self ? self->buildHotwordConfigWindow() : nullptr;
    });
}

int RecognitionConsole::storedHotwordCount() const
{
    const auto& cfg = m_parts.records.qwen;
    // A missing record, a record without a list and an empty list all count as 0.
    return cfg && cfg->hotwords ? static_cast<int>(cfg->hotwords->size()) : 0;
}

std::vector<std::string> RecognitionConsole::storedHotwords() const
{
    const auto& cfg = m_parts.records.qwen;
    return cfg && cfg->hotwords ? *cfg->hotwords : std::vector<std::string> {};
}

void RecognitionConsole::noteHotwordCount()
{
    assertUIThread();
    // To be called after the record's list has changed; until then postHotwordStatus logs the
    // former count.
    m_hotwordCount.store(storedHotwordCount());
}

std::shared_ptr<toolkit::Window> RecognitionConsole::buildHotwordConfigWindow()
{
    assertUIThread();
    if (!m_parts.app)
        return nullptr;
    diagPrintf(m_parts.diag, "hotword_config_opened hotword_count=%d", storedHotwordCount());
    return createHotwordConfigWindow(*m_parts.app, m_parts.records, m_parts.qwen, m_parts.dashScope,
        std::make_shared<HotwordWindow>(weak_from_this()));
}

void RecognitionConsole::postHotwordStatus(const std::string& text)
{
    diagPrintf(m_parts.diag, "hotword_config_status status=%q hotword_count=%d", text, m_hotwordCount.load());
    std::weak_ptr<RecognitionConsole> weak = weak_from_this();
    enqueueUI(*m_parts.queue, "hotword_status", [weak, text] {
        if (auto self = weak.lock())
            self->setStatus(text);
    });
}

// The words themselves are not passed on: sync is told just that the "hotwords" entry changed.
void RecognitionConsole::markHotwordsChanged(const std::vector<std::string>&)
{
    assertUIThread();
    if (m_parts.sync)
        m_parts.sync->markChanged("hotwords");
}

// Domain terms come first, the user's scene terms after them. Nothing is deduplicated here: domain
// terms A, B and user term B give A, B, B. Without a meeting selection the result is empty.
std::vector<std::string> RecognitionConsole::sceneRecognitionTerms() const
{
    // Read once, so both halves of the list are chosen for the same language.
    const std::string language = speakerLanguage();
    std::vector<std::string> terms;
    if (!m_parts.meeting)
        return terms;
    terms = meetingdomain::RecognitionTermsFor(m_parts.meeting->currentMeetingDomain(), language,
        [](std::string_view a, std::string_view b) { return translate::sameLanguage(a, b); });
    // Kept in a variable because begin and end must come from the same vector; two calls would
    // return two different ones.
    auto user = m_parts.meeting->userSceneTerms(language);
    terms.insert(terms.end(), user.begin(), user.end());
    return terms;
}

// The list is not used: the meeting side merges its terms again by itself.
void RecognitionConsole::reapplyRecognitionContext(const std::vector<std::string>&)
{
    assertUIThread();
    if (m_parts.meeting)
        m_parts.meeting->applyMeetingDomainRecognition();
}

// The scene's terms and the recognition context for a list applied from
// settings sync.
class RecognitionConsole::OwnHotwordContext final : public HotwordContextPort {
public:
    // Holds a plain reference, so it must not outlive the console; applyHotwords creates it on the
    // stack for a single call.
    explicit OwnHotwordContext(RecognitionConsole& console)
        : m_console(console)
    {
    }
    std::vector<std::string> sceneTerms() const override { return m_console.sceneRecognitionTerms(); }
    void hotwordsApplied(const std::vector<std::string>& list) override { m_console.reapplyRecognitionContext(list); }

private:
    RecognitionConsole& m_console;
};

core::Result<> RecognitionConsole::applyHotwords(std::vector<std::string> list)
{
    assertUIThread();
    OwnHotwordContext context(*this);
    std::optional<core::UnreadFile> aside;
    // The qualifier is needed: inside this class the bare name finds the member function, which
    // hides the free one.
    auto result = ui::applyHotwords(
        m_parts.records, m_parts.qwen.get(), m_parts.dashScope.get(), &context, std::move(list), &aside);
    // Done on failure too, because a failed save still leaves the new list in the record.
    noteHotwordCount();
    // A settings file found changed into one that does not read was set
    // aside by the save: the operator hears where it is now.
    if (aside && m_parts.status)
        m_parts.status->holdStatusText("状态：识别配置文件 " + setAsideWords(*aside));
    return result;
}

// This path does not call markHotwordsChanged, so a list that came from sync is not reported back
// to sync as a local change.
void RecognitionConsole::applyHotwordsFromSync(std::vector<std::string> list)
{
    std::weak_ptr<RecognitionConsole> weak = weak_from_this();
    enqueueUI(
        *m_parts.queue, "hotword_sync_apply",
        [weak, list = std::move(list)]() mutable {
            auto self = weak.lock();
            if (!self)
                return;
            // No caller is waiting for the result by now, so a failure goes to the diagnostic log.
            if (auto r = self->applyHotwords(std::move(list)); !r)
                diagPrintf(self->m_parts.diag, "hotword_sync_apply_failed err=%v", r.error());
        },
        UITaskOptions { .keep = true });
}

} // namespace ui
