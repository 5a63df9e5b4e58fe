/*
 * Builds the modal card that collects the spoken and target languages for a script, and passes the
 * confirmed choice to the caller's callback. A tick goes from its check box into the state object;
 * the summary is then written anew from that state and the card's height fitted again. build()
 * creates that state, so it has to run before anything else reads it. The optional manuscript
 * check runs as a job of the manager and posts its outcome back to the UI thread, where a
 * successful one becomes the note that confirming hands on.
 */
#include "internal/ui/scriptwindow/ImportCard.h"

#include <utility>

#include "internal/core/Format.h"
#include "internal/core/TaskRunner.h"
#include "internal/speechscript/AnalyzedScript.h"
#include "internal/speechscript/LangCheck.h"
#include "internal/translate/Languages.h"
#include "internal/ui/look/PopupCard.h"
#include "internal/ui/scriptwindow/ImportLanguages.h"
#include "internal/ui/script/SpeechScriptManager.h"
#include "toolkit/MainThread.h"
#include "toolkit/layouts/GridLayout.h"
#include "toolkit/layouts/Make.h"
#include "toolkit/widget/Check.h"

namespace ui {

namespace {

constexpr std::string_view ImportTaskSource = "speech_script_import";
constexpr std::string_view VerifyTaskName = "speech_script_verify";

// Text set on such a label can break onto more lines and change the height the card needs, which
// is why the methods that change one call refit() afterwards.
std::shared_ptr<toolkit::Label> wordWrapped(std::string text)
{
    auto l = toolkit::Label::make(std::move(text));
    l->setWrapping(toolkit::TextWrap::Word);
    return l;
}

} // namespace

std::shared_ptr<toolkit::Container> newLanguageChecks(const std::vector<std::string>& options,
    const std::vector<std::string>& selected, std::function<bool(const std::string&, bool)> onToggle)
{
    TOOLKIT_ASSERT_MAIN_THREAD();
    // One flag for the whole grid: setting a box back can run its change handler again, and the
    // flag makes that nested run return before it asks `onToggle` a second time.
    auto reverting = std::make_shared<bool>(false);
    auto toggle = std::make_shared<std::function<bool(const std::string&, bool)>>(std::move(onToggle));
    std::vector<toolkit::ObjectPtr> boxes;
    for (const auto& option : options) {
        auto check = toolkit::Check::make(option);
        check->setChecked(listHasLanguage(selected, option));
        // The handler is stored in the box itself, so a strong pointer here would form a cycle and
        // the box would never be freed.
        std::weak_ptr<toolkit::Check> weak = check;
        check->setChangeHandler([weak, option, reverting, toggle](bool ticked) {
            if (*reverting)
                return;
            // An empty `onToggle` counts as a refusal, so every change is then set back.
            if (*toggle && (*toggle)(option, ticked))
                return;
            auto box = weak.lock();
            if (!box)
                return;
            *reverting = true;
            // `ticked` is the new value, so its negation is the old one: a refused tick arrives as
            // true and the box returns to false.
            box->setChecked(!ticked);
            *reverting = false;
        });
        boxes.push_back(std::move(check));
    }
    return toolkit::newGrid(4, std::move(boxes));
}

SpeechScriptImportCard::SpeechScriptImportCard(std::shared_ptr<SpeechScriptManager> manager, ScriptWindowParts parts,
    speechscript::Script script, SpeechScriptImportMode mode, ScriptFilePicker pickFile, ImportConfirmed onConfirm)
    : m_manager(std::move(manager))
    , m_parts(std::move(parts))
    , m_script(std::move(script))
    , m_mode(mode)
    , m_pickFile(std::move(pickFile))
    , m_onConfirm(std::move(onConfirm))
{
}

std::shared_ptr<SpeechScriptImportCard> showSpeechScriptImportDialog(toolkit::Window& window,
    std::shared_ptr<SpeechScriptManager> manager, ScriptWindowParts parts, speechscript::Script script,
    SpeechScriptImportMode mode, ScriptFilePicker pickFile, ImportConfirmed onConfirm)
{
    TOOLKIT_ASSERT_MAIN_THREAD();
    // The card must already be owned by a shared_ptr when build() runs, because weak_from_this()
    // would give the handlers an empty pointer otherwise; this is also why the constructor does
    // not build anything.
    auto card = std::make_shared<SpeechScriptImportCard>(std::move(manager), std::move(parts), std::move(script), mode,
        std::move(pickFile), std::move(onConfirm));
    card->build(window);
    return card;
}

void SpeechScriptImportCard::build(toolkit::Window& window)
{
    ScriptHostPort* host = m_manager->host();
    std::string source = host ? host->speakerLanguage() : std::string();
    std::vector<std::string> targets = host ? host->targets() : std::vector<std::string>();
    // Without a host, the source and targets are empty and the defaults rest on the script and the
    // manager alone. `source` is read here and moved from on the next line, so the two statements
    // cannot change places.
    auto defaults = speechScriptImportDefaults(m_script, source, targets, importCurrentSpoken(*m_manager, m_script, m_mode));
    m_state = std::make_unique<SpeechScriptImportState>(std::move(defaults), std::move(source));

    std::weak_ptr<SpeechScriptImportCard> weak = weak_from_this();
    auto spokenChecks = newLanguageChecks(state().spokenOptions(), state().spoken(),
        [weak](const std::string& lang, bool ticked) {
            auto self = weak.lock();
            // With the card gone there is nobody to refuse the change, so true leaves the tick as
            // it is.
            return !self || self->onSpokenToggled(lang, ticked);
        });
    // The target boxes sit in a holder of their own so that they can be exchanged later while the
    // popup and its other rows stay.
    m_targetHolder = toolkit::newVBox({ targetChecks() });

    std::string titleText;
    switch (m_mode) {
    case SpeechScriptImportMode::Import:
        titleText = "导入讲稿：" + scriptBaseName(m_script.Path);
        break;
    case SpeechScriptImportMode::Append:
        titleText = "追加讲稿：" + scriptBaseName(m_script.Path);
        break;
    case SpeechScriptImportMode::Languages:
        titleText = "讲者语言和翻译语言";
        break;
    }
    auto title = wordWrapped(std::move(titleText));
    toolkit::TextStyle bold;
    bold.bold = true;
    title->setStyle(bold);

    m_warning = wordWrapped({});
    m_warning->setImportance(toolkit::Importance::Danger);
    m_warning->hide();
    m_summary = wordWrapped({});

    std::vector<toolkit::ObjectPtr> rows { title, wordWrapped("讲者会说哪几种语言（可多选）："), spokenChecks,
        wordWrapped("翻译成哪几种语言（就是主界面的「目标语言」，这里改了主界面跟着改）："), m_targetHolder, m_warning,
        m_summary };

    // When no check is offered, the button and its line stay null; startVerification() tests the
    // button for that.
    if (offersManuscriptCheck(m_mode, static_cast<bool>(m_pickFile), m_script.Path)) {
        m_verifyButton = toolkit::Button::make("选原稿核对（可选）", [weak] {
            auto self = weak.lock();
            if (!self)
                return;
            // The file may be picked long after the click, so the inner callback locks the card
            // again instead of holding on to `self`.
            self->m_pickFile("选择客户的原稿（核对 AI 有没有改字）", [weak](const std::string& path) {
                if (auto card = weak.lock())
                    card->startVerification(path);
            });
        });
        m_verifyLine = wordWrapped({});
        m_verifyLine->hide();
        rows.push_back(wordWrapped("这份是 AI 整理出来的文本：可以选客户的原稿，逐句核对 AI 有没有改字。"));
        rows.push_back(m_verifyButton);
        rows.push_back(m_verifyLine);
    }

    // Cancelling only hides the popup: the ticks live in the card's own state, and neither the
    // manager, the host nor the callback hears of them.
    auto cancel = newDismissButton("取消", [weak] {
        auto self = weak.lock();
        if (self && self->m_popup)
            self->m_popup->hide();
    });
    const char* confirmText = m_mode == SpeechScriptImportMode::Import ? "确定导入"
        : m_mode == SpeechScriptImportMode::Append                      ? "确定追加"
                                                                        : "确定";
    auto confirm = toolkit::Button::make(confirmText, [weak] {
        if (auto self = weak.lock())
            self->confirmImport();
    });
    confirm->setImportance(toolkit::Importance::Success);
    rows.push_back(toolkit::newGrid(2, { cancel, confirm }));

    // Set directly, since refreshImportSummary() would also refit a popup that does not exist
    // until the next statement.
    m_summary->setText(speechScriptImportSummary(
        m_script, m_mode, state().spoken(), state().targets(), state().source(), m_parts.needsAzure));
    m_popup = showModalCard(window, toolkit::newVBox(std::move(rows)), Width);
    refit();
}

// Options and ticks are read from the state at the time of the call, so calling it again after a
// change gives boxes that match.
std::shared_ptr<toolkit::Container> SpeechScriptImportCard::targetChecks()
{
    std::weak_ptr<SpeechScriptImportCard> weak = weak_from_this();
    return newLanguageChecks(state().targetOptions(), state().targets(), [weak](const std::string& lang, bool ticked) {
        auto self = weak.lock();
        return !self || self->onTargetToggled(lang, ticked);
    });
}

void SpeechScriptImportCard::rebuildTargetChecks()
{
    m_targetHolder->setObjects({ targetChecks() });
    m_targetHolder->refresh();
}

bool SpeechScriptImportCard::onSpokenToggled(const std::string& lang, bool ticked)
{
    TOOLKIT_ASSERT_MAIN_THREAD();
    // A true result means the target boxes no longer match the state. Only they are replaced; the
    // spoken grid, whose handler is running at this moment, stays in place.
    if (m_state->onSpokenToggled(lang, ticked))
        rebuildTargetChecks();
    m_warning->hide();
    refreshImportSummary();
    return true;
}

bool SpeechScriptImportCard::onTargetToggled(const std::string& lang, bool ticked)
{
    TOOLKIT_ASSERT_MAIN_THREAD();
    m_state->onTargetToggled(lang, ticked);
    m_warning->hide();
    refreshImportSummary();
    return true;
}

void SpeechScriptImportCard::refreshImportSummary()
{
    m_summary->setText(speechScriptImportSummary(
        m_script, m_mode, state().spoken(), state().targets(), state().source(), m_parts.needsAzure));
    refit();
}

void SpeechScriptImportCard::refit()
{
    refitPopupHeight(m_popup);
}

void SpeechScriptImportCard::confirmImport()
{
    TOOLKIT_ASSERT_MAIN_THREAD();
    // Kept alive to the end: the caller may drop the card in onConfirm.
    auto self = shared_from_this();
    // With no spoken language the card stays open and nothing has been applied yet; the next
    // toggle hides the warning again.
    if (state().spoken().empty()) {
        m_warning->setText("请至少勾一种讲者会说的语言。");
        m_warning->show();
        refit();
        return;
    }
    const auto spoken = state().spoken();
    const auto targets = state().targets();
    const auto newSource = state().newSource();
    speechscript::Script script = m_script;
    if (m_mode != SpeechScriptImportMode::Languages) {
        // The expected languages are the spoken ones followed by the targets: one spoken and two
        // targets give a list of three, and a language in both appears twice. If the relabelling
        // yields nothing, the script goes on as it was.
        auto expected = spoken;
        expected.insert(expected.end(), targets.begin(), targets.end());
        if (auto relabelled = speechscript::ApplyExpectedLangs(&m_script, expected))
            script = std::move(*relabelled);
    }
    ScriptHostPort* host = m_manager->host();
    if (host) {
        host->diag(core::sprintf("speech_script_import_confirm mode=%d spoken=%q targets=%q source=%q->%q langs=%q",
            static_cast<int>(m_mode), spoken, targets, state().source(), newSource, script.Langs));
    }
    if (m_popup)
        m_popup->hide();
    m_manager->setWindows(state().windows());
    if (host)
        host->applyLanguages(newSource, state().appliedTargets());
    // Comes last, so the manager has its windows and the host its languages before the caller
    // receives the script. The note is empty if no check has succeeded by now, even if one is
    // still running.
    if (m_onConfirm)
        m_onConfirm(std::move(script), spoken, m_note);
}

void SpeechScriptImportCard::startVerification(const std::string& path)
{
    TOOLKIT_ASSERT_MAIN_THREAD();
    // runJob() without a runner would do the whole check at once on the UI thread, so nothing is
    // started in that case.
    if (!m_verifyButton || !m_parts.runner)
        return;
    // Stays disabled until finishVerification() enables it, which keeps a second check from
    // starting beside this one.
    m_verifyButton->disable();
    m_verifyLine->setText("正在核对……");
    m_verifyLine->show();
    refit();

    std::weak_ptr<SpeechScriptImportCard> weakCard = weak_from_this();
    std::weak_ptr<SpeechScriptManager> weakManager = m_manager;
    // The job reads its own immutable copy on another thread, independent of the card and of how
    // long it lives.
    auto script = std::make_shared<const speechscript::Script>(m_script);
    // Without the manager's queue the result still reaches the UI thread.
    auto post = [weakManager](std::function<void()> fn) {
        auto manager = weakManager.lock();
        if (manager && manager->host())
            manager->host()->post(ImportTaskSource, std::move(fn));
        else
            toolkit::runOnMain(std::move(fn));
    };
    // A job of script mode: its shutdown stops the check and waits for it.
    m_manager->runJob(m_parts.runner, std::string(VerifyTaskName),
        [weakCard, weakManager, script, path, post = std::move(post)](std::stop_token stop) {
            auto mismatches = speechscript::VerifyAgainstOriginal(script.get(), path, stop);
            auto coverage = speechscript::Coverage(path, script.get(), stop);
            // A stopped check reports nothing, neither a diagnostics line nor a note.
            if (stop.stop_requested())
                return;
            // An unreadable coverage says nothing about missing sentences.
            const double ratio = coverage ? coverage->ratio : 1.0;
            std::string note;
            std::string err = "<nil>";
            int bad = 0;
            // On failure `bad` stays 0, so in the diagnostics line only `err` tells a failed check
            // from one without mismatches. Three mismatches at a coverage of 0.95 read bad=3
            // ratio=0.95 err=<nil>.
            if (!mismatches) {
                err = mismatches.error().message();
                note = "核对失败：" + err;
            } else {
                bad = static_cast<int>(mismatches->size());
                note = speechScriptVerifyNote(*script, *mismatches, ratio);
            }
            if (auto manager = weakManager.lock(); manager && manager->host()) {
                manager->host()->diag(core::sprintf(
                    "speech_script_verify original=%q bad=%d ratio=%.2f err=%v", path, bad, ratio, err));
            }
            // The card is locked only inside the posted function, so the job never touches a
            // widget or holds the last reference to the card on its own thread.
            post([weakCard, ok = mismatches.has_value(), note = std::move(note)] {
                if (auto card = weakCard.lock())
                    card->finishVerification(ok, note);
            });
        });
}

void SpeechScriptImportCard::finishVerification(bool ok, const std::string& note)
{
    TOOLKIT_ASSERT_MAIN_THREAD();
    m_verifyButton->enable();
    // A failed check shows its message but leaves `m_note` alone, so the note of an earlier
    // successful check is still the one passed on at confirm.
    if (ok)
        m_note = note;
    m_verifyLine->setText(note);
    m_verifyLine->show();
    refit();
}

} // namespace ui
