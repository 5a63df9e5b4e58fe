// The control window's "讲稿模式": one script window at a time beside the
// control window, refreshed by the manager's change notices while open.
#include "internal/core/Format.h"
#include "internal/ui/recognition/ASRAzureLanguages.h"
#include "internal/ui/scriptwindow/ScriptWindow.h"
#include "internal/ui/shell/Shell.h"

namespace ui {

void Shell::joinScriptWindow()
{
    m_scriptWindows = std::make_unique<ToggleWindowManager>(m_window);
}

void Shell::toggleSpeechScriptWindow()
{
    ST_ASSERT_UI_THREAD(m_ctx.queue());
    m_scriptWindows->Toggle([this]() -> std::shared_ptr<toolkit::Window> {
        m_scriptMode->diag(core::sprintf("speech_script_window_opened enabled=%t", m_script->enabled()));
        m_script->ensurePretranslations();
        ScriptWindowParts parts;
        parts.runner = &m_ctx.tasks();
        parts.needsAzure = [](std::string_view language) { return asrLanguageNeedsAzure(language); };
        parts.ctl = m_windowCtl.get();
        parts.environment = m_ctx.environment();
        auto view = createSpeechScriptWindow(m_app, m_script, std::move(parts),
            [this](std::function<void()> refresh) { m_scriptWindowRefresh = std::move(refresh); });
        return view->window();
    });
}

} // namespace ui
