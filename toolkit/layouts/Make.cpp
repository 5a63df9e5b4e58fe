/*
 * Builds containers by pairing a newly made layout with the objects passed in. Every call makes
 * its own layout instance, so no two containers built here share one.
 */
#include "toolkit/layouts/Make.h"

#include "toolkit/Layouts.h"

namespace toolkit {

// The optional gap goes to the layout unresolved, so an absent value is still absent there.
std::shared_ptr<Container> newVBox(std::vector<ObjectPtr> objects, std::optional<float> gap)
{
    return std::make_shared<Container>(std::make_shared<VBoxLayout>(gap), std::move(objects));
}

std::shared_ptr<Container> newHBox(std::vector<ObjectPtr> objects, std::optional<float> gap)
{
    return std::make_shared<Container>(std::make_shared<HBoxLayout>(gap), std::move(objects));
}

// Unlike the box and padded variants, this layout takes no spacing.
std::shared_ptr<Container> newStack(std::vector<ObjectPtr> objects)
{
    return std::make_shared<Container>(std::make_shared<StackLayout>(), std::move(objects));
}

std::shared_ptr<Container> newPadded(std::vector<ObjectPtr> objects, std::optional<float> padding)
{
    return std::make_shared<Container>(std::make_shared<PaddedLayout>(padding), std::move(objects));
}

std::shared_ptr<Container> newCenter(std::vector<ObjectPtr> objects)
{
    return std::make_shared<Container>(std::make_shared<CenterLayout>(), std::move(objects));
}

} // namespace toolkit
