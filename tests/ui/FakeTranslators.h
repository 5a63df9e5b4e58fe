/*
 * Answers both questions asked of a translator factory, which ids exist and what an id builds, by
 * calling two functions given at construction; the runtime configuration passed along is ignored.
 * The helpers below wrap a fixed id list, with either a build function or one ready translator,
 * into a shared factory.
 */
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "internal/ui/translation/TranslatorProvider.h"

// The provider list and builder a test installs in place of the settings'.
namespace uitest {

class FakeTranslators final : public ui::TranslatorFactory {
public:
    using Build = std::function<core::Result<std::shared_ptr<translate::Translator>>(std::string_view id)>;
    using Available = std::function<std::vector<std::string>()>;

    FakeTranslators(Available available, Build build)
        : m_available(std::move(available))
        , m_build(std::move(build))
    {
    }
    std::vector<std::string> available(const translate::RuntimeConfig&) const override { return m_available(); }
    core::Result<std::shared_ptr<translate::Translator>> build(std::string_view id,
        const translate::RuntimeConfig&) const override
    {
        return m_build(id);
    }

private:
    Available m_available;
    Build m_build;
};

// Lists `ids`; every build answers `build(id)`.
inline ui::TranslatorFactoryPtr fakeTranslators(std::vector<std::string> ids, FakeTranslators::Build build)
{
    return std::make_shared<FakeTranslators>([ids = std::move(ids)] { return ids; }, std::move(build));
}

// Lists `ids`; every build answers `translator`.
inline ui::TranslatorFactoryPtr fakeTranslators(std::vector<std::string> ids,
    std::shared_ptr<translate::Translator> translator)
{
    // The lambda keeps the shared translator, so each build hands out the same instance whatever
    // id is asked for, even one that is not listed.
    return fakeTranslators(std::move(ids), [translator = std::move(translator)](std::string_view) {
        return core::Result<std::shared_ptr<translate::Translator>>(translator);
    });
}

} // namespace uitest
