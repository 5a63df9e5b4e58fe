/*
 * Adapts the application font theme and the toolkit's theme to each other, with one adapter class
 * per direction. AppTheme asks the application theme first for a colour or a font and turns to its
 * own toolkit default theme when that has none, while sizes come straight from the application
 * theme. ToolkitBase puts a toolkit default theme behind the BaseTheme interface.
 */
#include "internal/ui/overlay/ToolkitTheme.h"

#include <map>
#include <mutex>

namespace ui {

toolkit::ResourcePtr toolkitFontResource(const FontResourcePtr& f)
{
    if (!f || !f->data)
        return nullptr;
    auto r = std::make_shared<toolkit::Resource>();
    r->name = f->path.empty() ? f->name : f->path;
    // The owner keeps the font data alive for as long as the toolkit holds the resource, whatever
    // becomes of the FontResource.
    r->owner = f->data;
    r->bytes = f->data->bytes;
    return r;
}

std::vector<toolkit::ResourcePtr> toolkitFontResources(const std::vector<FontResourcePtr>& fonts)
{
    std::vector<toolkit::ResourcePtr> out;
    for (const auto& f : fonts)
        if (auto r = toolkitFontResource(f))
            out.push_back(std::move(r));
    return out;
}

namespace {

class ToolkitBase final : public BaseTheme {
public:
    std::optional<RGBA> Color(std::string_view name, std::string_view variant) const override
    {
        // Any variant other than "light", an empty one included, is read as dark.
        return m_t.color(name, variant == "light" ? toolkit::Variant::Light : toolkit::Variant::Dark);
    }
    float Size(std::string_view name) const override { return m_t.size(name); }
    // The toolkit resolves its own fonts; the application theme adds only
    // the ones it found.
    FontResourcePtr Font(const TextStyle&) const override { return nullptr; }

private:
    toolkit::DefaultTheme m_t;
};

class AppTheme final : public toolkit::Theme {
public:
    explicit AppTheme(std::shared_ptr<AppFontTheme> app)
        : m_app(std::move(app))
    {
    }
    toolkit::Color color(std::string_view name, toolkit::Variant v) const override
    {
        if (auto c = m_app->Color(name, v == toolkit::Variant::Light ? "light" : "dark"))
            return *c;
        return m_base.color(name, v);
    }
    float size(std::string_view name) const override { return m_app->Size(name); }
    toolkit::ResourcePtr font(const toolkit::TextStyle& style) const override
    {
        auto f = m_app->Font(style);
        if (!f)
            return m_base.font(style);
        // This const method fills the cache, so the lookup and the store stay under one lock.
        std::lock_guard lk(m_mu);
        auto& slot = m_cache[f.get()];
        // A font without data leaves the slot null, and the conversion is tried again on the next
        // call.
        if (!slot)
            slot = toolkitFontResource(f);
        return slot;
    }
    std::optional<char32_t> icon(std::string_view name) const override { return m_base.icon(name); }

private:
    std::shared_ptr<AppFontTheme> m_app;
    toolkit::DefaultTheme m_base;
    mutable std::mutex m_mu;
    mutable std::map<const FontResource*, toolkit::ResourcePtr> m_cache;
};

} // namespace

std::shared_ptr<BaseTheme> toolkitBaseTheme() { return std::make_shared<ToolkitBase>(); }

std::shared_ptr<toolkit::Theme> toolkitTheme(std::shared_ptr<AppFontTheme> app) { return std::make_shared<AppTheme>(std::move(app)); }

} // namespace ui
