/*
 * Turns icon resources into pixels and canvas objects, and shows them in a widget. Decoded images
 * are kept in the current UI context, so repeated requests skip the decoding. The widget holds a
 * name and a resource; its renderer hands both to makeIconObject, which prefers the resource.
 */
#include "toolkit/widget/IconWidget.h"

#include "toolkit/Log.h"
#include "toolkit/Theme.h"
#include "toolkit/UiContext.h"
#include "toolkit/image/Decode.h"

namespace toolkit {

namespace {
// Vector icons are drawn at this many pixels a side: sharp at the inline
// icon size up to a scale of 3.
constexpr int kSvgIconPixels = 64;
}

std::shared_ptr<const RgbaImage> iconImage(const ResourcePtr& res)
{
    if (!res || res->size() == 0)
        return nullptr;
    // Keyed by content, so two resources with the same bytes share one
    // decode and a new resource never picks up a stale one.
    auto& context = currentUiContext();
    // The separators keep name, hash and size from running together. The name is part of the key,
    // so equal bytes under two names are decoded separately.
    std::string key = res->name + '\x1f' + std::to_string(std::hash<std::string_view> {}(res->data())) + '\x1f'
        + std::to_string(res->size());
    // A hit may hold a null image from an earlier failed decode, so the hit is tested and not the
    // image.
    if (auto known = context.icon(key))
        return *known;
    auto img = decodeImage(res->data(), kSvgIconPixels, kSvgIconPixels);
    std::shared_ptr<const RgbaImage> out;
    if (img)
        out = std::make_shared<const RgbaImage>(std::move(*img));
    else
        logError("icon load error " + res->name, img.error());
    // A failure is handed over as null too, which lets later calls return without decoding and
    // logging again.
    context.keepIcon(key, out);
    return out;
}

ObjectPtr makeIconObject(const std::string& name, const ResourcePtr& res, Color tint)
{
    if (res) {
        auto img = std::make_shared<Image>();
        img->fillMode = ImageFill::Contain;
        // A resource that does not decode leaves the image empty; the theme icon is not used in
        // its place.
        if (auto pixels = iconImage(res))
            img->setImage(pixels);
        return img;
    }
    return std::make_shared<Icon>(name, tint);
}

// A theme icon takes just the tint and an image just the translucency. Other objects, and null,
// are left alone.
void styleIconObject(const ObjectPtr& icon, Color tint, float translucency)
{
    if (auto i = std::dynamic_pointer_cast<Icon>(icon)) {
        i->color = tint;
    } else if (auto img = std::dynamic_pointer_cast<Image>(icon)) {
        img->translucency = translucency;
    }
}

namespace {

class IconRenderer : public SimpleRenderer {
public:
    explicit IconRenderer(IconWidget& w)
        : m_widget(w)
    {
    }
    void refresh() override
    {
        // A new object is made on each refresh, which picks up the current theme's colour as well
        // as a changed name or resource.
        auto icon = makeIconObject(m_widget.themeName(), m_widget.resource(), currentTheme()->color(colors::Foreground));
        icon->setParent(&m_widget);
        setObjects({ icon });
    }
    Size minSize() const override
    {
        float s = currentTheme()->size(sizes::InlineIcon);
        return { s, s };
    }
    void layout(Size size) override
    {
        for (auto& o : m_objects) {
            o->move({});
            o->resize(size);
        }
    }

private:
    IconWidget& m_widget;
};

} // namespace

void IconWidget::setThemeIcon(std::string name)
{
    m_name = std::move(name);
    // The resource has to go, since makeIconObject would prefer it to the name.
    m_resource = nullptr;
    refresh();
}

void IconWidget::setResource(ResourcePtr res)
{
    // The name stays, so a null resource brings the theme icon back.
    m_resource = std::move(res);
    refresh();
}

std::unique_ptr<WidgetRenderer> IconWidget::createRenderer() { return std::make_unique<IconRenderer>(*this); }

std::shared_ptr<Image> newImageFromResource(const ResourcePtr& res, ImageFill fill, Size min)
{
    auto img = std::make_shared<Image>();
    img->fillMode = fill;
    img->setMinSize(min);
    img->setResource(res);
    return img;
}

} // namespace toolkit
