#pragma once

#include <string>

#include "toolkit/Image.h"
#include "toolkit/Resource.h"
#include "toolkit/Text.h"
#include "toolkit/widget/Widget.h"

namespace toolkit {

// The decoded pixels of an icon resource (PNG, SVG, ICO...), decoded once
// per resource and shared by every widget that shows it. Null when the
// resource does not decode.
std::shared_ptr<const RgbaImage> iconImage(const ResourcePtr& res);

// The canvas object for an icon: the resource's image when one is given
// (fitted, aspect kept), else the theme icon `name` in `tint`.
ObjectPtr makeIconObject(const std::string& name, const ResourcePtr& res, Color tint);
// Updates an object made by makeIconObject (a new tint, translucency).
void styleIconObject(const ObjectPtr& icon, Color tint, float translucency);

// An icon on its own, at the theme's inline icon size: a theme icon by name
// or an image resource.
class IconWidget : public Widget {
public:
    explicit IconWidget(std::string themeName)
        : m_name(std::move(themeName))
    {
    }
    explicit IconWidget(ResourcePtr res)
        : m_resource(std::move(res))
    {
    }
    const std::string& themeName() const { return m_name; }
    const ResourcePtr& resource() const { return m_resource; }
    void setThemeIcon(std::string name);
    void setResource(ResourcePtr res);

protected:
    std::unique_ptr<WidgetRenderer> createRenderer() override;

private:
    std::string m_name;
    ResourcePtr m_resource;
};

// An image widget: a resource shown with a fill mode and a minimum size.
std::shared_ptr<Image> newImageFromResource(const ResourcePtr& res, ImageFill fill = ImageFill::Contain, Size min = {});

} // namespace toolkit
