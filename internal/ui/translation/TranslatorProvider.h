#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <vector>

#include "internal/core/Result.h"
#include "internal/translate/Providers.h"
#include "internal/translate/RuntimeConfig.h"
#include "internal/translate/Translator.h"
#include "internal/ui/runtime/DiagLog.h"
#include "internal/ui/runtime/StringPrefs.h"

// The current translation provider: the installed translator, its name and
// provider id under one readers-writer lock. Every translation task reads
// the translator; only setTranslatorProvider replaces it. A task that took
// the translator keeps using it after a switch.
namespace ui {

class TranslatorFactory;
using TranslatorFactoryPtr = std::shared_ptr<const TranslatorFactory>;

// How providers are listed and built; the standard factory uses the
// provider settings' AvailableProviders and NewByProvider. Any thread.
class TranslatorFactory {
public:
    virtual ~TranslatorFactory() = default;
    virtual std::vector<std::string> available(const translate::RuntimeConfig& cfg) const = 0;
    virtual core::Result<std::shared_ptr<translate::Translator>> build(std::string_view id,
        const translate::RuntimeConfig& cfg) const = 0;

    static TranslatorFactoryPtr standard();
    // Over the hosts, shared client and environment in force.
    static TranslatorFactoryPtr forSettings(translate::ProviderSettings settings);
};

class TranslatorProviderState {
public:
    explicit TranslatorProviderState(translate::RuntimeConfig config = {}, TranslatorFactoryPtr factory = TranslatorFactory::standard());
    TranslatorProviderState(const TranslatorProviderState&) = delete;
    TranslatorProviderState& operator=(const TranslatorProviderState&) = delete;

    // Any thread.
    std::shared_ptr<translate::Translator> currentTranslator() const;
    // "none" while no translator is installed.
    std::string translatorName() const;
    std::string providerID() const;
    // Whether the trimmed id is one of the configured providers.
    bool isProviderAvailable(std::string_view id) const;
    std::vector<std::string> availableProviders() const;

    // The provider settings (a copy); the region switch and the service's
    // provider settings replace them and then set the provider again.
    translate::RuntimeConfig config() const;
    void setConfig(translate::RuntimeConfig config);

    // Builds and installs the provider's translator (blank id: the settings'
    // provider). On failure nothing changes and the error is returned. On
    // success the id is saved as ui.translator_provider. `domainHint` gives
    // the current meeting domain's translation hint for translators that
    // take one.
    core::Result<> setTranslatorProvider(std::string_view id, StringPreferenceStore* prefs = nullptr,
        const DiagLoggerPtr& diag = nullptr, const std::function<std::string()>& domainHint = {});
    // No translator installed (the one in use held credentials that are
    // gone); the provider id stays.
    void clearTranslator();

private:
    TranslatorFactoryPtr m_factory; // null: no provider
    mutable std::mutex m_configMu;
    translate::RuntimeConfig m_config;

    mutable std::shared_mutex m_mu; // the translator lock
    std::shared_ptr<translate::Translator> m_translator;
    std::string m_name = "none";
    std::string m_providerID;
};

// The translation-API drop-down: labels of deepl, dashscope, qwen35_flash and
// chat_completions; baidu and youdao have none.
std::string_view translatorProviderLabel(std::string_view id);
// The id of a drop-down label, "" for an unknown label.
std::string translatorProviderIDForLabel(std::string_view label);
// The longest of the four labels, shown while the drop-down is empty.
inline constexpr std::string_view translatorProviderPlaceholder = "DeepL API Pro";

struct TranslatorProviderOptions {
    std::vector<std::string> entries; // in the order of AvailableProviders
    std::string selected;             // the current provider's label, or ""
};
TranslatorProviderOptions providerOptionsFor(const TranslatorProviderState& state);

} // namespace ui
