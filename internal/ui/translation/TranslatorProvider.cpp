/*
 * Lists, builds and installs translators, and maps provider ids to drop-down labels and back. A
 * switch copies the configuration, checks the id against the factory's list, builds the
 * translator, and only then swaps it in under the translator lock; saving the preference and
 * logging success come last. The configuration has a mutex of its own, and the two locks are not
 * held together here. The drop-down options are derived from the same provider list, reduced to
 * the ids that have a label.
 */
#include "internal/ui/translation/TranslatorProvider.h"

#include <algorithm>
#include <array>
#include <utility>

#include "internal/core/Strings.h"
#include "internal/translate/Providers.h"
#include "internal/ui/translation/LanguageState.h"

namespace ui {

namespace {

constexpr std::array<std::pair<std::string_view, std::string_view>, 4> providerLabels { {
    { "deepl", "DeepL API Pro" },
    { "dashscope", "DashScope" },
    { "qwen35_flash", "Qwen3.5-Flash" },
    { "chat_completions", "ChatGPT" },
} };

class SettingsFactory final : public TranslatorFactory {
public:
    explicit SettingsFactory(translate::ProviderSettings settings)
        : m_settings(std::move(settings))
    {
    }
    std::vector<std::string> available(const translate::RuntimeConfig& cfg) const override
    {
        return translate::AvailableProviders(cfg, m_settings);
    }
    core::Result<std::shared_ptr<translate::Translator>> build(std::string_view id,
        const translate::RuntimeConfig& cfg) const override
    {
        return translate::NewByProvider(id, cfg, m_settings);
    }

private:
    // Const after construction, so one factory can be shared between threads without a lock around
    // its settings.
    const translate::ProviderSettings m_settings;
};

} // namespace

TranslatorFactoryPtr TranslatorFactory::standard()
{
    return forSettings(translate::builtinProviderSettings());
}

TranslatorFactoryPtr TranslatorFactory::forSettings(translate::ProviderSettings settings)
{
    return std::make_shared<SettingsFactory>(std::move(settings));
}

TranslatorProviderState::TranslatorProviderState(translate::RuntimeConfig config, TranslatorFactoryPtr factory)
    : m_factory(std::move(factory))
    , m_config(std::move(config))
{
}

std::shared_ptr<translate::Translator> TranslatorProviderState::currentTranslator() const
{
    std::shared_lock lock(m_mu);
    return m_translator;
}

std::string TranslatorProviderState::translatorName() const
{
    std::shared_lock lock(m_mu);
    return m_name;
}

std::string TranslatorProviderState::providerID() const
{
    std::shared_lock lock(m_mu);
    return m_providerID;
}

translate::RuntimeConfig TranslatorProviderState::config() const
{
    std::lock_guard lock(m_configMu);
    return m_config;
}

void TranslatorProviderState::setConfig(translate::RuntimeConfig config)
{
    std::lock_guard lock(m_configMu);
    m_config = std::move(config);
}

std::vector<std::string> TranslatorProviderState::availableProviders() const
{
    // A null factory yields an empty list, so setTranslatorProvider fails its availability check
    // before it would dereference the factory.
    if (!m_factory)
        return {};
    // config() returns a copy, so the factory runs without the configuration lock held.
    return m_factory->available(config());
}

bool TranslatorProviderState::isProviderAvailable(std::string_view id) const
{
    // Only the spaces are forgiven: the comparison is case-sensitive, unlike the label lookup,
    // which lowercases the id first.
    const std::string_view want = core::trimSpace(id);
    const auto ids = availableProviders();
    return std::find(ids.begin(), ids.end(), want) != ids.end();
}

core::Result<> TranslatorProviderState::setTranslatorProvider(std::string_view id, StringPreferenceStore* prefs,
    const DiagLoggerPtr& diag, const std::function<std::string()>& domainHint)
{
    const translate::RuntimeConfig cfg = config();
    std::string want(core::trimSpace(id));
    if (want.empty())
        want = std::string(core::trimSpace(cfg.Provider));
    if (!isProviderAvailable(want))
        return core::fail(core::sprintf("translator provider unavailable: %s", want));
    // Building happens outside the translator lock, so readers keep getting the old translator
    // meanwhile, and a failed build leaves it installed.
    auto built = m_factory->build(want, cfg);
    if (!built) {
        diagPrintf(diag, "translator_load_failed provider=%q err=%v", want, built.error());
        return std::unexpected(built.error());
    }
    std::string name;
    {
        // Translator, name and provider id change under one exclusive lock. A caller that uses two
        // getters locks twice, though, and may see a switch in between.
        std::unique_lock lock(m_mu);
        m_translator = *built;
        m_name = "none";
        // A build may succeed with a null translator; the name then stays "none" while the
        // provider id is still updated.
        if (m_translator) {
            m_name = m_translator->Name();
            // The hint is set before readers can obtain the new translator. domainHint runs with
            // the lock held exclusively, so it must not call this object's translator, name or id
            // getters, which would wait on the same lock.
            if (auto* setter = dynamic_cast<translate::DomainHintSetter*>(m_translator.get()); setter && domainHint)
                setter->SetDomainHint(domainHint());
        }
        m_providerID = want;
        name = m_name;
    }
    // Saves the resolved id: a blank request stores the configured provider's id, not an empty
    // string.
    if (prefs)
        prefs->SetString(prefTranslatorProvider, want);
    diagPrintf(diag, "translator_loaded provider=%q translator=%q", want, name);
    return {};
}

void TranslatorProviderState::clearTranslator()
{
    std::unique_lock lock(m_mu);
    m_translator.reset();
    m_name = "none";
}

std::string_view translatorProviderLabel(std::string_view id)
{
    // " DeepL " becomes "deepl" and finds "DeepL API Pro". The returned view points into the
    // constant table, so it outlives the id passed in.
    const std::string key = core::toLowerAscii(core::trimSpace(id));
    for (const auto& [pid, label] : providerLabels) {
        if (pid == key)
            return label;
    }
    return {};
}

std::string translatorProviderIDForLabel(std::string_view label)
{
    for (const auto& [pid, l] : providerLabels) {
        // Labels must match exactly, case and spaces included.
        if (l == label)
            return std::string(pid);
    }
    return {};
}

TranslatorProviderOptions providerOptionsFor(const TranslatorProviderState& state)
{
    TranslatorProviderOptions out;
    for (const auto& id : state.availableProviders()) {
        std::string_view label = translatorProviderLabel(id);
        if (!label.empty())
            out.entries.emplace_back(label);
    }
    std::string_view current = translatorProviderLabel(state.providerID());
    // The current provider is selected only if it is also listed; after a configuration change
    // that makes it unavailable, selected stays empty.
    if (!current.empty() && std::find(out.entries.begin(), out.entries.end(), current) != out.entries.end())
        out.selected = std::string(current);
    return out;
}

} // namespace ui
