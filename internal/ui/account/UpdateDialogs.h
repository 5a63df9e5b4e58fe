#pragma once

#include <memory>

#include "internal/ui/account/UpdateCheck.h"
#include "toolkit/Window.h"
#include "toolkit/widget/Button.h"
#include "toolkit/widget/Dialog.h"
#include "toolkit/widget/Label.h"
#include "toolkit/widget/ProgressBar.h"

// The update flow's dialogs on the control window: the mandatory update
// card "必须更新" (no way to close it but updating) and the failure
// question "自动更新失败". UI thread.
namespace ui {

inline constexpr float kUpdateDialogWidth = 440;

class ToolkitUpdateDialogs final : public UpdateDialogs {
public:
    explicit ToolkitUpdateDialogs(toolkit::Window& main);
    // A shown dialog keeps itself alive: both are closed with their owner.
    ~ToolkitUpdateDialogs() override;

    void showMandatory(const std::string& message, std::function<void()> start) override;
    void showProgress(std::int64_t done, std::int64_t total) override;
    void hideMandatory() override;
    void showFailure(const std::string& message, std::function<void(bool downloadPage)> answer) override;

    // What the tests look at.
    const std::shared_ptr<toolkit::Dialog>& mandatory() const { return m_mandatory; }
    const std::shared_ptr<toolkit::Dialog>& failure() const { return m_failure; }
    const std::shared_ptr<toolkit::ProgressBar>& bar() const { return m_bar; }
    const std::shared_ptr<toolkit::Label>& status() const { return m_status; }

private:
    toolkit::Window& m_main;
    std::shared_ptr<toolkit::Dialog> m_mandatory, m_failure;
    std::shared_ptr<toolkit::Label> m_status;
    std::shared_ptr<toolkit::ProgressBar> m_bar;
    std::shared_ptr<toolkit::Button> m_update;
};

} // namespace ui
