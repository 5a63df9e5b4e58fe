#include "internal/ui/translation/TranslatorUnavailable.h"

#include "internal/core/Format.h"
#include "internal/core/Log.h"
#include "internal/core/Strings.h"

namespace ui {

std::string translatorUnavailableReason(TranslatorProviderState& provider, StringPreferenceStore* prefs,
    const DiagLoggerPtr& diag)
{
    if (provider.currentTranslator())
        return {};
    const std::string id(core::trimSpace(provider.config().Provider));
    auto installed = provider.setTranslatorProvider("", prefs, diag);
    if (installed)
        return {};
    std::string name(translatorProviderLabel(id));
    if (name.empty())
        name = id.empty() ? std::string("未选择") : id;
    // The operator reads Chinese; the reason the translator did not build
    // (in English, from the provider) goes to the logs.
    diagPrintf(diag, "translator_unavailable provider=%q err=%v", id, installed.error());
    core::logf("translator unavailable: provider=%s: %s", id, installed.error().message());
    return core::sprintf("当前翻译服务（%s）没有可用的翻译器。语音识别照常运行，请检查翻译配置（详情见日志）。", name);
}

} // namespace ui
