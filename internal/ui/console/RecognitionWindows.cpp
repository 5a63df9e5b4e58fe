/*
 * Builds the recognition settings and hot-word windows and wires their buttons to the save
 * functions. Each builder fills its widgets from the records it is given, lays them out through
 * one shared window helper, and gives the save button a handler that reads the widgets back as raw
 * text. The handlers own copies of the records and shared pointers to the engines and the port,
 * but reach the widgets through weak pointers and do nothing once one of these is gone. Parsing
 * and storing happen in the save functions, which receive the port. The bystander drop-down stands
 * apart from the save button: it writes its choice through the port at once.
 */
#include "internal/ui/console/RecognitionWindows.h"
#include "internal/ui/runtime/FileWords.h"

#include "internal/core/Format.h"
#include "internal/core/Strings.h"
#include "internal/ui/console/WordFilters.h"
#include "toolkit/Layouts.h"
#include "toolkit/MainThread.h"
#include "toolkit/widget/Button.h"
#include "toolkit/widget/Check.h"
#include "toolkit/widget/Entry.h"
#include "toolkit/widget/Form.h"
#include "toolkit/widget/Label.h"

namespace ui {

namespace {

// Wrapping by word lets the long explanations below break over several lines inside windows that
// open only 560 wide.
std::shared_ptr<toolkit::Label> wrappedNote(std::string text)
{
    auto l = toolkit::Label::make(std::move(text));
    l->setWrapping(toolkit::TextWrap::Word);
    return l;
}

// Callers pass an empty text for a value that is not set, so the field stays blank and the
// placeholder can show its example.
std::shared_ptr<toolkit::Entry> entryWith(std::string placeholder, std::string text)
{
    auto e = toolkit::Entry::make();
    e->setPlaceholder(std::move(placeholder));
    e->setText(std::move(text));
    return e;
}

std::shared_ptr<toolkit::Button> successButton(std::string caption, std::function<void()> fn)
{
    auto b = toolkit::Button::make(std::move(caption), std::move(fn));
    b->setImportance(toolkit::Importance::Success);
    return b;
}

// Mind the argument order: this helper takes top, centre, bottom, while newBorder takes top,
// bottom, left, right and then the centre objects. The two nullptr arguments leave the sides
// empty.
std::shared_ptr<toolkit::Window> settingsWindow(toolkit::Application& app, std::string title, toolkit::Size size,
    toolkit::ObjectPtr top, toolkit::ObjectPtr centre, toolkit::ObjectPtr bottom)
{
    auto w = app.newWindow(std::move(title));
    w->setContent(toolkit::newBorder(std::move(top), std::move(bottom), nullptr, nullptr, { std::move(centre) }));
    w->resize(size);
    return w;
}


} // namespace

std::shared_ptr<toolkit::Select> newBystanderModeSelect(std::shared_ptr<ASRConfigWindowPort> port)
{
    TOOLKIT_ASSERT_MAIN_THREAD();
    std::vector<std::string> labels;
    for (const auto& o : bystanderModeOptions)
        labels.emplace_back(o.label);
    // The drop-down deals in labels while the port deals in values, so both directions go through
    // bystanderModeOptions. The labels must stay distinct, because the change handler finds the
    // value by its label.
    auto select = toolkit::Select::make(labels);
    const std::string current = port->bystanderMode();
    // A stored mode that matches no option shows the first label, the one for "standard". Only the
    // display falls back; the port's value is left alone until the user picks something.
    std::string initial = bystanderModeOptions[0].label;
    for (const auto& o : bystanderModeOptions) {
        if (current == o.value)
            initial = o.label;
    }
    select->setSelectedQuietly(initial);
    // The handler is installed after the initial selection, so building the drop-down cannot write
    // a mode. It takes over the port, which therefore lives as long as the handler; port must not
    // be used below this line. Choosing 「关闭」, for example, stores "off" and then posts the status.
    select->setChangeHandler([port = std::move(port)](const std::string& label) {
        for (const auto& o : bystanderModeOptions) {
            if (label != o.label)
                continue;
            port->setBystanderMode(o.value);
            port->postStatus("状态：旁人小声说话过滤已设为「" + label + "」");
            return;
        }
    });
    return select;
}

std::shared_ptr<toolkit::Window> createQwen3ASRConfigWindow(toolkit::Application& app, RecognitionSettingsRecords records,
    std::shared_ptr<QwenSettingsEngine> engine, std::shared_ptr<ASRConfigWindowPort> port,
    std::shared_ptr<toolkit::Select> bystanderSelect)
{
    TOOLKIT_ASSERT_MAIN_THREAD();
    // Both texts stay empty when the record or the single value is absent, so an unset value can
    // be told from a stored 0.
    std::string threshold, duration;
    if (records.qwen && records.qwen->vadThreshold)
        threshold = shortestDecimal(*records.qwen->vadThreshold);
    if (records.qwen && records.qwen->silenceDurationMS)
        duration = std::to_string(*records.qwen->silenceDurationMS);
    auto thresholdEntry = entryWith("例如：0.3（范围 0.0 - 1.0）", threshold);
    auto durationEntry = entryWith("例如：350（单位：毫秒）", duration);

    auto form = toolkit::Form::make();
    form->append("语音活动检测阈值", thresholdEntry);
    form->append("静音判定时长(毫秒)", durationEntry);
    // A null drop-down simply leaves the row out.
    if (bystanderSelect)
        form->append("旁人小声说话过滤", bystanderSelect);

    auto top = toolkit::newVBox({ toolkit::Label::make("设置 Qwen3-ASR 的识别参数"),
        wrappedNote("静音判定时长：讲话中间停顿超过这么久就算一句话结束。太短（300 左右）容易把一句话切成两句、每段都带句号；900 左右整句更完整、识别也更准，每句的最终结果会晚半秒左右出。") });
    // Weak pointers keep the button's handler from owning its sibling widgets; the window's
    // content owns those.
    std::weak_ptr<toolkit::Entry> weakThreshold = thresholdEntry, weakDuration = durationEntry;
    // The copy capture keeps the engine and the port alive as long as the button. mutable makes
    // the captured records non-const inside the handler, so the same copy serves repeated clicks.
    auto save = successButton("保存配置", [=]() mutable {
        auto t = weakThreshold.lock();
        auto d = weakDuration.lock();
        if (!t || !d)
            return;
        // The two texts are passed by position and have the same type, so swapping them would
        // still compile. The speaker language is asked for at the click, not when the window
        // opens, so a change made in between is respected.
        saveQwen3ASRSettings({ t->text(), d->text() }, records, engine.get(), port->speakerLanguage(), port.get());
    });
    return settingsWindow(app, "ASR识别配置 (Qwen3-ASR)", { 560, 320 }, top, form, save);
}

std::shared_ptr<toolkit::Window> createDashScopeASRConfigWindow(toolkit::Application& app,
    RecognitionSettingsRecords records, std::shared_ptr<DashScopeSettingsEngine> engine,
    std::shared_ptr<ASRConfigWindowPort> port, std::shared_ptr<toolkit::Select> bystanderSelect)
{
    TOOLKIT_ASSERT_MAIN_THREAD();
    // Without a record the form starts from a default-constructed config, so the code below needs
    // no further null checks.
    const asr::DashScopeInferenceFileConfig stored = records.dashScope ? *records.dashScope : asr::DashScopeInferenceFileConfig {};
    // Zero or a negative number counts as not set here and gives an empty field: 300 is shown as
    // "300", 0 as blank. The sentence count below follows the same rule.
    auto durationEntry = entryWith("例如：300（单位：毫秒，范围 200-6000）",
        stored.maxSentenceSilence > 0 ? std::to_string(stored.maxSentenceSilence) : std::string());
    auto multi = toolkit::Check::make("多阈值模式（防止 VAD 把句子切得过长）");
    multi->setChecked(stored.multiThresholdModeEnabled);
    // This one is an optional, not a number tested against zero, because 0 and negative values lie
    // inside its range of -1.0 to 1.0. Only a missing value leaves the field blank.
    auto noiseEntry = entryWith("例如：-0.2（范围 -1.0 到 1.0，留空表示不下发该参数）",
        stored.speechNoiseThreshold ? shortestDecimal(*stored.speechNoiseThreshold) : std::string());
    auto context = toolkit::Check::make("上下文增强（自动把最近识别结果回喂给模型，提升专有名词连贯性）");
    context->setChecked(stored.contextEnabled);
    auto sentencesEntry = entryWith("例如：5（最多保留几句，服务端上限 5 句）",
        stored.contextMaxSentences > 0 ? std::to_string(stored.contextMaxSentences) : std::string());

    auto form = toolkit::Form::make();
    form->append("静音判定时长(毫秒)", durationEntry);
    form->appendRow(multi);
    form->append("人声/噪音判定阈值", noiseEntry);
    form->appendRow(context);
    form->append("上下文保留句数", sentencesEntry);
    if (bystanderSelect)
        form->append("旁人小声说话过滤", bystanderSelect);

    auto top = toolkit::newVBox({ toolkit::Label::make("设置 Qwen-Audio-3.0 / Fun-ASR 的识别参数"),
        wrappedNote("语义断句（VAD / 语义断句切换）在主界面「断句模式」下拉框里单独调整，这里不重复。以下参数下一次识别会话生效——保存后如果识别正在运行，会自动断开重连一次，几秒内即可用上新参数。") });
    std::weak_ptr<toolkit::Entry> wd = durationEntry, wn = noiseEntry, ws = sentencesEntry;
    std::weak_ptr<toolkit::Check> wm = multi, wc = context;
    auto save = successButton("保存配置", [=]() mutable {
        auto d = wd.lock();
        auto n = wn.lock();
        auto s = ws.lock();
        auto m = wm.lock();
        auto c = wc.lock();
        // One missing widget stops the whole save, so a partly read form is never passed on.
        if (!d || !n || !s || !m || !c)
            return;
        // The values go by position: silence, multi-threshold mode, noise threshold, context,
        // sentence count. Three of them are plain texts, so a changed order may compile and still
        // store them in the wrong fields.
        saveDashScopeASRSettings({ d->text(), m->checked(), n->text(), c->checked(), s->text() }, records, engine.get(),
            port.get());
    });
    return settingsWindow(app, "ASR识别配置 (Qwen-Audio-3.0 / Fun-ASR)", { 560, 400 }, top, form, save);
}

std::shared_ptr<toolkit::Window> createASRRecognitionConfigWindow(toolkit::Application& app, const std::string& engineID,
    RecognitionSettingsRecords records, std::shared_ptr<QwenSettingsEngine> qwen,
    std::shared_ptr<DashScopeSettingsEngine> dashScope, std::shared_ptr<ASRConfigWindowPort> port)
{
    // The port is copied here because the branches below move it away; the drop-down and the
    // window then share one port. Only the engine that belongs to the chosen window is passed on.
    auto select = newBystanderModeSelect(port);
    if (engineID == "qwen_audio3" || engineID == "fun_asr")
        return createDashScopeASRConfigWindow(app, std::move(records), std::move(dashScope), std::move(port),
            std::move(select));
    return createQwen3ASRConfigWindow(app, std::move(records), std::move(qwen), std::move(port), std::move(select));
}

std::shared_ptr<toolkit::Window> createHotwordConfigWindow(toolkit::Application& app, RecognitionSettingsRecords records,
    std::shared_ptr<QwenSettingsEngine> qwen, std::shared_ptr<DashScopeSettingsEngine> dashScope,
    std::shared_ptr<HotwordWindowPort> port)
{
    TOOLKIT_ASSERT_MAIN_THREAD();
    // The list shown comes from the Qwen record whichever engine is in use. Without that record,
    // or without a list in it, the window opens empty with a count of 0.
    const std::vector<std::string> stored =
        records.qwen && records.qwen->hotwords ? *records.qwen->hotwords : std::vector<std::string> {};
    auto count = toolkit::Label::make(core::sprintf("当前热词数：%d", stored.size()));
    auto entry = toolkit::Entry::makeMultiLine(8);
    entry->setWrapping(toolkit::TextWrap::Word);
    entry->setPlaceholder("每行一个热词，例如：\n泰国\n曼谷\nTolvar");
    // One word per line, the form that trimmedEntryLines takes apart again on saving.
    entry->setText(core::join(stored, "\n"));

    auto top = toolkit::newVBox({ toolkit::Label::make("热词列表（每行一个，用于提升 ASR 识别准确率）"),
        wrappedNote("这份热词对当前选中的 ASR 引擎生效：Qwen3-ASR、Qwen-Audio-3.0 效果最直接；Fun-ASR-Realtime 官方不支持即时热词，改走上下文增强，效果通常弱一些，但同样有帮助。"),
        count });
    std::weak_ptr<toolkit::Entry> we = entry;
    std::weak_ptr<toolkit::Label> wl = count;
    auto save = successButton("保存热词", [=]() mutable {
        auto e = we.lock();
        auto l = wl.lock();
        if (!e || !l)
            return;
        auto list = trimmedEntryLines(e->text());
        // Filled by applyHotwords when there is a file to report as set aside; its words are then
        // added to the success message.
        std::optional<core::UnreadFile> aside;
        auto applied = applyHotwords(records, qwen.get(), dashScope.get(), port.get(), list, &aside);
        // On failure the handler leaves before the count label and hotwordsSaved are touched, and
        // the typed text stays in the box for another try. One message carries the count and raw
        // error, the other the wording for the user.
        if (!applied) {
            port->postStatus(core::sprintf("日志：热词保存失败 count=%d err=%v", list.size(), applied.error()));
            port->postStatus("状态：保存热词配置失败 - " + fileFailureWords(applied.error()));
            return;
        }
        l->setText(core::sprintf("当前热词数：%d", list.size()));
        port->postStatus(core::sprintf("日志：热词已保存 count=%d", list.size()));
        port->postStatus(std::string("状态：热词已保存，下次识别会话生效") + (aside ? "；" + setAsideWords(*aside) : std::string()));
        // Comes last, after the list has been applied, so settings sync does not hear of a list
        // that failed to save.
        port->hotwordsSaved(list);
    });
    // Clears the box and the count label only. The stored list stays as it is until the save
    // button is pressed, so closing the window after this button loses no hot words.
    auto clear = toolkit::Button::make("清空", [=] {
        auto e = we.lock();
        auto l = wl.lock();
        if (!e || !l)
            return;
        e->setText("");
        l->setText(core::sprintf("当前热词数：%d", 0));
        port->postStatus("日志：热词输入框已清空");
    });
    return settingsWindow(app, "热词配置", { 560, 480 }, top, entry,
        toolkit::newHBox({ save, clear }));
}

} // namespace ui
