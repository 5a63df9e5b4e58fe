/*
 * Builds the update flow's two dialogs from toolkit widgets and keeps them in members, so that
 * later calls and the destructor can reach them. The mandatory card starts with its status label
 * and progress bar hidden; a tap on its button reveals both and starts the update. Progress
 * reports then write into those same widgets until the card is hidden.
 */
#include "internal/ui/account/UpdateDialogs.h"

#include "toolkit/Layouts.h"
#include "toolkit/MainThread.h"
#include "toolkit/Shapes.h"
#include "toolkit/dialogs/Dialogs.h"
#include "toolkit/layouts/Make.h"

namespace ui {

using namespace toolkit;

ToolkitUpdateDialogs::ToolkitUpdateDialogs(Window& main)
    : m_main(main)
{
}

ToolkitUpdateDialogs::~ToolkitUpdateDialogs()
{
    for (const auto& d : { m_mandatory, m_failure })
        if (d && d->shown())
            d->hide();
}

void ToolkitUpdateDialogs::showMandatory(const std::string& message, std::function<void()> start)
{
    TOOLKIT_ASSERT_MAIN_THREAD();
    // Invisible: it only holds the card at its width.
    auto width = Rectangle::make(Color { 0, 0, 0, 0 });
    width->setMinSize({ kUpdateDialogWidth, 0 });
    auto text = toolkit::Label::make(message);
    text->setWrapping(TextWrap::Word);
    m_status = toolkit::Label::make("");
    m_status->hide();
    m_bar = ProgressBar::make();
    m_bar->hide();
    m_update = Button::make("立即更新并重启");
    m_update->setImportance(Importance::High);
    // The button stores this handler, so a shared pointer to itself in the capture would form a
    // cycle and the button would never be freed.
    std::weak_ptr<Button> button = m_update;
    std::weak_ptr<toolkit::Label> status = m_status;
    std::weak_ptr<ProgressBar> bar = m_bar;
    m_update->setTapHandler([button, status, bar, start = std::move(start)] {
        auto b = button.lock();
        if (!b || b->disabled())
            return;
        // Disabled before start() runs, so a second tap returns at the check above and one card
        // starts at most one update.
        b->disable();
        if (auto s = status.lock()) {
            s->setText("正在准备更新…");
            s->show();
        }
        if (auto p = bar.lock())
            p->show();
        start();
    });
    auto row = newHBox({ Spacer::make(), m_update });
    m_mandatory = newCustomWithoutButtons("必须更新", newVBox({ width, text, m_status, m_bar, row }), m_main);
    m_mandatory->show();
}

void ToolkitUpdateDialogs::showProgress(std::int64_t done, std::int64_t total)
{
    TOOLKIT_ASSERT_MAIN_THREAD();
    if (!m_status || !m_bar)
        return;
    // Without a positive total there is no fraction to show, so the bar keeps its value and only
    // the text changes. The casts keep the fraction: 50 of 200 gives 0.25, where integer division
    // would give 0.
    if (total > 0)
        m_bar->setValue(static_cast<double>(done) / static_cast<double>(total));
    m_status->setText(updateProgressText(done, total));
}

void ToolkitUpdateDialogs::hideMandatory()
{
    TOOLKIT_ASSERT_MAIN_THREAD();
    if (m_mandatory)
        m_mandatory->hide();
}

void ToolkitUpdateDialogs::showFailure(const std::string& message, std::function<void(bool)> answer)
{
    TOOLKIT_ASSERT_MAIN_THREAD();
    m_failure = newConfirm("自动更新失败", message, std::move(answer), m_main, "去下载页手动更新", "退出");
    m_failure->show();
}

} // namespace ui
