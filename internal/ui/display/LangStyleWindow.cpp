/*
 * Builds the window where each translation language gets its own size, line count and font. The
 * list draws one block of controls per language from the overrides and the look port; a slider
 * handler saves the override, updates the labels in place and asks the look to re-apply the style.
 * Resetting a language or refreshing the list rebuilds every block instead. Handlers hold the list
 * weakly, and the window's closed handler holds the strong reference.
 */
#include "internal/ui/display/LangStyleWindow.h"

#include <algorithm>
#include <cmath>

#include "internal/core/Format.h"
#include "internal/core/Required.h"
#include "internal/ui/look/ControlWidgets.h"
#include "toolkit/Application.h"
#include "toolkit/Layouts.h"
#include "toolkit/Window.h"
#include "toolkit/layouts/BorderLayout.h"
#include "toolkit/layouts/Make.h"
#include "toolkit/widget/Button.h"
#include "toolkit/widget/Label.h"
#include "toolkit/widget/Scroll.h"
#include "toolkit/widget/Select.h"
#include "toolkit/widget/Separator.h"
#include "toolkit/widget/Slider.h"

namespace ui {

namespace {

// Rounds half up for non-negative sizes, as langStyleLabel does, so the row label and the title
// show the same number: 18.5 gives 19, 18.4 gives 18.
int roundTrunc(float v) { return static_cast<int>(std::trunc(v + 0.5f)); }

// The window's list, rebuilt on opening, on "刷新语言列表" and after "恢复全局".
struct LangStyleList : std::enable_shared_from_this<LangStyleList> {
    LangStyleWindowParts parts;
    std::shared_ptr<toolkit::Container> box;

    float globalSize() const { return parts.look->globalSize(); }
    int globalLines() const { return parts.look->globalLines(); }
    LangStyleOverride load(const std::string& lang) const
    {
        // Without an overrides object every language reads as not overridden and shows the global
        // values.
        return parts.overrides ? parts.overrides->Load(lang) : LangStyleOverride {};
    }
    // Loads the override afresh, so a handler must save before it asks for the new caption.
    std::string caption(const std::string& lang) const
    {
        auto o = load(lang);
        auto e = effectiveLangStyle(o, globalSize(), globalLines());
        return langStyleLabel(lang, e.visibleLines, e.custom, e.textSize);
    }
    void changed() const { parts.look->styleChanged(); }

    // Makes all widgets anew from the current globals, languages and overrides, then swaps them
    // into the box in one call. The box itself stays the same, because the scroll area holds it.
    void rebuild()
    {
        std::vector<toolkit::ObjectPtr> objects;
        objects.push_back(toolkit::Label::make(
            core::sprintf("全局默认：字号=%d  行数=%d", roundTrunc(globalSize()), globalLines())));
        objects.push_back(toolkit::Separator::make());
        auto langs = parts.look->languages();
        if (langs.empty())
            objects.push_back(toolkit::Label::make("暂无翻译语言，请先选择目标语言"));
        for (const auto& lang : langs)
            objects.push_back(block(lang));
        box->setObjects(std::move(objects));
    }

    toolkit::ObjectPtr block(const std::string& lang)
    {
        // Needs a list already owned by a shared_ptr, otherwise the weak pointer is empty and no
        // handler does anything. A strong capture would form a cycle: list, box, widget, handler,
        // list.
        std::weak_ptr<LangStyleList> weak = weak_from_this();
        auto e = effectiveLangStyle(load(lang), globalSize(), globalLines());
        auto title = toolkit::Label::make(caption(lang));

        auto sizeLabel = toolkit::Label::make(core::sprintf("字号：%d", roundTrunc(e.textSize)));
        auto sizeSlider = toolkit::Slider::make(18, 72, 1);
        // The value is set before the change handler is attached, so filling in the slider can't
        // save an override.
        sizeSlider->setValue(e.textSize);
        sizeSlider->setChangeHandler([weak, lang, sizeLabel, title](double x) {
            auto self = weak.lock();
            if (!self || !self->parts.overrides)
                return;
            // Save writes both fields, so the stored line count is read back and passed along. It
            // is the raw override, not the effective value: from {0, 0}, moving the size to 40
            // stores {40, 0}, and the lines keep following the global value.
            auto cached = self->parts.overrides->Load(lang);
            self->parts.overrides->Save(lang, cached.VisibleLines, static_cast<float>(x));
            sizeLabel->setText(core::sprintf("字号：%d", roundTrunc(static_cast<float>(x))));
            title->setText(self->caption(lang));
            self->changed();
        });

        auto linesLabel = toolkit::Label::make(core::sprintf("行数：%d", e.visibleLines));
        auto linesSlider = toolkit::Slider::make(1, 8, 1);
        linesSlider->setValue(e.visibleLines);
        linesSlider->setChangeHandler([weak, lang, linesLabel, title](double x) {
            auto self = weak.lock();
            if (!self || !self->parts.overrides)
                return;
            // The lower bound of 1 keeps the result a real override, since effectiveLangStyle
            // takes a line count below 1 as "use the global value".
            int n = std::max(1, static_cast<int>(std::trunc(x + 0.5)));
            auto cached = self->parts.overrides->Load(lang);
            self->parts.overrides->Save(lang, n, cached.TextSize);
            linesLabel->setText(core::sprintf("行数：%d", n));
            title->setText(self->caption(lang));
            self->changed();
        });

        auto options = parts.look->fontOptions();
        auto font = toolkit::Select::make(options);
        std::string current = parts.look->currentFont(lang);
        // A current font that isn't among the options leaves the selection unset; the handler is
        // attached afterwards.
        if (std::find(options.begin(), options.end(), current) != options.end())
            font->setSelectedQuietly(current);
        font->setChangeHandler([weak, lang](const std::string& label) {
            if (auto self = weak.lock())
                self->parts.look->setFont(lang, label);
        });

        auto reset = toolkit::Button::make("恢复全局", [weak, lang] {
            auto self = weak.lock();
            if (!self)
                return;
            // The stored override goes first, because the style update and the rebuild both come
            // after it and the rebuild reads the overrides again. With no overrides object those
            // two steps still run.
            if (self->parts.overrides)
                self->parts.overrides->Reset(lang);
            self->changed();
            self->rebuild();
            self->parts.look->status(core::sprintf("状态：%s 已恢复为全局默认样式", lang));
        });

        return toolkit::newVBox({ title, newTwoColumnRow(sizeLabel, sizeSlider), newTwoColumnRow(linesLabel, linesSlider),
            newTwoColumnRow(toolkit::Label::make("字体"), font), reset, toolkit::Separator::make() });
    }
};

} // namespace

std::shared_ptr<toolkit::Container> newTwoColumnRow(std::shared_ptr<toolkit::CanvasObject> caption,
    std::shared_ptr<toolkit::CanvasObject> control)
{
    return std::make_shared<toolkit::Container>(std::make_shared<toolkit::GridLayout>(2),
        std::vector<toolkit::ObjectPtr> { std::move(caption), std::move(control) });
}

std::shared_ptr<toolkit::Window> createLangStyleConfigWindow(toolkit::Application& app, LangStyleWindowParts parts)
{
    // Checked before anything else, since the rebuild below dereferences the look without a test.
    core::required(parts.look.get(), "the language style window: the look");
    auto list = std::make_shared<LangStyleList>();
    list->parts = std::move(parts);
    list->box = toolkit::newVBox({});
    list->rebuild();

    // The refresh button follows the same rule as the blocks: it holds the list weakly and does
    // nothing once the list is gone.
    std::weak_ptr<LangStyleList> weak = list;
    auto header = toolkit::newVBox({ toolkit::Label::make("为每种翻译语言单独设置字号和显示行数"),
        toolkit::Label::make("设为 0 或点击「恢复全局」使用全局默认值"), toolkit::Button::make("刷新语言列表", [weak] {
            if (auto l = weak.lock())
                l->rebuild();
        }) });
    auto scroll = toolkit::Scroll::make(list->box);
    scroll->setMinSize({ 0, 400 });

    auto win = app.newWindow("语言字幕样式配置");
    // The window owns the list through its content's handlers; the list is
    // kept alive with the window.
    win->setOnClosed([list] { });
    win->setContent(toolkit::newBorder(header, nullptr, nullptr, nullptr, { scroll }));
    win->resize({ 640, 520 });
    return win;
}

} // namespace ui
